// The transport over libcurl. A hop is one transfer on a kept easy handle:
// the thread's, so that the hops and exchanges of one thread to one server
// share its connection, or one of the exchange's own when the caller keeps
// the cookie store out. libcurl follows no redirect and reads no proxy from
// the environment here; the reply goes to the sink as it arrives, header
// lines in WinINet's form.

#include <chrono>
#include <cstdlib>
#include <limits>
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
#include "web/location.h"
#include "web/proxy_environment.h"
#include "web/proxy_list.h"
#include "web/proxy_url.h"
#include "web/transport.h"

namespace orlecta {
namespace transport {
namespace {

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

// The request's header lines as they are, and nothing of curl's own beyond
// what WinINet sends too. curl adds a header of its own only where the list
// has no line of that name.
bool BuildHeaderList(const HopRequest& request, HeaderList& list) {
  for (const std::string_view line : HeaderLines(request.headers)) {
    if (!Append(list, std::string(line))) return false;
  }
  const auto lacks = [&request](std::string_view name) {
    return !FindHeader(request.headers, name).has_value();
  };
  // An empty value takes one of curl's own headers away.
  if (lacks("Accept") && !Append(list, "Accept:")) return false;
  if (lacks("Expect") && !Append(list, "Expect:")) return false;
  // WinINet states the length of every request but a GET.
  if (request.verb == "HEAD" && lacks("Content-Length") &&
      !Append(list, "Content-Length: 0")) {
    return false;
  }
  const bool sendsBody = request.verb != "GET" && request.verb != "HEAD";
  if (sendsBody && lacks("Content-Type") && !Append(list, "Content-Type:")) {
    return false;
  }
  return true;
}

// One reply header line in WinINet's form, with its CRLF: the name as sent,
// then ": " and the value without the white space around it.
std::string HeaderLineText(std::string_view line) {
  std::string text;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.substr(0, 5) == "HTTP/") {
    text.append(line);
  } else {
    text.append(line.substr(0, colon));
    text.append(": ");
    text.append(TrimHeaderSpace(line.substr(colon + 1)));
  }
  text.append("\r\n");
  return text;
}

// What curl's callbacks of one transfer share.
struct Transfer {
  ReplySink& sink;
  std::stop_token stop;
  // A header block has begun and not yet ended, and whether it is that of
  // an interim reply (1xx), which is dropped.
  bool inBlock = false;
  bool interim = false;
  // The reply's header block came whole; what the sink wants of the body.
  bool whole = false;
  std::size_t wanted = 0;
  // The sink wanted no more, or the caller's stop ended the transfer.
  bool sinkEnded = false;
  bool stopped = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.whole) return bytes;  // trailers after the body
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (!transfer.inBlock) {
    if (line.substr(0, 5) != "HTTP/") return bytes;
    transfer.inBlock = true;
    const int status = ReplyStatus(line);
    transfer.interim = status >= 100 && status < 200;
  }
  if (line.empty()) transfer.inBlock = false;
  if (transfer.interim) {
    // An interim reply is followed by the one that counts.
    if (!transfer.sink.Dropped(bytes)) {
      transfer.sinkEnded = true;
      return 0;
    }
    return bytes;
  }
  if (!transfer.sink.HeaderText(HeaderLineText(line))) {
    transfer.sinkEnded = true;
    return 0;
  }
  if (!line.empty()) return bytes;
  transfer.whole = true;
  transfer.wanted = transfer.sink.HeaderEnd();
  if (transfer.wanted == 0) {
    transfer.sinkEnded = true;
    return 0;  // the body is not read: the transfer ends here
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  if (!transfer.whole) return 0;
  transfer.wanted = transfer.sink.Body(std::string_view(data, size * count));
  if (transfer.wanted == 0) {
    // Taking less than was given makes curl end the transfer: the rest of
    // the body is not wanted.
    transfer.sinkEnded = true;
    return 0;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t /*downloadTotal*/,
               curl_off_t /*downloaded*/, curl_off_t /*uploadTotal*/,
               curl_off_t /*uploaded*/) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  // libcurl calls this at least once a second, while it connects too.
  if (transfer.stop.stop_requested()) {
    transfer.stopped = true;
    return 1;  // ends the transfer
  }
  return 0;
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

// The proxy of one server, as curl takes it.
struct ServerProxy {
  std::string url;  // "http://host:port"; empty: direct
  std::optional<std::pair<std::string, std::string>> credentials;
  // The environment names a proxy that is no HTTP proxy's address: the hop
  // fails rather than going direct behind the user's back.
  bool unusable = false;
};

// The port of a proxy written in a variable without one, as curl takes it.
constexpr int kEnvironmentProxyPort = 1080;

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The proxy for requests to `server`: the one the settings name for its
// scheme, or the one the environment names for its host.
ServerProxy ProxyFor(const Settings& settings, const RequestTarget& server) {
  ServerProxy proxy;
  switch (settings.proxy) {
    case Settings::Proxy::kDirect:
      break;
    case Settings::Proxy::kNamed: {
      const std::optional<std::string> named = ProxyServerFor(
          settings.proxyList, server.secure ? "https" : "http");
      if (!named) break;
      proxy.url = "http://" + *named;
      proxy.credentials = settings.proxyCredentials;
      break;
    }
    case Settings::Proxy::kSystem: {
      const std::optional<std::string> value = ProxyFromEnvironment(
          &EnvironmentVariable, server.secure, server.host);
      if (!value) break;
      const std::optional<ProxyAddress> address =
          ParseProxyUrl(*value, kEnvironmentProxyPort);
      if (!address) {
        proxy.unusable = true;
        break;
      }
      proxy.url = "http://" + address->Server();
      if (address->hasCredentials) {
        proxy.credentials.emplace(address->user, address->password);
      }
      break;
    }
  }
  return proxy;
}

// Sets every option of one transfer, which may take `timeLeft` at most;
// false when curl refuses one.
bool Configure(CURL* easy, Transfer& transfer, const HopRequest& request,
               const std::string& agent, const HeaderList& headers,
               const std::string& url, const ServerProxy& proxy,
               std::chrono::milliseconds timeLeft) {
  const auto set = [easy](CURLoption option, auto value) {
    return curl::easySetopt(easy, option, value) == CURLE_OK;
  };
  void* const data = &transfer;
  bool ok = set(CURLOPT_URL, url.c_str()) &&
            set(CURLOPT_PATH_AS_IS, 1L) &&
            set(CURLOPT_PROTOCOLS_STR, "http,https") &&
            // Redirects are the exchange's: curl hands every reply over as
            // it is.
            set(CURLOPT_FOLLOWLOCATION, 0L) &&
            set(CURLOPT_SHARE, curl::SharedState()) &&
            set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_USERAGENT, agent.c_str()) &&
            set(CURLOPT_HTTPHEADER, headers.get()) &&
            set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) &&
            // The proxy is always named here, the environment's too (see
            // ProxyFor()): an empty one keeps curl from reading the
            // environment again.
            set(CURLOPT_PROXY, proxy.url.c_str()) &&
            set(CURLOPT_NOPROXY, "") &&
            set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            set(CURLOPT_HEADERFUNCTION, &OnHeader) &&
            set(CURLOPT_HEADERDATA, data) &&
            set(CURLOPT_WRITEFUNCTION, &OnBody) &&
            set(CURLOPT_WRITEDATA, data) &&
            set(CURLOPT_NOPROGRESS, 0L) &&
            set(CURLOPT_XFERINFOFUNCTION, &OnProgress) &&
            set(CURLOPT_XFERINFODATA, data) &&
            // WinINet's documented limits: a connection within 60 s, and no
            // stretch of 30 s without a byte moving either way; and what is
            // left of the exchange's deadline.
            set(CURLOPT_CONNECTTIMEOUT_MS, long{kConnectTimeoutMs}) &&
            set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
            set(CURLOPT_LOW_SPEED_TIME, long{kReceiveTimeoutMs / 1000}) &&
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeLeft.count()));
  if (!ok) return false;
  // Basic authentication, sent with the CONNECT itself: the tunnel needs
  // one request to the proxy.
  if (proxy.credentials &&
      !(set(CURLOPT_PROXYUSERNAME, proxy.credentials->first.c_str()) &&
        set(CURLOPT_PROXYPASSWORD, proxy.credentials->second.c_str()))) {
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

  // The verb, and the body for every verb that sends one.
  if (request.verb == "GET") return set(CURLOPT_HTTPGET, 1L);
  // A HEAD goes out without a body: curl cannot send one and still read a
  // reply that has none.
  if (request.verb == "HEAD") return set(CURLOPT_NOBODY, 1L);
  ok = set(CURLOPT_POST, 1L) &&
       set(CURLOPT_POSTFIELDSIZE_LARGE,
           static_cast<curl_off_t>(request.body.size())) &&
       set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
  if (ok && request.verb != "POST") {
    ok = set(CURLOPT_CUSTOMREQUEST, std::string(request.verb).c_str());
  }
  return ok;
}

