// The transport over WinINet. Every WinINet function is bound by name the
// first time it is called.
//
// Redirects are followed here, one hop at a time, rather than by WinINet:
// WinINet as Wine provides it follows a redirect loop without end and follows
// HTTPS to plain HTTP. Here a chain ends after 30 hops and HTTPS is never
// redirected to HTTP (what Windows documents as
// ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR); either way the last redirect reply
// stands, without its body.

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/bind.h"
#include "web/transport.h"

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
BoundFunction<decltype(&::InternetCombineUrlA)> internetCombineUrlA(
    "wininet.dll", "InternetCombineUrlA");
BoundFunction<decltype(&::InternetCrackUrlA)> internetCrackUrlA(
    "wininet.dll", "InternetCrackUrlA");
BoundFunction<decltype(&::InternetCloseHandle)> internetCloseHandle(
    "wininet.dll", "InternetCloseHandle");

// The size WinINet is first asked to fill with a header's text; most replies
// fit.
constexpr DWORD kHeaderBufferSize = 5000;

}  // namespace

// What a Handle holds: one WinINet handle, closed with the object.
class Object {
 public:
  explicit Object(HINTERNET handle) : handle(handle) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() {
    if (handle != nullptr) internetCloseHandle(handle);
  }
  HINTERNET handle;
};

namespace {

// A connection remembers its session and server, so that a redirect to
// another server can open a connection of its own in the same session.
class Connection : public Object {
 public:
  Connection(HINTERNET handle, HINTERNET internet, std::string host,
             INTERNET_PORT port)
      : Object(handle), internet(internet), host(std::move(host)),
        port(port) {}
  HINTERNET internet;
  std::string host;
  INTERNET_PORT port;
};

// A request, and when it was redirected, the latest hop: its request and,
// when that went to another server, its connection. Reads and header
// queries go to the latest hop.
class Request : public Object {
 public:
  Request(HINTERNET handle, const Connection& connection, std::string verb,
          std::string version, uint32_t flags)
      : Object(handle), connection(connection), verb(std::move(verb)),
        version(std::move(version)), flags(flags) {}
  ~Request() override {
    // Newest first: the hop's request, then its connection, then this one.
    hopRequest.reset();
    hopConnection.reset();
  }

  HINTERNET Current() const {
    return hopRequest ? hopRequest->handle : handle;
  }
  const Connection& CurrentConnection() const {
    return hopConnection ? *hopConnection : connection;
  }

  const Connection& connection;
  std::string verb;
  std::string version;
  uint32_t flags;  // as the caller gave them
  std::unique_ptr<Connection> hopConnection;
  std::unique_ptr<Object> hopRequest;
  // A redirect that was not followed: its reply stands, without its body.
  bool bodyWithheld = false;
};

HINTERNET Raw(const Handle& handle) {
  return handle ? handle.get()->handle : nullptr;
}

Request& AsRequest(const Handle& handle) {
  return static_cast<Request&>(*handle.get());
}

template <typename T, typename... Args>
Handle Adopt(HINTERNET raw, Args&&... args) {
  if (raw == nullptr) return Handle();
  return Handle(std::make_unique<T>(raw, std::forward<Args>(args)...).release());
}

void SetTimeout(HINTERNET request, DWORD option, DWORD milliseconds) {
  internetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
}

// HttpOpenRequestA with the time limits set. WinINet itself never follows a
// redirect: SendRequest does.
HINTERNET OpenRawRequest(HINTERNET connection, const std::string& verb,
                         const std::string& path, const std::string& version,
                         uint32_t flags) {
  HINTERNET request = httpOpenRequestA(
      connection, verb.c_str(), path.c_str(), version.c_str(), nullptr,
      nullptr, flags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  if (request != nullptr) {
    // Windows applies these limits by default; Wine waits for ever unless
    // they are set, and only honours them on the request handle.
    SetTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, kSendTimeoutMs);
    SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, kReceiveTimeoutMs);
  }
  return request;
}

