// The transport over libcurl, with WinINet's meanings: the Internet handle
// keeps the agent and the proxy text, the connection keeps host and port,
// and the request runs one whole exchange when it is sent. The reply body is
// then handed out in chunks, and the header text of the final reply is kept
// in the form WinINet gives it.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/text.h"
#include "web/curl_api.h"
#include "web/curl_cookie_limit.h"
#include "web/proxy_list.h"
#include "web/reply_body.h"
#include "web/transport.h"

namespace orlecta {
namespace transport {

class Object {
 public:
  virtual ~Object() = default;
};

namespace {

class Internet : public Object {
 public:
  Internet(std::string_view agent, std::optional<std::string_view> proxy)
      : agent(agent) {
    if (proxy) this->proxy = std::string(*proxy);
  }
  std::string agent;
  std::optional<std::string> proxy;
};

class Connection : public Object {
 public:
  Connection(const Internet& internet, std::string_view host, int32_t port)
      : internet(internet), host(host), port(port) {}
  const Internet& internet;
  std::string host;
  int32_t port;
};

class Request : public Object {
 public:
  Request(const Connection& connection, std::string_view verb,
          std::string_view path, std::string_view version, uint32_t flags)
      : connection(connection), verb(verb), path(path), version(version),
        flags(flags) {}
  const Connection& connection;
  std::string verb;
  std::string path;
  std::string version;
  uint32_t flags;

  // The reply: header text of the latest header block, whether that block
  // is complete, and the body that followed it.
  std::string headers;
  bool headersComplete = false;
  bool replied = false;
  ReplyBody body;
  // The Content-Length of the latest header block, if it had one.
  std::optional<std::size_t> contentLength;
  // The body once joined, for ReadReply(), and how much of it was read.
  std::string joined;
  std::size_t joinedRead = 0;
  // The most body bytes wanted; receiving stops there.
  std::size_t bodyLimit = std::string::npos;