// How a transfer that brought no whole header block ended, by curl's code.
Outcome OutcomeOfCode(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return Outcome::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return Outcome::kTls;
    default:
      return Outcome::kNoConnection;
  }
}

// When the proxy is why a transfer through it brought no reply: `result`
// of the transfer, `connectCode` the status of the proxy's reply to CONNECT
// (0 for none). Nothing when the proxy is not to blame.
std::optional<HopResult> ProxyFailure(CURLcode result, long connectCode) {
  if (connectCode >= 300 || (connectCode > 0 && connectCode < 200)) {
    return HopResult{Outcome::kProxyRefused, static_cast<int>(connectCode)};
  }
  // Before the proxy said anything: no connection to it at all.
  if (connectCode == 0 && (result == CURLE_COULDNT_RESOLVE_PROXY ||
                           result == CURLE_COULDNT_CONNECT ||
                           result == CURLE_PROXY)) {
    return HopResult{Outcome::kProxyUnreachable};
  }
  return std::nullopt;
}

class CurlTransport : public Transport {
 public:
  CurlTransport(const Settings& settings, CURL* easy,
                std::unique_ptr<CURL, EasyCloser> ownEasy)
      : settings_(settings), ownEasy_(std::move(ownEasy)), easy_(easy) {}

  Outcome Connect(const RequestTarget& server) override {
    proxy_ = ProxyFor(settings_, server);
    return proxy_.unusable ? Outcome::kProxyUnreachable : Outcome::kOk;
  }

