// The transport over WinINet. Every WinINet function is bound by name the
// first time it is called.
//
// WinINet never follows a redirect here (every request has
// INTERNET_FLAG_NO_AUTO_REDIRECT): each hop is a request of its own, and
// after each reply the redirect policy (web/redirect.h) says what follows,
// as it does for libcurl on Linux. WinINet's own following would not do:
// under Wine it follows a redirect loop without end and HTTPS to plain HTTP,
// and resolves a Location in fixed-size URL buffers.
//
// The blocking calls of a request (the send with its redirect hops, the
// reads) run on the request's ExchangeWorker, within kExchangeDeadlineMs in
// all: WinINet's per-step limits do not bound a server that trickles, and
// under Wine not a TLS handshake that never ends, and closing a handle does
// not end a blocked call there. A late request fails as if no reply had
// come; its blocked call is left to end on the worker's thread.
//
// A body that is left unread (a redirect's that is too long, not followed
// or refused, or one whose exchange was given up) has its connection cut
// first (web/wininet_socket.h): closing the request then reads nothing more.
//
// Handles are shared: a request holds its connection, a connection its
// session, and a step on the worker holds the request it works on, so a
// handle closes once, when the last of them lets go, never while a call on
// it or on a handle below it can still start.

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "web/exchange_worker.h"
#include "web/location.h"
#include "web/proxy_list.h"
#include "web/redirect.h"
#include "web/transport.h"
#include "web/wininet_socket.h"