  // What the exchange received: the bytes of every header block, and the
  // body bytes of the hops before the present one and of the present one.
  std::size_t headerBytes = 0;
  std::size_t earlierHopBytes = 0;
  std::size_t hopBytes = 0;
  // Set when the exchange received more than the body limit allows.
  bool overBudget = false;
  // The caller's stop, and whether it ended the exchange.
  std::stop_token stop;
  bool stopped = false;
  // Why the exchange brought no reply.
  WebFailure failure = WebFailure::kNone;
};

// Whether the exchange has received more than its body limit allows: the
// body kept, and kReplyHeadroom more for header blocks, the bodies of
// redirects and what came behind the limit. Without a limit, anything goes.
bool OverBudget(const Request& request) {
  if (request.bodyLimit == std::string::npos) return false;
  const std::size_t received =
      request.headerBytes + request.earlierHopBytes + request.hopBytes;
  return received > request.body.size() &&
         received - request.body.size() > kReplyHeadroom;
}

struct EasyCloser {
  void operator()(CURL* easy) const { curl::easyCleanup(easy); }
};

struct ListCloser {
  void operator()(curl_slist* list) const { curl::slistFreeAll(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCloser>;

bool Append(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl::slistAppend(list.get(), line.c_str());
  if (longer == nullptr) return false;
  list.release();
  list.reset(longer);
  return true;
}

// Whether a line of `headers` is the header `name`, as curl itself looks for
// a caller's header before adding its own.
bool HasHeader(std::string_view headers, std::string_view name) {
  std::size_t at = 0;
  while (at <= headers.size()) {
    std::size_t end = headers.find("\r\n", at);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(at, end - at);
    if (StartsWithIgnoringAsciiCase(line, name) && line.size() > name.size() &&
        (line[name.size()] == ':' || line[name.size()] == ';')) {
      return true;
    }
    at = end + 2;
  }
  return false;
}

// The caller's header lines as they are, and nothing of curl's own beyond
// what WinINet sends too.
bool BuildHeaderList(std::string_view headers, bool sendsBody, bool isHead,
                     bool isPost, HeaderList& list) {
  std::size_t at = 0;
  while (at < headers.size()) {
    std::size_t end = headers.find("\r\n", at);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(at, end - at);
    // A POST's form type is the one curl sends by itself, and curl leaves
    // its own out once a redirect turns the POST into a GET, which it
    // cannot do for a line of the caller's.
    const bool curlsOwn =
        isPost && StartsWithIgnoringAsciiCase(line, "Content-Type:") &&
        TextTrim(line.substr(13)) == "application/x-www-form-urlencoded";
    if (end > at && !curlsOwn && !Append(list, std::string(line))) {
      return false;
    }
    at = end + 2;
  }
  // An empty value takes one of curl's own headers away.
  if (!HasHeader(headers, "Accept") && !Append(list, "Accept:")) return false;
  if (!HasHeader(headers, "Expect") && !Append(list, "Expect:")) return false;
  // WinINet states the length of every request but a GET.
  if (isHead && !HasHeader(headers, "Content-Length") &&
      !Append(list, "Content-Length: 0")) {
    return false;
  }
  if (sendsBody && !HasHeader(headers, "Content-Type") &&
      !Append(list, "Content-Type:")) {
    return false;
  }
  return true;
}

// One reply header line in WinINet's form: the name as sent, then ": " and
// the value without the white space around it.
void AppendHeaderLine(std::string& headers, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.substr(0, 5) == "HTTP/") {
    headers.append(line);
  } else {
    std::string_view value = line.substr(colon + 1);
    const std::size_t first = value.find_first_not_of(" \t");
    value = first == std::string_view::npos
                ? std::string_view()
                : value.substr(first, value.find_last_not_of(" \t") - first + 1);
    headers.append(line.substr(0, colon));
    headers.append(": ");
    headers.append(value);
  }
  headers.append("\r\n");
}

// The value of a Content-Length line, if `line` is one with digits only.
std::optional<std::size_t> ContentLengthOf(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (!StartsWithIgnoringAsciiCase(line, kName)) return std::nullopt;
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  std::size_t length = 0;
  const auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() ||
      end != value.data() + value.size()) {
    return std::nullopt;
  }
  return length;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Request& request = *static_cast<Request*>(user);
  request.headerBytes += size * count;
  if (OverBudget(request)) {
    request.overBudget = true;
    return 0;
  }
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  const bool statusLine = line.substr(0, 5) == "HTTP/";
  if (statusLine && (request.headersComplete || request.headers.empty())) {
    // A new reply: an interim one or a redirect came before it.
    request.headers.clear();
    request.body.Clear();
    request.contentLength.reset();
    request.headersComplete = false;
    request.replied = true;
  } else if (request.headersComplete || !request.replied) {
    return size * count;  // trailers after the body
  }
  AppendHeaderLine(request.headers, line);
  if (std::optional<std::size_t> length = ContentLengthOf(line)) {
    request.contentLength = length;
  }
  if (line.empty()) {
    request.headersComplete = true;
    // A body of known length gets its room at once, as much of it as the
    // limit keeps: it then grows without being copied.
    if (request.contentLength) {
      request.body.Expect(std::min(*request.contentLength,
                                   request.bodyLimit == std::string::npos
                                       ? ReplyBody::kLargestBlock
                                       : request.bodyLimit));
    }
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Request& request = *static_cast<Request*>(user);
  const std::size_t wanted = request.bodyLimit - request.body.size();
  request.body.Append(std::string_view(data, std::min(size * count, wanted)));
  // Taking less than was given makes curl end the transfer: the rest of the
  // body is not wanted.
  return request.body.size() < request.bodyLimit ? size * count : 0;
}

// Counts the body bytes of every hop, those of followed redirects included,
// which curl reads and drops without handing them to OnBody(). Each hop
// counts from zero again.
int OnProgress(void* user, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
               curl_off_t /*uploadTotal*/, curl_off_t /*uploaded*/) {
  Request& request = *static_cast<Request*>(user);
  // libcurl calls this at least once a second, while it connects too.
  if (request.stop.stop_requested()) {
    request.stopped = true;
    return 1;  // ends the transfer
  }
  const auto now = static_cast<std::size_t>(std::max<curl_off_t>(downloaded, 0));
  if (now < request.hopBytes) request.earlierHopBytes += request.hopBytes;
  request.hopBytes = now;
  if (OverBudget(request)) {
    request.overBudget = true;
    return 1;  // ends the transfer
  }
  return 0;
}

std::string UrlOf(const Request& request) {
  const bool secure = (request.flags & kFlagSecure) != 0;
  std::string url = secure ? "https://" : "http://";
  url += request.connection.host;
  url += ':';
  url += std::to_string(request.connection.port);
  if (request.path.empty() || request.path.front() != '/') url += '/';
  url += request.path;
  return url;
}

// Sets every option of one exchange; false when curl refuses one.
bool Configure(CURL* easy, Request& request, const HeaderList& headers,
               const std::string& url, const std::string& proxy,
               const void* body, std::size_t bodySize) {
  const bool secure = (request.flags & kFlagSecure) != 0;
  const auto set = [easy](CURLoption option, auto value) {
    return curl::easySetopt(easy, option, value) == CURLE_OK;
  };
  bool ok = set(CURLOPT_URL, url.c_str()) &&
            set(CURLOPT_PATH_AS_IS, 1L) &&
            set(CURLOPT_PROTOCOLS_STR, "http,https") &&
            set(CURLOPT_SHARE, curl::SharedState()) &&
            set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_USERAGENT, request.connection.internet.agent.c_str()) &&
            set(CURLOPT_HTTPHEADER, headers.get()) &&
            set(CURLOPT_HTTP_VERSION, request.version == "HTTP/1.0"
                                          ? long{CURL_HTTP_VERSION_1_0}
                                          : long{CURL_HTTP_VERSION_1_1}) &&
            // An empty proxy also keeps curl from reading one from the
            // environment, as WinINet does not.
            set(CURLOPT_PROXY, proxy.c_str()) &&
            set(CURLOPT_NOPROXY, "") &&
            set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            set(CURLOPT_HEADERFUNCTION, &OnHeader) &&
            set(CURLOPT_HEADERDATA, static_cast<void*>(&request)) &&
            set(CURLOPT_WRITEFUNCTION, &OnBody) &&
            set(CURLOPT_WRITEDATA, static_cast<void*>(&request)) &&
            set(CURLOPT_NOPROGRESS, 0L) &&
            set(CURLOPT_XFERINFOFUNCTION, &OnProgress) &&
            set(CURLOPT_XFERINFODATA, static_cast<void*>(&request)) &&
            // WinINet's documented limits: a connection within 60 s, and no
            // stretch of 30 s without a byte moving either way; and the whole
            // exchange, redirects included, within the deadline.
            set(CURLOPT_CONNECTTIMEOUT_MS, long{kConnectTimeoutMs}) &&
            set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
            set(CURLOPT_LOW_SPEED_TIME, long{kReceiveTimeoutMs / 1000}) &&
            set(CURLOPT_TIMEOUT_MS, long{kExchangeDeadlineMs});
  if (!ok) return false;

#ifdef ORLECTA_FRESH_CONNECTION_PER_REQUEST
  // For the latency benchmark only (bench/): every request opens a new
  // connection and closes it after the reply, with no TLS session to resume,
  // so that each one pays a whole TCP and TLS handshake.
  ok = set(CURLOPT_FRESH_CONNECT, 1L) && set(CURLOPT_FORBID_REUSE, 1L) &&
       set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (!ok) return false;
#endif

  // Redirects: followed unless the request says not to; a plain HTTP URL may
  // lead to HTTPS, an HTTPS URL never to plain HTTP.
  if ((request.flags & kFlagNoAutoRedirect) == 0) {
    ok = set(CURLOPT_FOLLOWLOCATION, 1L) &&
         set(CURLOPT_MAXREDIRS, long{kMaxRedirects}) &&
         set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!ok) return false;
  }

