// The transport over libcurl, with WinINet's meanings: the Internet handle
// keeps the agent and the proxy text, the connection keeps host and port,
// and the request runs one whole exchange when it is sent. The reply body is
// then handed out in chunks, and the header text of the final reply is kept
// in the form WinINet gives it.
//
// libcurl never follows a redirect here. Each hop of an exchange is one
// transfer on the thread's kept handle (so the hops to one server share its
// connection); when a hop's header block has arrived, the redirect policy
// (web/redirect.h) says what follows, and the transfer keeps the body, reads
// and drops it before the next hop, or ends there.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "text/text.h"
#include "web/curl_api.h"
#include "web/curl_cookie_limit.h"
#include "web/headers.h"
#include "web/proxy_environment.h"
#include "web/proxy_list.h"
#include "web/proxy_url.h"
#include "web/redirect.h"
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
  Internet(std::string_view agent, std::optional<std::string_view> proxy,
           bool preconfigured)
      : agent(agent), preconfigured(preconfigured) {
    if (proxy) this->proxy = std::string(*proxy);
  }
  std::string agent;
  std::optional<std::string> proxy;
  // The proxy of each hop comes from the environment.
  bool preconfigured;
};

// The proxy of one hop, as curl takes it.
struct HopProxy {
  std::string url;  // "http://host:port"; empty: direct
  bool hasCredentials = false;
  std::string user;
  std::string password;
  // The environment names a proxy that is no HTTP proxy's address: the hop
  // fails rather than going direct behind the user's back.
  bool unusable = false;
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

  // The reply of the present hop: header text of the latest header block,
  // whether that block is complete, and the body that followed it.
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

  // The redirect policy of the exchange while it is sent, and what it said
  // of the present hop's reply once its header block came.
  RedirectChain* chain = nullptr;
  RedirectAction action = RedirectAction::kDeliver;

  // Every byte of header blocks and bodies the exchange received, each hop's.
  std::size_t received = 0;
  // Set when the exchange received more than its limits allow.
  bool overBudget = false;
  // The caller's stop, and whether it ended the exchange.
  std::stop_token stop;
  bool stopped = false;
  // Why the exchange brought no reply.
  WebFailure failure = WebFailure::kNone;
  // The user name and password for the proxy the caller named.
  std::optional<std::pair<std::string, std::string>> proxyCredentials;

  // Forgets the reply of the hop before, for the next one.
  void StartHop() {
    headers.clear();
    headersComplete = false;
    replied = false;
    body.Clear();
    contentLength.reset();
    action = RedirectAction::kDeliver;
  }
};

// Whether the exchange has received more than its body limit allows: the
// body kept, and kReplyHeadroom more for header blocks, the bodies of
// redirects and what came behind the limit. Without a limit, anything goes.
bool OverBudget(const Request& request) {
  if (request.bodyLimit == std::string::npos) return false;
  return request.received > request.body.size() &&
         request.received - request.body.size() > kReplyHeadroom;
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

// The hop's header lines as they are, and nothing of curl's own beyond what
// WinINet sends too. curl adds a header of its own only where the list has
// no line of that name.
bool BuildHeaderList(const Hop& hop, HeaderList& list) {
  for (const std::string_view line : HeaderLines(hop.headers)) {
    if (!Append(list, std::string(line))) return false;
  }
  const auto lacks = [&hop](std::string_view name) {
    return !FindHeader(hop.headers, name).has_value();
  };
  // An empty value takes one of curl's own headers away.
  if (lacks("Accept") && !Append(list, "Accept:")) return false;
  if (lacks("Expect") && !Append(list, "Expect:")) return false;
  // WinINet states the length of every request but a GET.
  if (hop.verb == "HEAD" && lacks("Content-Length") &&
      !Append(list, "Content-Length: 0")) {
    return false;
  }
  const bool sendsBody = hop.verb != "GET" && hop.verb != "HEAD";
  if (sendsBody && lacks("Content-Type") && !Append(list, "Content-Type:")) {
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
    headers.append(line.substr(0, colon));
    headers.append(": ");
    headers.append(TrimHeaderSpace(line.substr(colon + 1)));
  }
  headers.append("\r\n");
}

// The value of a Content-Length line, if `line` is one with digits only.
std::optional<std::size_t> ContentLengthOf(std::string_view line) {
  if (!IsHeader(line, "Content-Length")) return std::nullopt;
  const std::string_view value = TrimHeaderSpace(line.substr(line.find(':') + 1));
  std::size_t length = 0;
  const auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() ||
      end != value.data() + value.size()) {
    return std::nullopt;
  }
  return length;
}