namespace orlecta {
namespace transport {

static_assert(kFlagReload == INTERNET_FLAG_RELOAD);
static_assert(kFlagNoCacheWrite == INTERNET_FLAG_NO_CACHE_WRITE);
static_assert(kFlagNoCookies == INTERNET_FLAG_NO_COOKIES);
static_assert(kFlagNoAutoRedirect == INTERNET_FLAG_NO_AUTO_REDIRECT);
static_assert(kFlagSecure == INTERNET_FLAG_SECURE);
static_assert(kFlagIgnoreRedirectToHttps ==
              INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);

namespace {

BoundFunction<decltype(&::InternetOpenA)> internetOpenA("wininet.dll",
                                                        "InternetOpenA");
BoundFunction<decltype(&::InternetConnectA)> internetConnectA(
    "wininet.dll", "InternetConnectA");
BoundFunction<decltype(&::HttpOpenRequestA)> httpOpenRequestA(
    "wininet.dll", "HttpOpenRequestA");
BoundFunction<decltype(&::HttpSendRequestA)> httpSendRequestA(
    "wininet.dll", "HttpSendRequestA");
BoundFunction<decltype(&::InternetReadFile)> internetReadFile(
    "wininet.dll", "InternetReadFile");
BoundFunction<decltype(&::HttpQueryInfoA)> httpQueryInfoA("wininet.dll",
                                                          "HttpQueryInfoA");
BoundFunction<decltype(&::InternetSetOptionA)> internetSetOptionA(
    "wininet.dll", "InternetSetOptionA");
BoundFunction<decltype(&::InternetQueryOptionA)> internetQueryOptionA(
    "wininet.dll", "InternetQueryOptionA");
BoundFunction<decltype(&::InternetCloseHandle)> internetCloseHandle(
    "wininet.dll", "InternetCloseHandle");

// The size WinINet is first asked to fill with the header text; most replies
// fit.
constexpr DWORD kHeaderBufferSize = 5000;

// WinINet under Wine cuts every reply header line to 4,095 characters and
// says nothing: a Location that fills "Location: " up to that length may
// have been cut, and would name another page. Such a Location is reported to
// the policy as not read whole.
constexpr std::size_t kLongestUncutLocation = 4095 - 10 - 1;

// The most body bytes asked of one InternetReadFile call.
constexpr std::size_t kReadChunk = 64 * 1024;

// The most of a proxy's 407 body read before the request is sent again
// with the credentials; a longer one ends the exchange.
constexpr std::size_t kProxyReplyLimit = 1024 * 1024;

// One WinINet handle, closed when the last holder lets go of it; it holds
// its parent, which therefore closes after it.
struct Node {
  Node(HINTERNET handle, std::shared_ptr<Node> parent)
      : handle(handle), parent(std::move(parent)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() { internetCloseHandle(handle); }

  const HINTERNET handle;
  const std::shared_ptr<Node> parent;
};

using NodePtr = std::shared_ptr<Node>;

NodePtr MakeNode(HINTERNET handle, NodePtr parent) {
  if (handle == nullptr) return nullptr;
  return std::make_shared<Node>(handle, std::move(parent));
}

}  // namespace

// What a Handle holds.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
};

namespace {

// An Internet handle.
class Session : public Object {
 public:
  explicit Session(NodePtr node) : node(std::move(node)) {}
  const NodePtr node;
};

// A connection remembers its server, so that a redirect to another server
// can open a connection of its own in the same session.
class Connection : public Object {
 public:
  Connection(NodePtr node, Text host, int32_t port)
      : node(std::move(node)), host(std::move(host)), port(port) {}
  const NodePtr node;
  const Text host;
  const int32_t port;
};

// Everything the steps of one request work on, on the worker's thread. The
// caller reads it only between steps, and not at all once a step was late.
struct Exchange {
  // The send and receive limits of every hop, which mark its socket.
  const SocketMark mark;
  // The latest hop; reads and header queries go there. Null once a hop
  // whose reply is no longer needed was closed, or the next could not be
  // opened: then the exchange has no reply.
  NodePtr request;
  RequestTarget at;  // where the latest hop went
  std::string verb;
  std::string version;
  uint32_t flags = 0;  // as the caller gave them
  // The redirect policy, from the send on.
  std::optional<RedirectChain> chain;
  // A redirect that was not followed: its reply stands, without its body.
  bool bodyWithheld = false;
  // A redirect that was refused: the exchange has no reply.
  bool refused = false;
  // The redirects' bodies ran past what the policy lets a chain read: the
  // exchange has no reply.
  bool tooLarge = false;
  // A read failed or found the end: nothing more is read.
  bool readEnded = false;
  // GetLastError() of a send that failed, on the thread that sent it, and
  // whether the session's proxy served the hop that failed.
  DWORD sendError = 0;
  bool viaProxy = false;
  // The user name and password for the proxy, given to every hop.
  std::optional<std::pair<std::string, std::string>> proxyCredentials;
  // The status of a proxy's reply that refused the tunnel of an HTTPS hop:
  // the exchange has no reply. 0 otherwise.
  DWORD proxyStatus = 0;
  // Set by the caller when a step was late, so that the step stops at its
  // next turn rather than going on with what nobody waits for.
  std::atomic<bool> abandoned{false};
};

class Request : public Object {
 public:
  explicit Request(std::shared_ptr<Exchange> exchange)
      : exchange(std::move(exchange)) {}
  // Runs `step` on the worker; false when it was late or the deadline had
  // passed before.
  template <typename Step>
  bool Run(Step step) {
    if (worker.Run([exchange = exchange, step] { step(*exchange); }, stop)) {
      return true;
    }
    exchange->abandoned = true;
    return false;
  }
  bool Late() const { return worker.Expired(); }

