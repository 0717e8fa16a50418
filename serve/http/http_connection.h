#ifndef ORLECTA_SERVE_HTTP_HTTP_CONNECTION_H_
#define ORLECTA_SERVE_HTTP_HTTP_CONNECTION_H_

// One client's connection to the page server: its requests read, answered
// and sent one after the other, within the server's bounds.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "serve/http/http_handler.h"
#include "serve/http/request_parser.h"
#include "serve/http/socket.h"

namespace orlecta {

using ServerClock = std::chrono::steady_clock;

// BodyBudget
//
// The bytes of request bodies all connections may hold together: a body is
// read only once its room has been taken.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t most) : most_(most) {}
  bool Take(std::size_t bytes) {
    if (bytes > most_ - held_) return false;
    held_ += bytes;
    return true;
  }
  void Give(std::size_t bytes) { held_ -= bytes; }

 private:
  std::size_t most_;
  std::size_t held_ = 0;
};

// HttpConnection
//
// Reads a request (RequestParser), asks the handler whether its body is
// read, answers it and sends the reply, a piece at a time for a reply from
// a source; then the next request, or, after a reply that closes the
// connection, lingers a moment reading and throwing away what the client
// still sends (never as a request) and closes. Closes itself when a bound
// of HttpServerLimits is passed (Tick()). The server's loop calls it when
// its socket is ready, as WantsRead() and WantsWrite() ask.
//
// Example:
//   HttpConnection connection(std::move(socket), now, limits, budget);
//   connection.Receive(handler, now, scratch);
//   if (connection.Closed()) ...
class HttpConnection {
 public:
  HttpConnection(Socket socket, ServerClock::time_point now,
                 const HttpServerLimits& limits, BodyBudget& budget);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Receive(): reads what the socket has (into `scratch`) and answers what
  // it completes.
  void Receive(HttpHandler& handler, ServerClock::time_point now,
               std::span<char> scratch);
  // Send(): sends what the socket takes of the reply, and goes on to the
  // next request once it is all sent.
  void Send(HttpHandler& handler, ServerClock::time_point now);
  // Tick(): closes the connection when one of its bounds has passed.
  void Tick(ServerClock::time_point now);
  // Close(): at once.
  void Close();

  const Socket& socket() const { return socket_; }
  bool WantsRead() const;
  bool WantsWrite() const;
  bool Closed() const { return state_ == State::kClosed; }
  // Whether nothing of a request is read and nothing is to be sent (or it
  // only lingers): the first to go when connections run short.
  bool Idle() const;
  ServerClock::time_point LastActivity() const { return lastActivity_; }
  ServerClock::time_point Born() const { return born_; }

 private:
  enum class State { kReading, kWriting, kLingering, kClosed };

  // Reads `bytes` into the request, answering it when it is whole; what is
  // left (the next request) waits in pending_ until the reply is sent.
  void Process(HttpHandler& handler, ServerClock::time_point now,
               std::string_view bytes);
  void Admit(HttpHandler& handler, ServerClock::time_point now);
  // Sets `response` going; `refused`: the connection closes after it.
  void Reply(HttpResponse response, bool refused, ServerClock::time_point now);
  void ReplySent(ServerClock::time_point now);
  void ReleaseBody();
  void Linger(std::span<char> scratch);

  const HttpServerLimits& limits_;
  BodyBudget& budget_;
  Socket socket_;
  State state_ = State::kReading;
  RequestParser parser_;

  const ServerClock::time_point born_;
  ServerClock::time_point lastActivity_;
  ServerClock::time_point requestBegan_;
  ServerClock::time_point replyBegan_;
  ServerClock::time_point lingerUntil_;
  std::size_t requests_ = 0;
  std::size_t bodyHeld_ = 0;      // taken from the budget
  std::size_t lingered_ = 0;      // bytes thrown away while lingering

  std::string interim_;           // "100 Continue", while it waits to go
  std::string pending_;           // bytes of the next request
  std::string out_;               // of the reply, from outSent_ on
  std::size_t outSent_ = 0;
  HttpResponse::Source source_;
  std::size_t sourceOffset_ = 0;
  std::size_t sourceSize_ = 0;
  bool closeAfter_ = false;
};

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_HTTP_CONNECTION_H_
