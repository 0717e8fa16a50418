#ifndef ORLECTA_SERVE_REQUEST_GUARD_H_
#define ORLECTA_SERVE_REQUEST_GUARD_H_

// Who the page server answers: a server on the user's own computer must not
// answer a page of another site that the browser is told to ask it (DNS
// rebinding, cross-site requests), nor another user of the computer.

#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// The request header that carries the access token. The page keeps the
// token for its own origin (scheme, host and port) and sends it in this
// header; no cookie carries it, as cookies would reach every server on
// 127.0.0.1 whatever its port.
inline constexpr char kTokenHeader[] = "X-Orlecta-Token";

// What a request brings that the guard looks at.
struct GuardedRequest {
  std::string_view method = {};                // "GET", "POST", ...
  std::string_view path = {};                  // without the query
  std::string_view host = {};                  // the Host header
  std::optional<std::string_view> origin = {};  // the Origin header
  std::optional<std::string_view> token = {};   // X-Orlecta-Token
  // One of the page's own files (the page, its script, its style), which
  // hold no secret.
  bool pageFile = false;
};

// What becomes of a request.
enum class GuardVerdict {
  kAllowed,
  kWrongHost,    // 421: not addressed to this server by its loopback name
  kNoToken,      // 403: without the access token, or with another
  kWrongOrigin,  // 403: a request that changes something, from elsewhere
};

// RequestGuard
//
// Checks every request to the page server listening on 127.0.0.1:`port`
// with the access token `token`:
// - its Host must be "127.0.0.1:PORT" or "localhost:PORT";
// - unless it is a GET or HEAD of one of the page's own files, it must
//   carry the token in the header kTokenHeader (a cookie or the query
//   counts for nothing);
// - a request that may change something (any method but GET and HEAD) must
//   carry an Origin equal to the page's own, "http://" and its Host.
// Tokens are compared in time that does not depend on where they differ.
//
// Example:
//   RequestGuard guard(8936, token);
//   if (guard.Check(request) != GuardVerdict::kAllowed) Refuse(...);
class RequestGuard {
 public:
  RequestGuard(int port, std::string token);

  GuardVerdict Check(const GuardedRequest& request) const;

  // The HTTP status of a verdict other than kAllowed.
  static int StatusOf(GuardVerdict verdict);

 private:
  bool IsToken(std::string_view candidate) const;

  std::string host_;       // "127.0.0.1:PORT"
  std::string localhost_;  // "localhost:PORT"
  std::string token_;
};

}  // namespace orlecta

#endif  // ORLECTA_SERVE_REQUEST_GUARD_H_