  const std::shared_ptr<Exchange> exchange;
  // The caller's stop: it ends a wait for a step as the deadline does.
  std::stop_token stop;
  // Declared last: it ends (or lets its late step go on alone) first.
  ExchangeWorker worker{std::chrono::milliseconds(kExchangeDeadlineMs)};
};

Request& AsRequest(const Handle& handle) {
  return static_cast<Request&>(*handle.get());
}

template <typename T, typename... Args>
Handle Adopt(NodePtr node, Args&&... args) {
  if (!node) return Handle();
  return Handle(
      std::make_unique<T>(std::move(node), std::forward<Args>(args)...)
          .release());
}

void SetTimeout(HINTERNET request, DWORD option, DWORD milliseconds) {
  internetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
}

// Whether the proxy of the session `session` serves requests to `target`:
// the settings WinINet reads back (INTERNET_OPTION_PROXY), whether the
// caller named the proxy or the system's settings did.
bool ProxyServes(HINTERNET session, const RequestTarget& target) {
  std::vector<char> buffer(1024);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (internetQueryOptionA(session, INTERNET_OPTION_PROXY, buffer.data(),
                             &size)) {
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size()) {
      return false;
    }
    buffer.resize(size);
  }
  INTERNET_PROXY_INFO info;
  std::copy_n(buffer.data(), sizeof info, reinterpret_cast<char*>(&info));
  if (info.dwAccessType != INTERNET_OPEN_TYPE_PROXY ||
      info.lpszProxy == nullptr) {
    return false;
  }
  const auto* proxy = reinterpret_cast<const char*>(info.lpszProxy);
  const auto* bypass = reinterpret_cast<const char*>(info.lpszProxyBypass);
  return ProxyServerFor(proxy, target.secure ? "https" : "http") &&
         (bypass == nullptr || !BypassListCovers(bypass, target.host));
}

// HttpOpenRequestA for `target` with the time limits set, the send and
// receive limits as `mark` has them. WinINet itself never follows a
// redirect: SendRequest does.
//
// A request through a proxy asks for keep-alive (INTERNET_FLAG_KEEP_CONNECTION,
// "Connection: Keep-Alive"): WinINet under Wine sends the first request in
// a tunnel in the HTTP version of the proxy's reply to CONNECT, HTTP/1.0
// for many proxies, and a server ends an HTTP/1.0 connection after its
// reply unless asked to keep it; each lookup would then open a tunnel and
// a TLS session of its own.
NodePtr OpenRawRequest(const NodePtr& connection, const RequestTarget& target,
                       const std::string& verb, const std::string& version,
                       uint32_t flags, const SocketMark& mark) {
  if (ProxyServes(connection->parent->handle, target)) {
    flags |= INTERNET_FLAG_KEEP_CONNECTION;
  }
  HINTERNET request = httpOpenRequestA(
      connection->handle, verb.c_str(), target.path.c_str(), version.c_str(),
      nullptr, nullptr, flags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  if (request != nullptr) {
    // Windows applies these limits by default; Wine waits for ever unless
    // they are set, and only honours them on the request handle.
    SetTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, mark.sendTimeoutMs());
    SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT,
               mark.receiveTimeoutMs());
  }
  return MakeNode(request, connection);
}

// Gives `request` the user name and password for the proxy, when the
// exchange has them. WinINet under Wine takes them on a request or
// connection handle, not on the session's.
void GiveProxyCredentials(const Exchange& exchange, HINTERNET request) {
  if (!exchange.proxyCredentials) return;
  const auto& [user, password] = *exchange.proxyCredentials;
  internetSetOptionA(request, INTERNET_OPTION_PROXY_USERNAME,
                     const_cast<char*>(user.c_str()),
                     static_cast<DWORD>(user.size()));
  internetSetOptionA(request, INTERNET_OPTION_PROXY_PASSWORD,
                     const_cast<char*>(password.c_str()),
                     static_cast<DWORD>(password.size()));
}

bool SendRaw(HINTERNET request, std::string_view headers,
             const std::string& body, bool withBody) {
  void* data = withBody && !body.empty() ? const_cast<char*>(body.data())
                                         : nullptr;
  return httpSendRequestA(request, headers.data(),
                          static_cast<DWORD>(headers.size()), data,
                          data != nullptr ? static_cast<DWORD>(body.size())
                                          : 0) != FALSE;
}

// HttpQueryInfoA for one header's text (`info` names it), however long:
// when the first buffer is too small, once more with the size WinINet names.
std::optional<std::string> QueryText(HINTERNET request, DWORD info) {
  std::string buffer(kHeaderBufferSize, '\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (httpQueryInfoA(request, info, buffer.data(), &length, nullptr)) {
      buffer.resize(length);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        length <= buffer.size()) {
      return std::nullopt;
    }
    buffer.assign(length + 1, '\0');
  }
}

DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD length = sizeof status;
  if (!httpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                      &status, &length, nullptr)) {
    return 0;
  }
  return status;
}

// Notes why the send of the latest hop failed; call it first thing after
// the send, while GetLastError() still tells.
void NoteSendFailure(Exchange& exchange) {
  exchange.sendError = GetLastError();
  exchange.viaProxy =
      ProxyServes(exchange.request->parent->parent->handle, exchange.at);
}

// What the policy reads of the reply to `request`.
ReplyHead ReplyHeadOf(HINTERNET request) {
  ReplyHead head;
  head.status = static_cast<int>(StatusCode(request));
  if (std::optional<std::string> location =
          QueryText(request, HTTP_QUERY_LOCATION)) {
    head.locationWhole = location->size() <= kLongestUncutLocation;
    head.location = std::move(*location);
  }
  return head;
}

// The caller's body, the request's own copy: a late step still uses it
// after the caller has gone on.
struct Outgoing {
  std::string body;
};

// Ends the connection of the latest hop, whose body is left unread, so
// that closing the hop reads nothing more of it.
void LeaveBodyUnread(const Exchange& exchange) {
  CutConnection(exchange.request->handle, exchange.mark);
}

// Reads the rest of the latest hop's body and throws it away; false when
// more than `most` bytes come, or the exchange was given up meanwhile.
bool DropBody(Exchange& exchange, std::size_t most) {
  std::vector<char> chunk(kReadChunk);
  std::size_t read = 0;
  while (!exchange.abandoned && read <= most) {
    DWORD count = 0;
    if (!internetReadFile(exchange.request->handle, chunk.data(),
                          static_cast<DWORD>(chunk.size()), &count) ||
        count == 0) {
      return true;
    }
    read += count;
  }
  return false;
}

// Whether a proxy refused to open the tunnel of the latest hop, an HTTPS
// request: a reply came, but over no TLS connection. WinINet hands a
// refused CONNECT's reply over as the request's own; it is the proxy's
// word, not the server's, so the exchange has no reply (proxyStatus).
bool TunnelRefused(Exchange& exchange) {
  if (!exchange.at.secure) return false;
  DWORD flags = 0;
  DWORD size = sizeof flags;
  if (!internetQueryOptionA(exchange.request->handle,
                            INTERNET_OPTION_SECURITY_FLAGS, &flags, &size) ||
      (flags & SECURITY_FLAG_SECURE) != 0 ||
      !ProxyServes(exchange.request->parent->parent->handle, exchange.at)) {
    return false;
  }
  exchange.proxyStatus = StatusCode(exchange.request->handle);
  return exchange.proxyStatus != 0;
}

// After a send that went through: whether the proxy refused the hop's
// tunnel. A 407 to a hop that has a user name and password for the proxy
// is sent once more, once its body is read: Windows documents that it
// takes them on the request sent again (Wine has already used them within
// the first send).
bool ProxyRefusedHop(Exchange& exchange, const Hop& hop,
                     const Outgoing& outgoing) {
  if (!TunnelRefused(exchange)) return false;
  if (exchange.proxyStatus == HTTP_STATUS_PROXY_AUTH_REQ &&
      exchange.proxyCredentials && DropBody(exchange, kProxyReplyLimit)) {
    exchange.proxyStatus = 0;
    if (!SendRaw(exchange.request->handle, hop.headers, outgoing.body,
                 hop.sendsBody)) {
      NoteSendFailure(exchange);
      return true;
    }
    if (!TunnelRefused(exchange)) return false;
  }
  LeaveBodyUnread(exchange);
  return true;
}

