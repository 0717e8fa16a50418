// The transport over WinINet. Every WinINet function is bound by name the
// first time it is called.
//
// Each hop is a request of its own with INTERNET_FLAG_NO_AUTO_REDIRECT:
// WinINet's own following would not do (under Wine it follows a redirect
// loop without end and HTTPS to plain HTTP, and resolves a Location in
// fixed-size URL buffers).
//
// The blocking calls of a hop (opening and sending the request, the reads)
// run on the exchange's ExchangeWorker, within the exchange's deadline:
// WinINet's per-step limits do not bound a server that trickles, and under
// Wine not a TLS handshake that never ends, and closing a handle does not
// end a blocked call there. A late hop ends without a reply; its blocked
// call is left to end on the worker's thread. The sink is called on the
// caller's thread alone, between steps, so a late step never reaches it.
//
// A body that is left unread (one the sink does not want, or whose hop was
// given up) has its connection cut first (web/wininet_socket_windows.h):
// closing the request then reads nothing more.
//
// Handles are shared: a request holds its connection, a connection its
// session, and a step on the worker holds the hop it works on, so a handle
// closes once, when the last of them lets go, never while a call on it or
// on a handle below it can still start.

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
#include "web/transport.h"
#include "web/wininet_socket_windows.h"

namespace orlecta {
namespace transport {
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
// says nothing: a line of that length may have been longer.
constexpr std::size_t kCutLineLength = 4095;

// The most body bytes asked of one InternetReadFile call.
constexpr std::size_t kReadChunk = 64 * 1024;

// The most body bytes one step reads before the sink sees them.
constexpr std::size_t kStepBytes = 1024 * 1024;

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

// Everything the steps of one hop work on, on the worker's thread. The
// caller reads it only between steps, and not at all once a step was late.
struct HopState {
  explicit HopState(const SocketMark& mark) : mark(mark) {}

  // The send and receive limits of every hop of the exchange, which mark
  // its socket.
  const SocketMark mark;
  // The request: its own copies, as a late step still uses them after the
  // caller has gone on.
  std::string verb;
  std::string path;
  std::string headers;
  std::string body;
  DWORD flags = 0;
  bool secure = false;
  // Whether the session's proxy serves this hop, and the user name and
  // password to give it.
  bool viaProxy = false;
  std::optional<std::pair<std::string, std::string>> proxyCredentials;