// What the policy reads of the reply whose header text is `headers`.
ReplyHead HeadOf(std::string_view headers) {
  ReplyHead head;
  head.status = ReplyStatus(headers);
  if (const std::optional<std::string_view> location =
          FindHeader(AfterStatusLine(headers), "Location")) {
    head.location = Text(*location);
  }
  return head;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Request& request = *static_cast<Request*>(user);
  request.received += size * count;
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
    // A new reply: an interim one came before it.
    request.StartHop();
    request.replied = true;
  } else if (request.headersComplete || !request.replied) {
    return size * count;  // trailers after the body
  }
  AppendHeaderLine(request.headers, line);
  if (std::optional<std::size_t> length = ContentLengthOf(line)) {
    request.contentLength = length;
  }
  if (!line.empty()) return size * count;

  request.headersComplete = true;
  const ReplyHead head = HeadOf(request.headers);
  // An interim reply (1xx) is followed by the one that counts.
  if (head.status < 200) return size * count;
  request.action = request.chain->Next(head);
  switch (request.action) {
    case RedirectAction::kWithhold:
    case RedirectAction::kRefuse:
      return 0;  // its body is not read: the transfer ends here
    case RedirectAction::kFollow:
      return size * count;
    case RedirectAction::kDeliver:
      break;
  }
  // A body of known length gets its room at once, as much of it as the
  // limit keeps: it then grows without being copied.
  if (request.contentLength) {
    request.body.Expect(std::min(*request.contentLength,
                                 request.bodyLimit == std::string::npos
                                     ? ReplyBody::kLargestBlock
                                     : request.bodyLimit));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Request& request = *static_cast<Request*>(user);
  request.received += size * count;
  if (request.action == RedirectAction::kFollow) {
    // A redirect's body is read to free the connection for the next hop,
    // and dropped.
    if (!request.chain->TakeRedirectBody(size * count) ||
        OverBudget(request)) {
      request.overBudget = true;
      return 0;
    }
    return size * count;
  }
  const std::size_t wanted = request.bodyLimit - request.body.size();
  request.body.Append(std::string_view(data, std::min(size * count, wanted)));
  // Taking less than was given makes curl end the transfer: the rest of the
  // body is not wanted.
  return request.body.size() < request.bodyLimit ? size * count : 0;
}

int OnProgress(void* user, curl_off_t /*downloadTotal*/,
               curl_off_t /*downloaded*/, curl_off_t /*uploadTotal*/,
               curl_off_t /*uploaded*/) {
  Request& request = *static_cast<Request*>(user);
  // libcurl calls this at least once a second, while it connects too.
  if (request.stop.stop_requested()) {
    request.stopped = true;
    return 1;  // ends the transfer
  }
  return 0;
}

// Where the request first goes.
RequestTarget FirstTarget(const Request& request) {
  return {(request.flags & kFlagSecure) != 0, request.connection.host,
          request.connection.port, request.path};
}

std::string UrlOf(const RequestTarget& target) {
  std::string url = target.secure ? "https://" : "http://";
  url += target.host;
  url += ':';
  url += std::to_string(target.port);
  if (target.path.empty() || target.path.front() != '/') url += '/';
  url += target.path;
  return url;
}

// The port of a proxy written in a variable without one, as curl takes it.
constexpr int kEnvironmentProxyPort = 1080;

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The proxy for a hop to `target`: the one the caller named, or the one
// the environment names for the target's host.
HopProxy ProxyFor(const Request& request, const RequestTarget& target) {
  HopProxy proxy;
  const Internet& internet = request.connection.internet;
  if (internet.preconfigured) {
    const std::optional<std::string> value = ProxyFromEnvironment(
        &EnvironmentVariable, target.secure, target.host);
    if (!value) return proxy;
    const std::optional<ProxyAddress> address =
        ParseProxyUrl(*value, kEnvironmentProxyPort);
    if (!address) {
      proxy.unusable = true;
      return proxy;
    }
    proxy.url = "http://" + address->Server();
    proxy.hasCredentials = address->hasCredentials;
    proxy.user = address->user;
    proxy.password = address->password;
    return proxy;
  }
  if (!internet.proxy) return proxy;
  const std::optional<std::string> server =
      ProxyServerFor(*internet.proxy, target.secure ? "https" : "http");
  if (!server) return proxy;
  proxy.url = "http://" + *server;
  if (request.proxyCredentials) {
    proxy.hasCredentials = true;
    proxy.user = request.proxyCredentials->first;
    proxy.password = request.proxyCredentials->second;
  }
  return proxy;
}