// Reads the body of a redirect reply and throws it away, as a browser does,
// so that its connection is free for the next hop (WinINet would otherwise
// read it itself when it takes the connection again, however long it is).
// False when it is longer than the policy lets the chain read, or when the
// exchange was given up meanwhile: then the rest is left unread.
bool DropRedirectBody(Exchange& exchange) {
  std::vector<char> chunk(kReadChunk);
  while (!exchange.abandoned) {
    DWORD count = 0;
    if (!internetReadFile(exchange.request->handle, chunk.data(),
                          static_cast<DWORD>(chunk.size()), &count) ||
        count == 0) {
      return true;
    }
    if (!exchange.chain->TakeRedirectBody(count)) {
      exchange.tooLarge = true;
      break;
    }
  }
  LeaveBodyUnread(exchange);
  return false;
}

// Opens the request of `hop` in the exchange's session, on the connection
// of the hop before when it goes to the same server; null when WinINet
// refuses.
NodePtr OpenHop(const Exchange& exchange, const Hop& hop) {
  NodePtr via = exchange.request->parent;
  if (!hop.target.SameServer(exchange.at)) {
    const NodePtr& session = via->parent;
    via = MakeNode(internetConnectA(session->handle, hop.target.host.c_str(),
                                    static_cast<INTERNET_PORT>(hop.target.port),
                                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                    0),
                   session);
    if (!via) return nullptr;
  }
  const uint32_t flags = (exchange.flags & ~kFlagSecure) |
                         (hop.target.secure ? kFlagSecure : 0);
  return OpenRawRequest(via, hop.target, hop.verb, exchange.version, flags,
                        exchange.mark);
}

// Asks the policy what follows each reply of the exchange, and makes the
// hops it follows, up to the reply that answers the exchange.
void FollowRedirects(Exchange& exchange, const Outgoing& outgoing) {
  for (;;) {
    if (exchange.abandoned) {
      LeaveBodyUnread(exchange);
      return;
    }
    switch (exchange.chain->Next(ReplyHeadOf(exchange.request->handle))) {
      case RedirectAction::kDeliver:
        return;
      case RedirectAction::kWithhold:
        exchange.bodyWithheld = true;
        LeaveBodyUnread(exchange);
        return;
      case RedirectAction::kRefuse:
        exchange.refused = true;
        LeaveBodyUnread(exchange);
        return;
      case RedirectAction::kFollow:
        break;
    }
    if (!DropRedirectBody(exchange)) {
      // Nothing more is wanted of this hop: it closes now, on this thread.
      if (exchange.tooLarge) exchange.request.reset();
      return;
    }
    const Hop& hop = exchange.chain->hop();
    NodePtr next = OpenHop(exchange, hop);
    if (!next) {
      // No next request, so no reply: the hop before closes now.
      const DWORD error = GetLastError();
      exchange.sendError = error != 0 ? error : ERROR_INTERNET_CANNOT_CONNECT;
      exchange.request.reset();
      return;
    }
    // The new hop replaces the old one, whose request closes now.
    exchange.request = std::move(next);
    exchange.at = hop.target;
    GiveProxyCredentials(exchange, exchange.request->handle);
    if (!SendRaw(exchange.request->handle, hop.headers, outgoing.body,
                 hop.sendsBody)) {
      NoteSendFailure(exchange);
      return;
    }
    if (ProxyRefusedHop(exchange, hop, outgoing)) return;
  }
}

// Reads the body of the latest hop into `received`, up to `limit` bytes in
// all. The bytes of a read that fails are kept, and the failure ends reading.
// An exchange given up meanwhile leaves the rest unread.
void ReadInto(Exchange& exchange, std::string& received, std::size_t limit) {
  std::vector<char> chunk(std::min(kReadChunk, limit - received.size()));
  while (received.size() < limit && !exchange.readEnded) {
    if (exchange.abandoned) {
      LeaveBodyUnread(exchange);
      exchange.readEnded = true;
      return;
    }
    DWORD count = 0;
    const DWORD asked =
        static_cast<DWORD>(std::min(chunk.size(), limit - received.size()));
    const BOOL read = internetReadFile(exchange.request->handle, chunk.data(),
                                       asked, &count);
    received.append(chunk.data(), std::min<std::size_t>(count, asked));
    if (!read || count == 0) exchange.readEnded = true;
  }
}