  NodePtr request;
  // The open or the send failed, and GetLastError() on the thread that
  // called it.
  bool sendFailed = false;
  DWORD sendError = 0;
  // The status of a proxy's reply that refused the tunnel of an HTTPS hop;
  // 0 otherwise.
  DWORD proxyStatus = 0;
  // The reply's header text.
  std::string replyHeaders;
  // A read failed or found the end, or the connection was cut: nothing
  // more is read.
  bool readEnded = false;
  bool cut = false;
  // Set by the caller when a step was late, so that the step stops at its
  // next turn rather than going on with what nobody waits for.
  std::atomic<bool> abandoned{false};
};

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

// Notes that the latest call on the hop failed; call it first thing after
// that call, while GetLastError() still tells why.
void NoteFailure(HopState& hop) {
  hop.sendFailed = true;
  hop.sendError = GetLastError();
}

// Ends the connection of the hop, whose body is left unread, so that
// closing the request reads nothing more of it.
void LeaveBodyUnread(HopState& hop) {
  if (hop.request && !hop.cut) CutConnection(hop.request->handle, hop.mark);
  hop.cut = true;
  hop.readEnded = true;
}

// Gives the request the user name and password for the proxy, when the
// exchange has them. WinINet under Wine takes them on a request or
// connection handle, not on the session's.
void GiveProxyCredentials(const HopState& hop) {
  if (!hop.proxyCredentials) return;
  const auto& [user, password] = *hop.proxyCredentials;
  internetSetOptionA(hop.request->handle, INTERNET_OPTION_PROXY_USERNAME,
                     const_cast<char*>(user.c_str()),
                     static_cast<DWORD>(user.size()));
  internetSetOptionA(hop.request->handle, INTERNET_OPTION_PROXY_PASSWORD,
                     const_cast<char*>(password.c_str()),
                     static_cast<DWORD>(password.size()));
}

// Whether a proxy refused to open the tunnel of the hop, an HTTPS request:
// a reply came, but over no TLS connection. WinINet hands a refused
// CONNECT's reply over as the request's own; it is the proxy's word, not
// the server's (proxyStatus).
bool TunnelRefused(HopState& hop) {
  if (!hop.secure || !hop.viaProxy) return false;
  DWORD flags = 0;
  DWORD size = sizeof flags;
  if (!internetQueryOptionA(hop.request->handle,
                            INTERNET_OPTION_SECURITY_FLAGS, &flags, &size) ||
      (flags & SECURITY_FLAG_SECURE) != 0) {
    return false;
  }
  hop.proxyStatus = StatusCode(hop.request->handle);
  return hop.proxyStatus != 0;
}

// HttpSendRequestA of the hop's request, then what came back: a proxy's
// refusal, or the reply's header text.
void SendAndLook(HopState& hop) {
  void* data = hop.body.empty() ? nullptr : hop.body.data();
  if (!httpSendRequestA(hop.request->handle, hop.headers.data(),
                        static_cast<DWORD>(hop.headers.size()), data,
                        static_cast<DWORD>(hop.body.size()))) {
    NoteFailure(hop);
    return;
  }
  if (TunnelRefused(hop)) return;
  // The whole text, on this thread and within the deadline: WinINet under
  // Wine takes time that grows with the square of its line count to put it
  // together (about 11 s for 1 MB).
  std::optional<std::string> text =
      QueryText(hop.request->handle, HTTP_QUERY_RAW_HEADERS_CRLF);
  // Wine answers a request that never got a reply with a lone CRLF.
  if (!text || text->compare(0, 5, "HTTP/") != 0) {
    hop.sendFailed = true;
    hop.sendError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return;
  }
  hop.replyHeaders = std::move(*text);
}

// Opens the hop's request on `connection` and sends it. The time limits
// are set on the request, the send and receive limits as the exchange's
// mark has them: Windows applies such limits by default; Wine waits for
// ever unless they are set, and only honours them on the request handle.
void OpenAndSend(HopState& hop, const NodePtr& connection) {
  hop.request = MakeNode(
      httpOpenRequestA(connection->handle, hop.verb.c_str(), hop.path.c_str(),
                       "HTTP/1.1", nullptr, nullptr, hop.flags, 0),
      connection);
  if (!hop.request) {
    NoteFailure(hop);
    return;
  }
  SetTimeout(hop.request->handle, INTERNET_OPTION_CONNECT_TIMEOUT,
             kConnectTimeoutMs);
  SetTimeout(hop.request->handle, INTERNET_OPTION_SEND_TIMEOUT,
             hop.mark.sendTimeoutMs());
  SetTimeout(hop.request->handle, INTERNET_OPTION_RECEIVE_TIMEOUT,
             hop.mark.receiveTimeoutMs());
  GiveProxyCredentials(hop);
  SendAndLook(hop);
  // Nobody waits for this reply any more: its body is not read.
  if (hop.abandoned && !hop.sendFailed) LeaveBodyUnread(hop);
}

// Reads the hop's body into `received` until it holds `asked` bytes, the
// body ends or a read fails (the bytes of a read that fails are kept). A
// hop given up meanwhile leaves the rest unread.
void ReadInto(HopState& hop, std::string& received, std::size_t asked) {
  std::vector<char> chunk(std::min(kReadChunk, asked));
  while (received.size() < asked && !hop.readEnded) {
    if (hop.abandoned) {
      LeaveBodyUnread(hop);
      return;
    }
    DWORD count = 0;
    const DWORD most =
        static_cast<DWORD>(std::min(chunk.size(), asked - received.size()));
    const BOOL read =
        internetReadFile(hop.request->handle, chunk.data(), most, &count);
    received.append(chunk.data(), std::min<std::size_t>(count, most));
    if (!read || count == 0) hop.readEnded = true;
  }
}

// How a hop whose send failed with the WinINet error `error` ended.
Outcome OutcomeOfError(DWORD error, bool viaProxy) {
  // Through a proxy the server's name is the proxy's to resolve and its
  // connection the proxy's to make: a name not found or a connection not
  // made is the proxy's own.
  if (viaProxy && (error == ERROR_INTERNET_NAME_NOT_RESOLVED ||
                   error == ERROR_INTERNET_CANNOT_CONNECT)) {
    return Outcome::kProxyUnreachable;
  }
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
      return Outcome::kTimeout;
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
      return Outcome::kTls;
    default:
      return Outcome::kNoConnection;
  }
}

class WinInetTransport : public Transport {
 public:
  WinInetTransport(const Settings& settings, NodePtr session)
      : settings_(settings), session_(std::move(session)) {}