bool SendRaw(HINTERNET request, std::string_view headers, const void* body,
             std::size_t bodySize) {
  return httpSendRequestA(request, headers.data(),
                          static_cast<DWORD>(headers.size()),
                          const_cast<void*>(body),
                          static_cast<DWORD>(bodySize)) != FALSE;
}

// Calls `fill(buffer, &length)`, which writes text and its length or fails;
// when it fails with ERROR_INSUFFICIENT_BUFFER and names a larger length, it
// is called again with a buffer that large. Nothing on any other failure.
template <typename Fill>
std::optional<std::string> FillGrowing(DWORD size, Fill fill) {
  std::string buffer(size, '\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (fill(buffer.data(), &length)) {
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

// HttpQueryInfoA for one header's text (`info` names it), however long.
std::optional<std::string> QueryText(HINTERNET request, DWORD info) {
  return FillGrowing(kHeaderBufferSize, [&](char* buffer, DWORD* length) {
    return httpQueryInfoA(request, info, buffer, length, nullptr) != FALSE;
  });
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

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// The full URL a request handle was sent to.
std::optional<std::string> RequestUrl(HINTERNET request) {
  std::string buffer(INTERNET_MAX_URL_LENGTH + 1, '\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  if (!internetQueryOptionA(request, INTERNET_OPTION_URL, buffer.data(),
                            &length)) {
    return std::nullopt;
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// `location` (absolute or relative) resolved against `base`.
std::optional<std::string> CombineUrl(const std::string& base,
                                      const std::string& location) {
  return FillGrowing(INTERNET_MAX_URL_LENGTH + 1,
                     [&](char* buffer, DWORD* length) {
                       return internetCombineUrlA(base.c_str(),
                                                  location.c_str(), buffer,
                                                  length, 0) != FALSE;
                     });
}

// Where a redirect leads: scheme, server and the path with its query.
struct Target {
  bool secure = false;
  std::string host;
  INTERNET_PORT port = 0;
  std::string path;
};

// The parts of an http or https URL; nothing for any other scheme.
std::optional<Target> CrackTarget(const std::string& url) {
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!internetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0,
                         &parts)) {
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP &&
      parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  if (parts.lpszUrlPath != nullptr) {
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  }
  if (parts.lpszExtraInfo != nullptr) {
    // The query goes to the server; a fragment never does.
    const std::string extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    target.path += extra.substr(0, extra.find('#'));
  }
  if (target.path.empty()) target.path.push_back('/');
  return target;
}

// Host names are compared without regard to letter case.
bool SameServer(const Connection& connection, const Target& target) {
  return connection.port == target.port &&
         TextLower(connection.host) == TextLower(target.host);
}

// The verb of the next hop: a 303 turns every verb but HEAD into GET, and a
// 301 or 302 turns POST into GET, as browsers do; 307 and 308 keep it.
std::string NextVerb(DWORD status, const std::string& verb) {
  if (status == 303 && verb != "HEAD") return "GET";
  if ((status == 301 || status == 302) && verb == "POST") return "GET";
  return verb;
}

// Follows the redirects that answered `request`, each hop with the caller's
// header lines; the body goes along while the verb stays.
void FollowRedirects(Request& request, std::string_view headers,
                     const void* body, std::size_t bodySize) {
  std::string verb = request.verb;
  for (int hops = 0;; ++hops) {
    const HINTERNET current = request.Current();
    const DWORD status = StatusCode(current);
    if (!IsRedirect(status)) return;
    const std::optional<std::string> location =
        QueryText(current, HTTP_QUERY_LOCATION);
    if (!location || location->empty()) return;  // nowhere to go: it stands

    const std::optional<std::string> from = RequestUrl(current);
    std::optional<Target> target;
    if (from) {
      if (const std::optional<std::string> to = CombineUrl(*from, *location)) {
        target = CrackTarget(*to);
      }
    }
    const bool currentSecure =
        from.has_value() && from->compare(0, 8, "https://") == 0;
    if (!target || hops == kMaxRedirects ||
        (currentSecure && !target->secure)) {
      request.bodyWithheld = true;
      return;
    }

    const std::string nextVerb = NextVerb(status, verb);
    if (nextVerb != verb) {
      body = nullptr;
      bodySize = 0;
    }
    verb = nextVerb;

    std::unique_ptr<Connection> nextConnection;
    if (!SameServer(request.CurrentConnection(), *target)) {
      const HINTERNET raw = internetConnectA(
          request.connection.internet, target->host.c_str(), target->port,
          nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
      if (raw == nullptr) {
        request.bodyWithheld = true;
        return;
      }
      nextConnection = std::make_unique<Connection>(
          raw, request.connection.internet, target->host, target->port);
    }
    const Connection& via =
        nextConnection ? *nextConnection : request.CurrentConnection();
    const uint32_t flags =
        (request.flags & ~kFlagSecure) | (target->secure ? kFlagSecure : 0);
    const HINTERNET raw =
        OpenRawRequest(via.handle, verb, target->path, request.version, flags);
    if (raw == nullptr) {
      request.bodyWithheld = true;
      return;
    }
    auto next = std::make_unique<Object>(raw);
    // The new hop replaces the old one: its request closes first, then its
    // connection when the new hop has one of its own.
    request.hopRequest = std::move(next);
    if (nextConnection) request.hopConnection = std::move(nextConnection);
    if (!SendRaw(request.Current(), headers, body, bodySize)) return;
  }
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
    return Adopt<Object>(internetOpenA(agentText.c_str(),
                                       INTERNET_OPEN_TYPE_DIRECT, nullptr,
                                       nullptr, 0));
  }
  const std::string proxyText(*proxy);
  return Adopt<Object>(internetOpenA(agentText.c_str(),
                                     INTERNET_OPEN_TYPE_PROXY,
                                     proxyText.c_str(), "", 0));
}

Handle Connect(const Handle& internet, std::string_view host, int32_t port) {
  std::string hostText(host);
  const HINTERNET raw = internetConnectA(
      Raw(internet), hostText.c_str(), static_cast<INTERNET_PORT>(port),
      nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  return Adopt<Connection>(raw, Raw(internet), std::move(hostText),
                           static_cast<INTERNET_PORT>(port));
}

Handle OpenRequest(const Handle& connection, std::string_view verb,
                   std::string_view path, std::string_view version,
                   uint32_t flags) {
  std::string verbText(verb), versionText(version);
  const HINTERNET raw = OpenRawRequest(Raw(connection), verbText,
                                       std::string(path), versionText, flags);
  return Adopt<Request>(raw,
                        static_cast<const Connection&>(*connection.get()),
                        std::move(verbText), std::move(versionText), flags);
}

void LimitReplyBody(const Handle&, std::size_t) {
  // The body is only received as it is read, and the caller stops reading.
}

bool SendRequest(const Handle& request, std::string_view headers,
                 const void* body, std::size_t bodySize) {
  Request& sent = AsRequest(request);
  if (!SendRaw(sent.handle, headers, body, bodySize)) return false;
  if ((sent.flags & kFlagNoAutoRedirect) == 0) {
    FollowRedirects(sent, headers, body, bodySize);
  }
  return true;
}

std::size_t ReadReply(const Handle& request, char* buffer, std::size_t size) {
  const Request& reading = AsRequest(request);
  if (reading.bodyWithheld) return 0;
  DWORD count = 0;
  if (!internetReadFile(reading.Current(), buffer, static_cast<DWORD>(size),
                        &count)) {
    return 0;
  }
  return count;
}

Text ReadWholeReply(const Handle& request, std::size_t limit) {
  Text received;
  char buffer[1024];
  while (received.size() < limit) {
    const std::size_t count = ReadReply(request, buffer, sizeof buffer);
    if (count == 0) break;
    received.append(buffer, std::min(count, limit - received.size()));
  }
  return received;
}

std::optional<Text> RawReplyHeaders(const Handle& request) {
  std::optional<std::string> headers =
      QueryText(AsRequest(request).Current(), HTTP_QUERY_RAW_HEADERS_CRLF);
  // Wine answers a request that never got a reply with a lone CRLF.
  if (!headers || headers->compare(0, 5, "HTTP/") != 0) return std::nullopt;
  return headers;
}

}  // namespace transport
}  // namespace orlecta