  // The cookie store of the process takes part unless the caller brings
  // cookies of its own: a thread's kept handle has it on from its start
  // (curl_easy_reset leaves it on), and a request with cookies of its own
  // gets a fresh handle without it.

  // The verb, and the body for every verb that sends one.
  if (request.verb == "GET") return set(CURLOPT_HTTPGET, 1L);
  // A HEAD goes out without a body: curl cannot send one and still read a
  // reply that has none.
  if (request.verb == "HEAD") return set(CURLOPT_NOBODY, 1L);
  const char* bytes = body != nullptr ? static_cast<const char*>(body) : "";
  ok = set(CURLOPT_POST, 1L) &&
       set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize)) &&
       set(CURLOPT_POSTFIELDS, bytes);
  if (ok && request.verb != "POST") {
    ok = set(CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  }
  return ok;
}

// Whether the header text `headers` is that of a redirect (3xx).
bool IsRedirectStatus(std::string_view headers) {
  const std::size_t space = headers.find(' ');
  return headers.substr(0, 5) == "HTTP/" && space != std::string_view::npos &&
         headers.size() > space + 3 && headers[space + 1] == '3';
}

// The kind of failure a curl result code names.
WebFailure FailureOfCode(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return WebFailure::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return WebFailure::kTls;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return WebFailure::kRedirect;
    default:
      return WebFailure::kConnect;
  }
}

}  // namespace