// Sets every option of one hop, which may take `timeLeft` at most; false
// when curl refuses one.
bool Configure(CURL* easy, Request& request, const Hop& hop,
               const HeaderList& headers, const std::string& url,
               const HopProxy& proxy, const void* body,
               std::size_t bodySize, std::chrono::milliseconds timeLeft) {
  const auto set = [easy](CURLoption option, auto value) {
    return curl::easySetopt(easy, option, value) == CURLE_OK;
  };
  bool ok = set(CURLOPT_URL, url.c_str()) &&
            set(CURLOPT_PATH_AS_IS, 1L) &&
            set(CURLOPT_PROTOCOLS_STR, "http,https") &&
            // Redirects are the policy's (web/redirect.h): curl hands every
            // reply over as it is.
            set(CURLOPT_FOLLOWLOCATION, 0L) &&
            set(CURLOPT_SHARE, curl::SharedState()) &&
            set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_USERAGENT, request.connection.internet.agent.c_str()) &&
            set(CURLOPT_HTTPHEADER, headers.get()) &&
            set(CURLOPT_HTTP_VERSION, request.version == "HTTP/1.0"
                                          ? long{CURL_HTTP_VERSION_1_0}
                                          : long{CURL_HTTP_VERSION_1_1}) &&
            // The proxy is always named here, the environment's too (see
            // ProxyFor()): an empty one keeps curl from reading the
            // environment again.
            set(CURLOPT_PROXY, proxy.url.c_str()) &&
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
            // stretch of 30 s without a byte moving either way; and what is
            // left of the whole exchange's deadline.
            set(CURLOPT_CONNECTTIMEOUT_MS, long{kConnectTimeoutMs}) &&
            set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
            set(CURLOPT_LOW_SPEED_TIME, long{kReceiveTimeoutMs / 1000}) &&
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeLeft.count()));
  if (!ok) return false;
  // Basic authentication, sent with the CONNECT itself: the tunnel needs
  // one request to the proxy.
  if (proxy.hasCredentials &&
      !(set(CURLOPT_PROXYUSERNAME, proxy.user.c_str()) &&
        set(CURLOPT_PROXYPASSWORD, proxy.password.c_str()))) {
    return false;
  }

#ifdef ORLECTA_FRESH_CONNECTION_PER_REQUEST
  // For the latency benchmark only (bench/): every request opens a new
  // connection and closes it after the reply, with no TLS session to resume,
  // so that each one pays a whole TCP and TLS handshake.
  ok = set(CURLOPT_FRESH_CONNECT, 1L) && set(CURLOPT_FORBID_REUSE, 1L) &&
       set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (!ok) return false;
#endif

  // The cookie store of the process takes part unless the caller brings
  // cookies of its own: a thread's kept handle has it on from its start
  // (curl_easy_reset leaves it on), and a request with cookies of its own
  // gets a fresh handle without it.

  // The verb, and the body for every verb that sends one.
  if (hop.verb == "GET") return set(CURLOPT_HTTPGET, 1L);
  // A HEAD goes out without a body: curl cannot send one and still read a
  // reply that has none.
  if (hop.verb == "HEAD") return set(CURLOPT_NOBODY, 1L);
  const char* bytes =
      body != nullptr && hop.sendsBody ? static_cast<const char*>(body) : "";
  const std::size_t size = hop.sendsBody ? bodySize : 0;
  ok = set(CURLOPT_POST, 1L) &&
       set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)) &&
       set(CURLOPT_POSTFIELDS, bytes);
  if (ok && hop.verb != "POST") {
    ok = set(CURLOPT_CUSTOMREQUEST, hop.verb.c_str());
  }
  return ok;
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
    default:
      return WebFailure::kConnect;
  }
}

// Why a hop through a proxy brought no reply, when the proxy is the cause:
// `result` of the transfer, `connectCode` the status of the proxy's reply
// to CONNECT (0 for none). kNone when the proxy is not to blame.
WebFailure ProxyFailure(CURLcode result, long connectCode) {
  if (connectCode == 407 || connectCode == 401) return WebFailure::kProxyAuth;
  // The proxy could not reach the server: as if the server were down.
  if (connectCode >= 500) return WebFailure::kConnect;
  if (connectCode >= 300 || (connectCode > 0 && connectCode < 200)) {
    return WebFailure::kProxy;
  }
  // Before the proxy said anything: no connection to it at all.
  if (connectCode == 0 && (result == CURLE_COULDNT_RESOLVE_PROXY ||
                           result == CURLE_COULDNT_CONNECT ||
                           result == CURLE_PROXY)) {
    return WebFailure::kProxy;
  }
  return WebFailure::kNone;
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
  return Handle(
      std::make_unique<Internet>(agent, proxy, /*preconfigured=*/false)
          .release());
}

