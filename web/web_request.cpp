#include "web/web_request.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"
#include "web/cookies.h"
#include "web/headers.h"
#include "web/http_method.h"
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
  const std::string_view verb = HttpVerb(method);

  // One test of the scheme decides both the flags and the proxy form.
  const bool secure = UrlIsHttps(url);

  const std::string_view callerHeaders =
      options.headers != nullptr ? std::string_view(*options.headers)
                                 : std::string_view();
  const Text agent = PickUserAgent(callerHeaders);

  // A request that cannot be set up reaches no server.
  const auto noConnection = [&options] {
    if (options.failure != nullptr) *options.failure = WebFailure::kConnect;
    return Bytes();
  };

  // One proxy written as an address is given to the platform as
  // "host:port", its user name and password apart; a proxy list goes as it
  // is written.
  const std::optional<ProxyAddress> proxyAddress =
      options.proxy.empty() ? std::nullopt
                            : ParseProxyUrl(options.proxy, kProxyPort);
  const std::string proxyServer =
      proxyAddress ? proxyAddress->Server() : std::string(options.proxy);

  // The three handles close newest first, on every path.
  transport::Handle internet;
  if (!proxyServer.empty()) {
    const Text proxyText =
        secure ? Text(proxyServer) : TextConcat({"http=", proxyServer});
    internet = transport::OpenInternet(agent, proxyText);
  } else if (options.systemProxy) {
    internet = transport::OpenInternetPreconfigured(agent);
  } else {
    internet = transport::OpenInternet(agent, std::nullopt);
  }
  if (!internet) return noConnection();

  // A port outside 0..65535 names no server; WinINet's port is 16 bits and
  // would take it modulo 65536, reaching a server the URL never named.
  const int32_t port = UrlPort(url);
  if (port < 0 || port > 65535) return noConnection();
  transport::Handle connection =
      transport::Connect(internet, UrlHost(url), port);
  if (!connection) return noConnection();

  uint32_t flags = transport::kFlagReload | transport::kFlagNoCacheWrite;
  if (options.cookies != nullptr) flags |= transport::kFlagNoCookies;
  if (options.noRedirect) flags |= transport::kFlagNoAutoRedirect;
  flags |= secure ? transport::kFlagSecure
                  : transport::kFlagIgnoreRedirectToHttps;
  transport::Handle request = transport::OpenRequest(
      connection, verb, UrlPath(url), "HTTP/1.1", flags);
  if (!request) return noConnection();

  if (proxyAddress && proxyAddress->hasCredentials) {
    transport::SetProxyCredentials(request, proxyAddress->user,
                                   proxyAddress->password);
  }
  if (options.maxBodySize) {
    transport::LimitReplyBody(request, *options.maxBodySize);
  }
  if (options.stop.stop_possible()) {
    transport::WatchStop(request, options.stop);
  }

  // From here on the output arguments are written.
  const std::string_view sentCookies =
      options.cookies != nullptr ? std::string_view(*options.cookies)
                                 : std::string_view();
  Text headers = AddDefaultHeaders(callerHeaders, url, method, sentCookies);
  if (options.headers != nullptr) *options.headers = headers;

  // The send's result is not needed here: a failed send leaves nothing to
  // read, and what the exchange brought, or why it brought nothing, comes
  // from the reads below and from FailureOf().
  if (method == HttpMethod::kGet) {
    transport::SendRequest(request, headers, nullptr, 0);
  } else {
    Bytes localBody;
    Bytes& body = options.bodyBytes != nullptr ? *options.bodyBytes : localBody;
    if (body.empty()) body = BytesFromText(options.bodyText);
    transport::SendRequest(request, headers,
                           body.empty() ? nullptr : body.data(), body.size());
  }

  Text received = transport::ReadWholeReply(
      request,
      options.maxBodySize.value_or(std::numeric_limits<std::size_t>::max()));
  if (options.failure != nullptr) {
    *options.failure = transport::FailureOf(request);
  }

  // The whole header text, whatever its size; the empty text when the
  // request has no reply. Only made when the caller asks for the headers or
  // the cookies: a store's header block may be large.
  if (options.returnedHeaders == nullptr &&
      options.returnedCookies == nullptr) {
    return Bytes(std::move(received));
  }
  Text replyHeaders = transport::RawReplyHeaders(request).value_or(Text());
  replyHeaders = TextReplace(replyHeaders, "Set-Cookie", "Set-Cookie", 1,
                             std::nullopt, /*ignoreCase=*/true);
  if (options.returnedHeaders != nullptr) {
    *options.returnedHeaders = replyHeaders;
  }

  request.Close();
  connection.Close();
  internet.Close();

  if (options.returnedCookies != nullptr) {
    Text cookies = CollectCookies(replyHeaders);
    if (options.mergeWithSent && options.cookies != nullptr) {
      cookies = MergeCookies(*options.cookies, cookies);
    }
    *options.returnedCookies = std::move(cookies);
  }

  return Bytes(std::move(received));
}

}  // namespace orlecta