void CloseObject(Object* object) { std::unique_ptr<Object> closing(object); }

WebFailure FailureOf(const Handle& handle) {
  const auto* request = dynamic_cast<const Request*>(handle.get());
  return request != nullptr ? request->failure : WebFailure::kNone;
}

void AllowConnectionsPerServer(int) {
  // libcurl sets no limit of its own on connections to one server.
}

Handle OpenInternet(std::string_view agent,
                    std::optional<std::string_view> proxy) {
  return Handle(std::make_unique<Internet>(agent, proxy).release());
}

Handle Connect(const Handle& internet, std::string_view host, int32_t port) {
  const auto* session = dynamic_cast<const Internet*>(internet.get());
  // InternetConnectA refuses a connection without a server name.
  if (session == nullptr || host.empty()) return Handle();
  return Handle(std::make_unique<Connection>(*session, host, port).release());
}

Handle OpenRequest(const Handle& connection, std::string_view verb,
                   std::string_view path, std::string_view version,
                   uint32_t flags) {
  const auto* server = dynamic_cast<const Connection*>(connection.get());
  if (server == nullptr) return Handle();
  return Handle(
      std::make_unique<Request>(*server, verb, path, version, flags).release());
}

void LimitReplyBody(const Handle& handle, std::size_t size) {
  if (auto* request = dynamic_cast<Request*>(handle.get())) {
    request->bodyLimit = size;
  }
}

void WatchStop(const Handle& handle, std::stop_token stop) {
  if (auto* request = dynamic_cast<Request*>(handle.get())) {
    request->stop = std::move(stop);
  }
}

