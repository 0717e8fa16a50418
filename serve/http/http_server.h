#ifndef ORLECTA_SERVE_HTTP_HTTP_SERVER_H_
#define ORLECTA_SERVE_HTTP_HTTP_SERVER_H_

// The page server's HTTP/1.1 server: one thread, sockets that never block,
// and bounds on every client (HttpServerLimits).

#include <functional>
#include <memory>
#include <vector>

#include "serve/http/http_connection.h"
#include "serve/http/http_handler.h"
#include "serve/http/socket.h"

namespace orlecta {

// HttpServer
//
// Serves `handler` to the clients of `listener`, on the thread that calls
// Serve(), waiting for whichever socket is ready: a client that sends
// slowly, or nothing, or reads nothing, holds a connection and no more,
// and only within the bounds of `limits`. At most `limits.connections` at
// once: a new connection closes the idle one silent longest, else the
// oldest, never one just made; a new connection's request, when it is
// there, is answered at once.
//
// Example:
//   std::optional<Socket> listener = ListenOnLoopback(8936);
//   HttpServer server(std::move(*listener), handler);
//   server.Serve([] { return Interrupted(); });
class HttpServer {
 public:
  HttpServer(Socket listener, HttpHandler& handler,
             HttpServerLimits limits = {});

  // Serve(): until `stop()` says to end, which is asked at least ten times
  // a second. The connections still open are closed as it returns.
  void Serve(const std::function<bool()>& stop);

 private:
  void Accept(ServerClock::time_point now);
  // Closes a connection to make room for a new one.
  void MakeRoom(ServerClock::time_point now);

  Socket listener_;
  HttpHandler& handler_;
  const HttpServerLimits limits_;
  BodyBudget budget_;
  std::vector<std::unique_ptr<HttpConnection>> connections_;
  std::vector<char> scratch_;
};

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_HTTP_SERVER_H_