  Outcome Connect(const RequestTarget& server) override {
    // InternetConnectA makes no connection for HTTP: the send makes one, or
    // takes one WinINet kept for the server.
    if (connection_ && server.SameServer(server_)) return Outcome::kOk;
    connection_ = MakeNode(
        internetConnectA(session_->handle, server.host.c_str(),
                         static_cast<INTERNET_PORT>(server.port), nullptr,
                         nullptr, INTERNET_SERVICE_HTTP, 0, 0),
        session_);
    server_ = server;
    return connection_ ? Outcome::kOk : Outcome::kNoConnection;
  }

  HopResult Exchange(const HopRequest& request, ReplySink& sink,
                     const HopLimits& limits) override {
    if (!connection_) return {Outcome::kNoConnection};
    if (!worker_) {
      // One worker for the hops of the exchange, its budget what is left
      // of the deadline.
      const auto budget = std::chrono::ceil<std::chrono::milliseconds>(
          limits.deadline - std::chrono::steady_clock::now());
      if (budget.count() <= 0) return {Outcome::kLate};
      worker_.emplace(budget);
    }
    stop_ = limits.stop;
    // The hop before, whose body was read or cut, closes here: its
    // connection is free for this one.
    hop_ = MakeHop(request);
    HopState& hop = *hop_;

    if (!Run([connection = connection_](HopState& state) {
          OpenAndSend(state, connection);
        })) {
      return Late();
    }
    if (hop.sendFailed) return {OutcomeOfError(hop.sendError, hop.viaProxy)};
    // A 407 to a hop that has a user name and password for the proxy is
    // sent once more, once its body is read: Windows documents that it
    // takes them on the request sent again (Wine has already used them
    // within the first send).
    if (hop.proxyStatus == HTTP_STATUS_PROXY_AUTH_REQ &&
        hop.proxyCredentials) {
      if (std::optional<HopResult> ended = DropReply(sink)) return *ended;
      if (!Run([](HopState& state) {
            state.proxyStatus = 0;
            state.readEnded = false;
            SendAndLook(state);
          })) {
        return Late();
      }
      if (hop.sendFailed) {
        return {OutcomeOfError(hop.sendError, hop.viaProxy)};
      }
    }
    if (hop.proxyStatus != 0) {
      return LeaveUnread({Outcome::kProxyRefused,
                          static_cast<int>(hop.proxyStatus)});
    }

    const bool taken = sink.HeaderText(hop.replyHeaders);
    std::string().swap(hop.replyHeaders);
    if (!taken) return LeaveUnread({Outcome::kSinkEnded});
    std::size_t wanted = sink.HeaderEnd();
    while (wanted > 0 && !hop.readEnded) {
      const std::size_t asked = std::min(wanted, kStepBytes);
      auto received = std::make_shared<std::string>();
      // Once the sink has all it wants, the rest of the body is left
      // unread at once.
      if (!Run([received, asked, all = asked == wanted](HopState& state) {
            ReadInto(state, *received, asked);
            if (all && !state.readEnded) LeaveBodyUnread(state);
          })) {
        return Late();
      }
      if (!received->empty()) wanted = sink.Body(*received);
    }
    if (!hop.readEnded) return LeaveUnread({Outcome::kOk});
    return {Outcome::kOk};
  }

  std::size_t LongestWholeHeaderLine() const override {
    return kCutLineLength;
  }