  HopResult Exchange(const HopRequest& request, ReplySink& sink,
                     const HopLimits& limits) override {
    if (limits.stop.stop_requested()) return {Outcome::kStopped};
    const auto timeLeft = std::chrono::ceil<std::chrono::milliseconds>(
        limits.deadline - std::chrono::steady_clock::now());
    if (timeLeft.count() <= 0) return {Outcome::kLate};

    Transfer transfer{sink, limits.stop};
    HeaderList list;
    if (!BuildHeaderList(request, list) ||
        !Configure(easy_, transfer, request, settings_.agent, list,
                   UrlOf(request.target), proxy_, timeLeft)) {
      curl::ReleaseRequest(easy_);
      return {Outcome::kNoConnection};
    }
    const CURLcode result = curl::easyPerform(easy_);
    const bool late = std::chrono::steady_clock::now() >= limits.deadline;
    long connectCode = 0;
    if (!proxy_.url.empty() && result != CURLE_OK) {
      curl::easyGetinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    }
    if (settings_.platformCookies) curl::LimitSharedCookies();
    // The handle keeps its connection, and nothing that points into this
    // transfer (its header list, its callbacks' data).
    curl::ReleaseRequest(easy_);

    // A stop or the deadline leaves no reply, whatever had come; a read that
    // fails after the header block keeps what arrived, as WinINet does.
    if (transfer.stopped) return {Outcome::kStopped};
    if (result == CURLE_OPERATION_TIMEDOUT && late) return {Outcome::kLate};
    if (transfer.whole) return {Outcome::kOk};
    if (transfer.sinkEnded) return {Outcome::kSinkEnded};
    if (!proxy_.url.empty()) {
      if (const std::optional<HopResult> failure =
              ProxyFailure(result, connectCode)) {
        return *failure;
      }
    }
    return {OutcomeOfCode(result)};
  }

  std::size_t LongestWholeHeaderLine() const override {
    // libcurl refuses a header line it cannot hold rather than cut it.
    return std::numeric_limits<std::size_t>::max();
  }

 private:
  const Settings settings_;
  const std::unique_ptr<CURL, EasyCloser> ownEasy_;
  CURL* const easy_;
  ServerProxy proxy_;
};

}  // namespace

std::unique_ptr<Transport> OpenTransport(const Settings& settings) {
  if (curl::SharedState() == nullptr) return nullptr;
  // The thread's own handle, so that its connection stays open for the
  // thread's next exchange. One that keeps the cookie store out gets a
  // handle of its own: a handle that once took part in the store keeps
  // sending from it.
  std::unique_ptr<CURL, EasyCloser> ownEasy;
  CURL* easy = nullptr;
  if (settings.platformCookies) {
    easy = curl::ThreadEasy();
  } else {
    ownEasy.reset(curl::easyInit());
    easy = ownEasy.get();
  }
  if (easy == nullptr) return nullptr;
  return std::make_unique<CurlTransport>(settings, easy, std::move(ownEasy));
}

void AllowConnectionsPerServer(int) {
  // libcurl sets no limit of its own on connections to one server.
}

}  // namespace transport
}  // namespace orlecta
