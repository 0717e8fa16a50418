#ifndef ORLECTA_SERVE_HTTP_HTTP_RESPONSE_H_
#define ORLECTA_SERVE_HTTP_HTTP_RESPONSE_H_

// A reply of the page server, and its head as sent.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http/http_request.h"

namespace orlecta {

// HttpResponse
//
// A status, header fields, and a body: the bytes of `body`, or, when
// `source` is set, `sourceSize` bytes taken from it a piece at a time as
// the client reads them (a large reply is never held whole). The server
// adds Content-Length and Connection.
//
// Example:
//   HttpResponse response;
//   response.headers.push_back({"Content-Type", "text/plain"});
//   response.body = "hello";
struct HttpResponse {
  // Up to `most` bytes of the body from byte `offset` on; nothing, or no
  // bytes, when it cannot go on: the reply is then cut short and its
  // connection closed.
  using Source =
      std::function<std::optional<std::string>(std::size_t offset,
                                                std::size_t most)>;

  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
  Source source;
  std::size_t sourceSize = 0;
};

// ReasonPhrase(): the words of a status line ("Not Found" for 404), or
// "Unknown".
std::string_view ReasonPhrase(int status);

// ResponseHead()
//
// The status line and header lines of `response` as sent, with its
// Content-Length, a Connection field when the connection is to close (or,
// for a client of HTTP/1.0, to stay open), and the blank line.
//
// Example:
//   ResponseHead(response, /*close=*/true, /*http10=*/false) gives
//   "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
//   "Connection: close\r\n\r\n"
std::string ResponseHead(const HttpResponse& response, bool close, bool http10);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_HTTP_RESPONSE_H_