// The kind of failure a WinINet error names.
WebFailure FailureOfError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
      return WebFailure::kTimeout;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      return WebFailure::kTls;
    default:
      return WebFailure::kConnect;
  }
}

bool Unreadable(const Request& request) {
  const Exchange& exchange = *request.exchange;
  return request.Late() || !exchange.request || exchange.refused ||
         exchange.tooLarge || exchange.bodyWithheld ||
         exchange.proxyStatus != 0;
}

// Why a proxy's refusal of a tunnel, with the status `status`, left the
// exchange without a reply.
WebFailure FailureOfProxyStatus(DWORD status) {
  if (status == HTTP_STATUS_PROXY_AUTH_REQ || status == HTTP_STATUS_DENIED) {
    return WebFailure::kProxyAuth;
  }
  // The proxy could not reach the server: as if the server were down.
  if (status >= 500) return WebFailure::kConnect;
  return WebFailure::kProxy;
}

}  // namespace

void CloseObject(Object* object) { std::unique_ptr<Object> closing(object); }

void AllowConnectionsPerServer(int count) {
  // Process-wide options: set on no handle. Both the HTTP/1.1 and the
  // HTTP/1.0 limits, as WinINet keeps one for each.
  DWORD value = static_cast<DWORD>(count);
  internetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value,
                     sizeof value);
  internetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value,
                     sizeof value);
}

Handle OpenInternet(std::string_view agent,
                    std::optional<std::string_view> proxy) {
  const std::string agentText(agent);
  if (!proxy.has_value()) {
    return Adopt<Session>(MakeNode(
        internetOpenA(agentText.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr,
                      nullptr, 0),
        nullptr));
  }
  const std::string proxyText(*proxy);
  return Adopt<Session>(MakeNode(
      internetOpenA(agentText.c_str(), INTERNET_OPEN_TYPE_PROXY,
                    proxyText.c_str(), "", 0),
      nullptr));
}

Handle OpenInternetPreconfigured(std::string_view agent) {
  const std::string agentText(agent);
  return Adopt<Session>(MakeNode(
      internetOpenA(agentText.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                    nullptr, 0),
      nullptr));
}

Handle Connect(const Handle& internet, std::string_view host, int32_t port) {
  if (!internet) return Handle();
  const NodePtr& session = static_cast<Session&>(*internet.get()).node;
  const std::string hostText(host);
  return Adopt<Connection>(
      MakeNode(internetConnectA(session->handle, hostText.c_str(),
                                static_cast<INTERNET_PORT>(port), nullptr,
                                nullptr, INTERNET_SERVICE_HTTP, 0, 0),
               session),
      TextLower(host), port);
}

Handle OpenRequest(const Handle& connection, std::string_view verb,
                   std::string_view path, std::string_view version,
                   uint32_t flags) {
  if (!connection) return Handle();
  const auto& via = static_cast<const Connection&>(*connection.get());
  auto exchange = std::make_shared<Exchange>();
  exchange->verb = verb;
  exchange->version = version;
  exchange->flags = flags;
  exchange->at = {(flags & kFlagSecure) != 0, via.host, via.port,
                  Text(path)};
  exchange->request = OpenRawRequest(via.node, exchange->at, exchange->verb,
                                     exchange->version, flags, exchange->mark);
  if (!exchange->request) return Handle();
  return Handle(std::make_unique<Request>(std::move(exchange)).release());
}

void SetProxyCredentials(const Handle& request, std::string_view user,
                         std::string_view password) {
  // No step runs yet: the exchange is the caller's alone.
  Exchange& exchange = *AsRequest(request).exchange;
  exchange.proxyCredentials.emplace(user, password);
  GiveProxyCredentials(exchange, exchange.request->handle);
}

void LimitReplyBody(const Handle&, std::size_t) {
  // The body is only received as it is read, and the caller stops reading.
}

