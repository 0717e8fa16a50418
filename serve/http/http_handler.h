#ifndef ORLECTA_SERVE_HTTP_HTTP_HANDLER_H_
#define ORLECTA_SERVE_HTTP_HTTP_HANDLER_H_

// What the page server's HTTP layer asks of the application, and the
// bounds it keeps every client within.

#include <chrono>
#include <cstddef>
#include <optional>

#include "serve/http/http_request.h"
#include "serve/http/http_response.h"

namespace orlecta {

// HttpServerLimits
//
// The bounds of the server: on what one request may hold (`request`), on
// connections, and on time. Whatever a client does, it holds no more than
// a connection's share of these, for no longer than they allow.
struct HttpServerLimits {
  HttpLimits request;
  // Connections at once; a new one closes the idle one silent longest (one
  // idle for `idleBeforeClosing` at least, so that a connection just made
  // has the time to send its request), or else the oldest.
  std::size_t connections = 256;
  std::chrono::milliseconds idleBeforeClosing{1000};
  // A connection with nothing of a request read, or a client silent in the
  // middle of one, is closed after this.
  std::chrono::milliseconds silence{5000};
  // A request must arrive whole within this of its first byte.
  std::chrono::milliseconds requestDeadline{10000};
  // A client that takes no byte of its reply for this long is dropped, and
  // so is one that has not taken a whole reply within responseDeadline.
  std::chrono::milliseconds writeStall{5000};
  std::chrono::milliseconds responseDeadline{60000};
  // A connection serves at most this many requests, and none that begins
  // after connectionLifetime: its last reply says Connection: close.
  std::size_t requestsPerConnection = 100;
  std::chrono::milliseconds connectionLifetime{30000};
  // After a reply that closes the connection, what the client still sends
  // (the body of a refused request, which a client may send whole before
  // it reads the reply) is read and thrown away, never as a request, for
  // at most this long and this many bytes: closing with bytes unread would
  // reset the connection, and the client could lose the reply.
  std::chrono::milliseconds linger{2000};
  std::size_t lingerBytes = 64 * 1024 * 1024;
  // Bytes of request bodies held by all connections together.
  std::size_t bodyBudget = 32 * 1024 * 1024;
};

// HttpHandler
//
// The application behind the server, asked on the server's thread.
//
// Example:
//   class Hello final : public HttpHandler {
//     Admission Admit(const HttpRequest&) override { return {}; }
//     HttpResponse Answer(const HttpRequest&) override { ... }
//     HttpResponse Refusal(int status) override { ... }
//   };
class HttpHandler {
 public:
  // What becomes of a request once its head is read: its body may be up to
  // `bodyLimit` bytes (a longer one is refused with 413), or `refusal` is
  // the reply at once and the connection closes without its body read.
  struct Admission {
    std::size_t bodyLimit = 0;
    std::optional<HttpResponse> refusal;
  };

  virtual ~HttpHandler() = default;

  // Admit(): the head of a request (its body empty): whether, and how much
  // of, the body is read.
  virtual Admission Admit(const HttpRequest& head) = 0;
  // Answer(): the reply to a whole request that Admit() let in.
  virtual HttpResponse Answer(const HttpRequest& request) = 0;
  // Refusal(): the reply to a request the server refuses itself, by its
  // status (400, 411, 413, 414, 417, 431, 501, 503, 505).
  virtual HttpResponse Refusal(int status) = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_HTTP_HANDLER_H_
