#include "web/web_request.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/text.h"
#include "web/cookies.h"
#include "web/exchange.h"
#include "web/headers.h"
#include "web/http_method.h"
#include "web/location.h"
#include "web/proxy_url.h"
#include "web/transport.h"
#include "web/url.h"

namespace orlecta {
namespace {

// The port of a proxy written without one: WinINet's, whose proxy servers
// listen on port 80 unless told otherwise.
constexpr int kProxyPort = 80;

}  // namespace

void AllowConcurrentRequests(int count) {
  transport::AllowConnectionsPerServer(count);
}

Bytes WebRequest(std::string_view url, const WebRequestOptions& options) {
  // Defaults: a method outside the named ones is a GET.
  const HttpMethod method =
      HttpMethodFromNumber(static_cast<int32_t>(options.method));

  // One test of the scheme decides both the request and the proxy form.
  const bool secure = UrlIsHttps(url);

  const std::string_view callerHeaders =
      options.headers != nullptr ? std::string_view(*options.headers)
                                 : std::string_view();

  const auto fail = [&options](WebFailure failure) {
    if (options.failure != nullptr) *options.failure = failure;
    return Bytes();
  };

  transport::Settings settings;
  settings.agent = PickUserAgent(callerHeaders);
  // One proxy written as an address is given to the platform as
  // "host:port", its user name and password apart; a proxy list goes as it
  // is written. For a plain HTTP URL the proxy serves plain HTTP only.
  const std::optional<ProxyAddress> proxyAddress =
      options.proxy.empty() ? std::nullopt
                            : ParseProxyUrl(options.proxy, kProxyPort);
  const std::string proxyServer =
      proxyAddress ? proxyAddress->Server() : std::string(options.proxy);
  if (!proxyServer.empty()) {
    settings.proxy = transport::Settings::Proxy::kNamed;
    settings.proxyList = secure ? proxyServer : "http=" + proxyServer;
    if (proxyAddress && proxyAddress->hasCredentials) {
      settings.proxyCredentials.emplace(proxyAddress->user,
                                        proxyAddress->password);
    }
  } else if (options.systemProxy) {
    settings.proxy = transport::Settings::Proxy::kSystem;
  }
  // Cookies of the caller's own keep the platform's store out.
  settings.platformCookies = options.cookies == nullptr;

  // A request that cannot be set up reaches no server, and leaves every
  // argument as it was. A port outside 0..65535 names no server (a 16-bit
  // port would take it modulo 65536, reaching a server the URL never named),
  // nor does a URL without a host.
  const RequestTarget first{secure, UrlHost(url), UrlPort(url), UrlPath(url)};
  if (first.port < 0 || first.port > 65535 || first.host.empty()) {
    return fail(WebFailure::kConnect);
  }
  const std::unique_ptr<transport::Transport> transport =
      transport::OpenTransport(settings);
  if (!transport) return fail(WebFailure::kConnect);
  if (const transport::Outcome connected = transport->Connect(first);
      connected != transport::Outcome::kOk) {
    return fail(FailureOfOutcome(connected));
  }

  // From here on the output arguments are written.
  const std::string_view sentCookies = options.cookies != nullptr
                                           ? std::string_view(*options.cookies)
                                           : std::string_view();
  const Text headers =
      AddDefaultHeaders(callerHeaders, url, method, sentCookies);
  if (options.headers != nullptr) *options.headers = headers;

  // Every method but GET sends the body, the bytes if given, else the text.
  Bytes localBody;
  std::string_view body;
  if (method != HttpMethod::kGet) {
    Bytes& bytes =
        options.bodyBytes != nullptr ? *options.bodyBytes : localBody;
    if (bytes.empty()) bytes = BytesFromText(options.bodyText);
    body = std::string_view(bytes.data(), bytes.size());
  }

  ExchangeReply reply =
      RunExchange(*transport, {.first = first,
                               .verb = HttpVerb(method),
                               .headers = headers,
                               .body = body,
                               .followRedirects = !options.noRedirect,
                               .maxBodySize = options.maxBodySize,
                               .stop = options.stop});
  if (options.failure != nullptr) *options.failure = reply.failure;

  if (options.returnedHeaders == nullptr &&
      options.returnedCookies == nullptr) {
    return Bytes(std::move(reply.body));
  }
  // The whole header text, whatever its size; the empty text when the
  // exchange brought no reply.
  const Text replyHeaders =
      TextReplace(reply.headers, "Set-Cookie", "Set-Cookie", 1, std::nullopt,
                  /*ignoreCase=*/true);
  if (options.returnedHeaders != nullptr) {
    *options.returnedHeaders = replyHeaders;
  }
  if (options.returnedCookies != nullptr) {
    Text cookies = CollectCookies(replyHeaders);
    if (options.mergeWithSent && options.cookies != nullptr) {
      cookies = MergeCookies(*options.cookies, cookies);
    }
    *options.returnedCookies = std::move(cookies);
  }

  return Bytes(std::move(reply.body));
}

}  // namespace orlecta