void WatchStop(const Handle& request, std::stop_token stop) {
  AsRequest(request).stop = std::move(stop);
}

bool SendRequest(const Handle& request, std::string_view headers,
                 const void* body, std::size_t bodySize) {
  auto outgoing = std::make_shared<Outgoing>();
  if (body != nullptr) {
    outgoing->body.assign(static_cast<const char*>(body), bodySize);
  }
  auto sent = std::make_shared<bool>(false);
  const bool inTime = AsRequest(request).Run(
      [outgoing, sent, headers = Text(headers)](Exchange& exchange) {
        exchange.chain.emplace(exchange.at, exchange.verb, headers,
                               (exchange.flags & kFlagNoAutoRedirect) == 0);
        *sent = SendRaw(exchange.request->handle, exchange.chain->hop().headers,
                        outgoing->body, true);
        if (!*sent) {
          NoteSendFailure(exchange);
          return;
        }
        if (ProxyRefusedHop(exchange, exchange.chain->hop(), *outgoing)) {
          *sent = false;
          return;
        }
        FollowRedirects(exchange, *outgoing);
      });
  return inTime && *sent;
}

std::size_t ReadReply(const Handle& request, char* buffer, std::size_t size) {
  Request& reading = AsRequest(request);
  if (Unreadable(reading) || reading.exchange->readEnded || size == 0) {
    return 0;
  }
  auto received = std::make_shared<std::string>();
  if (!reading.Run([received, size](Exchange& exchange) {
        ReadInto(exchange, *received, size);
      })) {
    return 0;
  }
  std::copy(received->begin(), received->end(), buffer);
  return received->size();
}

Text ReadWholeReply(const Handle& request, std::size_t limit) {
  Request& reading = AsRequest(request);
  if (Unreadable(reading)) return Text();
  auto received = std::make_shared<std::string>();
  if (!reading.Run([received, limit](Exchange& exchange) {
        ReadInto(exchange, *received, limit);
      })) {
    return Text();
  }
  return std::move(*received);
}

WebFailure FailureOf(const Handle& request) {
  const Request& asked = AsRequest(request);
  if (asked.Late()) {
    return asked.worker.Stopped() ? WebFailure::kCancelled
                                  : WebFailure::kTimeout;
  }
  const Exchange& exchange = *asked.exchange;
  if (exchange.refused) return WebFailure::kRedirect;
  if (exchange.tooLarge) return WebFailure::kTooLarge;
  if (exchange.proxyStatus != 0) {
    return FailureOfProxyStatus(exchange.proxyStatus);
  }
  if (exchange.sendError != 0) {
    // Through a proxy the server's name is the proxy's to resolve and its
    // connection the proxy's to make: a name not found or a connection not
    // made is the proxy's own.
    if (exchange.viaProxy &&
        (exchange.sendError == ERROR_INTERNET_NAME_NOT_RESOLVED ||
         exchange.sendError == ERROR_INTERNET_CANNOT_CONNECT)) {
      return WebFailure::kProxy;
    }
    return FailureOfError(exchange.sendError);
  }
  return WebFailure::kNone;
}

std::optional<Text> RawReplyHeaders(const Handle& request) {
  const Request& asked = AsRequest(request);
  if (asked.Late() || !asked.exchange->request || asked.exchange->refused ||
      asked.exchange->tooLarge || asked.exchange->proxyStatus != 0) {
    return std::nullopt;
  }
  // Runs here, outside the deadline: the header block has arrived in full,
  // and WinINet under Wine takes time that grows with the square of its
  // line count to put its text together (about 11 s for 1 MB).
  std::optional<std::string> headers =
      QueryText(asked.exchange->request->handle, HTTP_QUERY_RAW_HEADERS_CRLF);
  // Wine answers a request that never got a reply with a lone CRLF.
  if (!headers || headers->compare(0, 5, "HTTP/") != 0) return std::nullopt;
  return headers;
}

}  // namespace transport
}  // namespace orlecta
