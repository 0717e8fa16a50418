#ifndef ORLECTA_WEB_TRANSPORT_H_
#define ORLECTA_WEB_TRANSPORT_H_

// The platform's HTTP client, cut to the operations of WinINet that the web
// request routine uses: an Internet handle (agent and proxy), a connection
// (host and port), a request (verb, path, version, flags), a send of header
// text and body, reads of the reply body in chunks, and the raw reply header
// text. Windows has WinINet itself behind these calls; elsewhere libcurl
// stands in for it with the same meanings.
//
// Neither client follows a redirect by itself: each transport makes one hop
// at a time and asks the redirect policy (web/redirect.h) what follows each
// reply, so that both platforms follow the same redirects the same way.
//
// Every call is synchronous and runs on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "text/text.h"
#include "web/failure.h"
#include "web/redirect.h"

namespace orlecta {
namespace transport {

// Request flags, with WinINet's published values.
inline constexpr uint32_t kFlagReload = 0x80000000;                  // INTERNET_FLAG_RELOAD
inline constexpr uint32_t kFlagNoCacheWrite = 0x04000000;            // INTERNET_FLAG_NO_CACHE_WRITE
inline constexpr uint32_t kFlagNoCookies = 0x00080000;               // INTERNET_FLAG_NO_COOKIES
inline constexpr uint32_t kFlagNoAutoRedirect = 0x00200000;          // INTERNET_FLAG_NO_AUTO_REDIRECT
inline constexpr uint32_t kFlagSecure = 0x00800000;                  // INTERNET_FLAG_SECURE
inline constexpr uint32_t kFlagIgnoreRedirectToHttps = 0x00004000;   // INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS

// Time limits, WinINet's documented defaults: 60 s to connect, 30 s for each
// send and each receive.
inline constexpr uint32_t kConnectTimeoutMs = 60000;
inline constexpr uint32_t kSendTimeoutMs = 30000;
inline constexpr uint32_t kReceiveTimeoutMs = 30000;

// The whole exchange, every step above and every redirect hop included, ends
// within this time: past it the request fails as if no reply had come.
inline constexpr uint32_t kExchangeDeadlineMs = 90000;

// Beside the reply body that LimitReplyBody() allows, an exchange receives at
// most this much in header blocks and the bodies of redirect replies: the
// room the redirect policy gives those bodies (web/redirect.h).
inline constexpr std::size_t kReplyHeadroom = kMaxRedirectBodyBytes;

// AllowConnectionsPerServer()
//
// Lets up to `count` requests to one server run at once, each on a
// connection of its own (WinINet's per-server connection limit; libcurl
// keeps no such limit).
void AllowConnectionsPerServer(int count);

class Object;

// CloseObject()
//
// Closes a handle made by one of the Open calls below (InternetCloseHandle).
void CloseObject(Object* object);

// Handle
//
// Owns one Internet, connection or request handle and closes it when it goes
// out of scope, or earlier with Close(). Declare the handles of one exchange
// in the order they are opened, so that they close newest first.
class Handle {
 public:
  Handle() = default;
  explicit Handle(Object* object) : object_(object) {}
  Handle(Handle&& other) noexcept : object_(other.object_) {
    other.object_ = nullptr;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  Object* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void Close() {
    if (object_ != nullptr) {
      CloseObject(object_);
      object_ = nullptr;
    }
  }

 private:
  Object* object_ = nullptr;
};

// OpenInternet()
//
// InternetOpenA: a session that sends `agent` as its user agent. Without
// `proxy` the session connects directly; with it, `proxy` is WinINet's proxy
// text ("host:port" for every scheme, "http=host:port" for plain HTTP only).
// An empty handle on failure.
Handle OpenInternet(std::string_view agent,
                    std::optional<std::string_view> proxy);

// OpenInternetPreconfigured()
//
// InternetOpenA with INTERNET_OPEN_TYPE_PRECONFIG: a session that sends
// `agent` and reaches each server through the proxy the system's settings
// name for it, or directly. On Windows those are Internet Options (Wine
// also reads the variables http_proxy and no_proxy); elsewhere the
// environment's variables as curl reads them (web/proxy_environment.h).
Handle OpenInternetPreconfigured(std::string_view agent);

// Connect()
//
// InternetConnectA for HTTP: the server `host` (no port) on `port`. An empty
// handle on failure.
Handle Connect(const Handle& internet, std::string_view host, int32_t port);

// OpenRequest()
//
// HttpOpenRequestA: a request with `verb` for `path` (with its query), in
// HTTP `version`, with the WinINet request `flags` above. An empty handle on
// failure.
Handle OpenRequest(const Handle& connection, std::string_view verb,
                   std::string_view path, std::string_view version,
                   uint32_t flags);

// SetProxyCredentials()
//
// INTERNET_OPTION_PROXY_USERNAME and INTERNET_OPTION_PROXY_PASSWORD: the
// user name and password that the proxy of the session of `request` is
// given when it asks for them (Basic authentication), on every hop of the
// exchange. Call it before SendRequest().
void SetProxyCredentials(const Handle& request, std::string_view user,
                         std::string_view password);

// LimitReplyBody()
//
// Asks for at most `size` bytes of the reply body; the rest need not be
// received. Call it before SendRequest(). WinINet hands the body out only as
// it is read, so there the caller simply stops reading; libcurl receives the
// whole exchange during the send, and stops receiving there.
void LimitReplyBody(const Handle& request, std::size_t size);

// WatchStop()
//
// Ends the exchange of `request` as soon as it can once `stop` is requested,
// without a reply: the send and the reads return, and FailureOf() says
// WebFailure::kCancelled. Call it before SendRequest().
void WatchStop(const Handle& request, std::stop_token stop);

// SendRequest()
//
// HttpSendRequestA: sends `headers` (lines separated by CRLF) and `body`
// (null when there is none) and waits for the reply's header block. Unless
// the request has kFlagNoAutoRedirect, the redirects the policy follows are
// followed here, hop by hop, up to the reply that answers the exchange.
// False on failure; a failed send leaves nothing to read.
bool SendRequest(const Handle& request, std::string_view headers,
                 const void* body, std::size_t bodySize);

// ReadReply()
//
// InternetReadFile: places up to `size` bytes of the reply body in `buffer`
// and gives their count; 0 at the end of the body or on failure.
std::size_t ReadReply(const Handle& request, char* buffer, std::size_t size);

// ReadWholeReply()
//
// The reply body, at most `limit` bytes of it: what ReadReply() gives until
// the body ends, a read fails or the limit is reached.
Text ReadWholeReply(const Handle& request, std::size_t limit);

// FailureOf()
//
// Why the exchange of `request` brought no reply; WebFailure::kNone when
// one came, or when the request was never sent. A proxy's refusal to open
// the tunnel of an HTTPS request is no reply from the server: it gives
// kProxyAuth (407, or 401), kConnect (5xx: the proxy could not reach the
// server) or kProxy, and the request has no reply headers or body.
WebFailure FailureOf(const Handle& request);

// RawReplyHeaders()
//
// HttpQueryInfoA with HTTP_QUERY_RAW_HEADERS_CRLF: the whole header text of
// the reply, status line first, each line ended by CRLF, then an empty line.
// Nothing when the request has no reply.
std::optional<Text> RawReplyHeaders(const Handle& request);

}  // namespace transport
}  // namespace orlecta

#endif  // ORLECTA_WEB_TRANSPORT_H_