 private:
  // The state of a hop for `request`.
  std::shared_ptr<HopState> MakeHop(const HopRequest& request) {
    auto hop = std::make_shared<HopState>(mark_);
    hop->verb = request.verb;
    hop->path = request.target.path;
    hop->headers = request.headers;
    hop->body = request.body;
    hop->secure = request.target.secure;
    hop->viaProxy = ProxyServes(session_->handle, request.target);
    hop->proxyCredentials = settings_.proxyCredentials;
    hop->flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                 INTERNET_FLAG_NO_AUTO_REDIRECT |
                 (request.target.secure
                      ? INTERNET_FLAG_SECURE
                      : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    if (!settings_.platformCookies) hop->flags |= INTERNET_FLAG_NO_COOKIES;
    // A request through a proxy asks for keep-alive ("Connection:
    // Keep-Alive"): WinINet under Wine sends the first request in a tunnel
    // in the HTTP version of the proxy's reply to CONNECT, HTTP/1.0 for
    // many proxies, and a server ends an HTTP/1.0 connection after its
    // reply unless asked to keep it; each lookup would then open a tunnel
    // and a TLS session of its own.
    if (hop->viaProxy) hop->flags |= INTERNET_FLAG_KEEP_CONNECTION;
    return hop;
  }

  // Runs `step` on the present hop on the worker; false when it was late,
  // stopped, or the deadline had passed before.
  template <typename Step>
  bool Run(Step step) {
    if (worker_->Run([hop = hop_, step] { step(*hop); }, stop_)) return true;
    hop_->abandoned = true;
    return false;
  }

  HopResult Late() const {
    return {worker_->Stopped() ? Outcome::kStopped : Outcome::kLate};
  }

  // Cuts the connection of the present hop, whose body is left unread, and
  // gives `result`.
  HopResult LeaveUnread(HopResult result) {
    if (!Run([](HopState& state) { LeaveBodyUnread(state); })) return Late();
    return result;
  }

  // Reads the body of a proxy's refusal, for the sink to count; a result
  // when the hop ended meanwhile.
  std::optional<HopResult> DropReply(ReplySink& sink) {
    while (!hop_->readEnded) {
      auto received = std::make_shared<std::string>();
      if (!Run([received](HopState& state) {
            ReadInto(state, *received, kReadChunk);
          })) {
        return Late();
      }
      if (!received->empty() && !sink.Dropped(received->size())) {
        return LeaveUnread({Outcome::kSinkEnded});
      }
    }
    return std::nullopt;
  }

  const Settings settings_;
  const NodePtr session_;
  // The connection of the last Connect(), and its server.
  NodePtr connection_;
  RequestTarget server_;
  const SocketMark mark_;
  std::shared_ptr<HopState> hop_;
  std::stop_token stop_;
  // Declared last: it ends (or lets its late step go on alone) first.
  std::optional<ExchangeWorker> worker_;
};

}  // namespace

std::unique_ptr<Transport> OpenTransport(const Settings& settings) {
  HINTERNET session = nullptr;
  switch (settings.proxy) {
    case Settings::Proxy::kDirect:
      session = internetOpenA(settings.agent.c_str(),
                              INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
      break;
    case Settings::Proxy::kNamed:
      session = internetOpenA(settings.agent.c_str(), INTERNET_OPEN_TYPE_PROXY,
                              settings.proxyList.c_str(), "", 0);
      break;
    case Settings::Proxy::kSystem:
      session = internetOpenA(settings.agent.c_str(),
                              INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                              0);
      break;
  }
  NodePtr node = MakeNode(session, nullptr);
  if (!node) return nullptr;
  return std::make_unique<WinInetTransport>(settings, std::move(node));
}

void AllowConnectionsPerServer(int count) {
  // Process-wide options: set on no handle. Both the HTTP/1.1 and the
  // HTTP/1.0 limits, as WinINet keeps one for each.
  DWORD value = static_cast<DWORD>(count);
  internetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value,
                     sizeof value);
  internetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value,
                     sizeof value);
}

}  // namespace transport
}  // namespace orlecta