bool SendRequest(const Handle& handle, std::string_view headers,
                 const void* body, std::size_t bodySize) {
  auto* request = dynamic_cast<Request*>(handle.get());
  if (request == nullptr) return false;
  if (request->stop.stop_requested()) {
    request->failure = WebFailure::kCancelled;
    return false;
  }

  const bool secure = (request->flags & kFlagSecure) != 0;
  std::string proxy;
  if (request->connection.internet.proxy) {
    if (std::optional<std::string> server = ProxyServerFor(
            *request->connection.internet.proxy, secure ? "https" : "http")) {
      proxy = "http://" + *server;
    }
  }

  // The thread's own handle, so that its connection stays open for the
  // thread's next request. A request that keeps the cookie store out gets a handle of its own: a
  // handle that once took part in the store keeps sending from it.
  std::unique_ptr<CURL, EasyCloser> ownHandle;
  CURL* easy = nullptr;
  if ((request->flags & kFlagNoCookies) != 0) {
    if (curl::SharedState() == nullptr) return false;
    ownHandle.reset(curl::easyInit());
    easy = ownHandle.get();
  } else {
    // Reset after its last request (below), with its options at their
    // defaults again.
    easy = curl::ThreadEasy();
  }
  if (easy == nullptr) return false;
  HeaderList list;
  const bool sendsBody = request->verb != "GET" && request->verb != "HEAD";
  if (!BuildHeaderList(headers, sendsBody, request->verb == "HEAD",
                       request->verb == "POST", list)) {
    return false;
  }
  const std::string url = UrlOf(*request);
  if (!Configure(easy, *request, list, url, proxy, body, bodySize)) {
    return false;
  }

  const auto start = std::chrono::steady_clock::now();
  const CURLcode result = curl::easyPerform(easy);
  const bool pastDeadline =
      std::chrono::steady_clock::now() - start >=
      std::chrono::milliseconds(kExchangeDeadlineMs);
  if ((request->flags & kFlagNoCookies) == 0) {
    curl::LimitSharedCookies();
  }
  // The handle keeps its connection, and nothing that points into this
  // request (its header list, its callbacks' data).
  curl::ReleaseRequest(easy);
  // What arrived before a failure (a reply cut off in the middle) stays
  // readable, as WinINet hands out what it has before its read fails; but
  // an exchange that received more than its limit allows, or ran past its
  // deadline, leaves no reply.
  // A redirect that was being followed when the next hop failed (no
  // connection, a refused certificate, a time limit) is no reply either;
  // one that was not followed (a loop, HTTPS to HTTP) stands.
  const bool hopFailed =
      result != CURLE_OK && result != CURLE_TOO_MANY_REDIRECTS &&
      result != CURLE_UNSUPPORTED_PROTOCOL && request->headersComplete &&
      (request->flags & kFlagNoAutoRedirect) == 0 &&
      IsRedirectStatus(request->headers);
  const bool noReply =
      request->overBudget || request->stopped || hopFailed ||
      (result == CURLE_OPERATION_TIMEDOUT && pastDeadline);
  if (!request->headersComplete || noReply) {
    request->failure = request->stopped      ? WebFailure::kCancelled
                       : request->overBudget ? WebFailure::kTooLarge
                                             : FailureOfCode(result);
    request->headers.clear();
    request->body.Clear();
    request->replied = false;
  }
  return result == CURLE_OK;
}

std::size_t ReadReply(const Handle& handle, char* buffer, std::size_t size) {
  auto* request = dynamic_cast<Request*>(handle.get());
  if (request == nullptr) return 0;
  if (request->body.size() != 0) {
    request->joined = request->body.Take();
    request->joinedRead = 0;
  }
  const std::size_t count =
      std::min(size, request->joined.size() - request->joinedRead);
  request->joined.copy(buffer, count, request->joinedRead);
  request->joinedRead += count;
  if (request->joinedRead == request->joined.size()) {
    std::string().swap(request->joined);
    request->joinedRead = 0;
  }
  return count;
}

// The body moves out of the request as it is: nothing is copied.
Text ReadWholeReply(const Handle& handle, std::size_t limit) {
  auto* request = dynamic_cast<Request*>(handle.get());
  if (request == nullptr) return Text();
  Text received = request->body.size() != 0 ? request->body.Take()
                  : request->joinedRead == 0
                      ? std::move(request->joined)
                      : request->joined.substr(request->joinedRead);
  std::string().swap(request->joined);
  request->joinedRead = 0;
  if (received.size() > limit) received.resize(limit);
  return received;
}

std::optional<Text> RawReplyHeaders(const Handle& handle) {
  const auto* request = dynamic_cast<const Request*>(handle.get());
  if (request == nullptr || !request->replied) return std::nullopt;
  return request->headers;
}

}  // namespace transport
}  // namespace orlecta
