#ifndef ORLECTA_SERVE_HTTP_HTTP_REQUEST_H_
#define ORLECTA_SERVE_HTTP_HTTP_REQUEST_H_

// One HTTP/1.1 request as the page server reads it, and the bounds on what
// a client may send before it is refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlecta {

// HttpLimits
//
// The most a request may hold. Every bound is checked as the bytes arrive,
// before they are kept: a client cannot make the server hold more than
// these (and the body limit its route allows) whatever it sends.
struct HttpLimits {
  // The request line, and each header line, without its CRLF.
  std::size_t line = 8 * 1024;
  // Header lines of the head (and, apart, of a chunked body's trailer).
  std::size_t headers = 100;
  // The whole head: the request line, the header lines, their CRLFs and the
  // blank line that ends them.
  std::size_t head = 64 * 1024;
  // A chunk's size line, extensions included, without its CRLF.
  std::size_t chunkLine = 1024;
  // A chunked body's trailer section, CRLFs included.
  std::size_t trailer = 8 * 1024;
};

// HttpHeader: a field's name as sent, and its value without the spaces
// around it.
struct HttpHeader {
  std::string name;
  std::string value;
};

// HttpRequest
//
// A request's method ("GET"), target as sent ("/api/progress?from=3"), its
// header fields in order, and its body (the chunks joined, for a chunked
// one). The other fields are what the head says of the exchange.
//
// Example:
//   if (request.Header("Host") == "127.0.0.1:8936") ...
struct HttpRequest {
  std::string method;
  std::string target;
  bool http10 = false;          // HTTP/1.0 rather than 1.1
  std::vector<HttpHeader> headers;
  std::string body;

  bool keepAlive = true;        // the client lets the connection go on
  bool expectContinue = false;  // Expect: 100-continue (HTTP/1.1)
  bool chunked = false;         // Transfer-Encoding: chunked
  std::optional<std::size_t> contentLength;  // saturated at SIZE_MAX

  // Header()
  //
  // The value of the first field named `name` (in any case), or nothing.
  std::optional<std::string_view> Header(std::string_view name) const;

  // Path() and Query(): the target before the first '?', and after it
  // (empty when there is none).
  std::string_view Path() const;
  std::string_view Query() const;
};

// EqualsIgnoringCase()
//
// Whether `a` and `b` hold the same ASCII letters, case aside, and the same
// other bytes.
//
// Example:
//   EXPECT_TRUE(EqualsIgnoringCase("Content-Length", "content-length"));
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_HTTP_REQUEST_H_