Handle OpenInternetPreconfigured(std::string_view agent) {
  return Handle(
      std::make_unique<Internet>(agent, std::nullopt, /*preconfigured=*/true)
          .release());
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

void SetProxyCredentials(const Handle& handle, std::string_view user,
                         std::string_view password) {
  if (auto* request = dynamic_cast<Request*>(handle.get())) {
    request->proxyCredentials.emplace(user, password);
  }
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

  // The thread's own handle, so that its connection stays open for the
  // thread's next request. A request that keeps the cookie store out gets a
  // handle of its own: a handle that once took part in the store keeps
  // sending from it.
  std::unique_ptr<CURL, EasyCloser> ownHandle;
  CURL* easy = nullptr;
  const bool usesCookieStore = (request->flags & kFlagNoCookies) == 0;
  if (!usesCookieStore) {
    if (curl::SharedState() == nullptr) return false;
    ownHandle.reset(curl::easyInit());
    easy = ownHandle.get();
  } else {
    // Reset after each hop (below), with its options at their defaults
    // again.
    easy = curl::ThreadEasy();
  }
  if (easy == nullptr) return false;

  RedirectChain chain(FirstTarget(*request), request->verb, headers,
                      (request->flags & kFlagNoAutoRedirect) == 0);
  request->chain = &chain;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kExchangeDeadlineMs);
  CURLcode result = CURLE_OK;
  bool pastDeadline = false;
  // Why the last hop brought no reply, when its proxy is the cause;
  // kNone otherwise.
  WebFailure proxyFailure = WebFailure::kNone;
  // One transfer for each hop, until a reply that is not followed, a
  // failure, or the end of the exchange's time or allowance.
  for (;;) {
    const Hop& hop = chain.hop();
    request->StartHop();
    if (request->stop.stop_requested()) {
      request->stopped = true;
      break;
    }
    const auto timeLeft = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (timeLeft.count() <= 0) {
      result = CURLE_OPERATION_TIMEDOUT;
      pastDeadline = true;
      break;
    }
    HeaderList list;
    const std::string url = UrlOf(hop.target);
    const HopProxy proxy = ProxyFor(*request, hop.target);
    if (proxy.unusable) {
      proxyFailure = WebFailure::kProxy;
      break;
    }
    if (!BuildHeaderList(hop, list) ||
        !Configure(easy, *request, hop, list, url, proxy, body, bodySize,
                   timeLeft)) {
      curl::ReleaseRequest(easy);
      request->chain = nullptr;
      return false;
    }
    result = curl::easyPerform(easy);
    pastDeadline = std::chrono::steady_clock::now() >= deadline;
    if (!proxy.url.empty() && result != CURLE_OK) {
      long connectCode = 0;
      curl::easyGetinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
      proxyFailure = ProxyFailure(result, connectCode);
    } else {
      proxyFailure = WebFailure::kNone;
    }
    if (usesCookieStore) curl::LimitSharedCookies();
    // The handle keeps its connection, and nothing that points into this
    // request (its header list, its callbacks' data).
    curl::ReleaseRequest(easy);
    // A redirect whose body was read (to its end, or until its read
    // failed) is followed; one whose reading the exchange's limits ended
    // is not.
    if (request->action != RedirectAction::kFollow || request->overBudget ||
        request->stopped) {
      break;
    }
  }
  request->chain = nullptr;

  // What arrived before a failure (a reply cut off in the middle) stays
  // readable, as WinINet hands out what it has before its read fails; but
  // an exchange that received more than its limits allow, ran past its
  // deadline, was stopped or ended on a refused redirect leaves no reply,
  // and so does one whose next hop failed before its header block came.
  // A redirect that is withheld stands without its body.
  const bool refused = request->action == RedirectAction::kRefuse;
  const bool noReply =
      request->overBudget || request->stopped || refused ||
      (result == CURLE_OPERATION_TIMEDOUT && pastDeadline);
  if (!request->headersComplete || noReply) {
    request->failure = request->stopped      ? WebFailure::kCancelled
                       : request->overBudget ? WebFailure::kTooLarge
                       : refused             ? WebFailure::kRedirect
                       : proxyFailure != WebFailure::kNone
                           ? proxyFailure
                           : FailureOfCode(result);
    request->headers.clear();
    request->body.Clear();
    request->replied = false;
    return false;
  }
  if (request->action == RedirectAction::kWithhold) {
    request->body.Clear();
    return true;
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
