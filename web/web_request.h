#ifndef ORLECTA_WEB_WEB_REQUEST_H_
#define ORLECTA_WEB_WEB_REQUEST_H_

// One HTTP or HTTPS exchange, the same on both platforms: its hops, limits
// and failures are web/exchange.h's, over libcurl or WinINet behind
// web/transport.h. The routine takes more than the program uses: the
// program itself (lookup/activation_lookup.cpp) sends one POST with a form
// body, a body size limit, asks for the reply headers to read the status,
// and for the failure kind to tell why no reply came. Cookies, caller
// header lines, other methods and unfollowed redirects serve the web
// request scenario table (web/tests) and are kept with it; the program
// reaches the store through a proxy when one is set.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>

#include "text/text.h"
#include "web/failure.h"
#include "web/http_method.h"

namespace orlecta {

// The optional arguments of WebRequest(), each set by its name (as in the
// Example below); inputs left out take the defaults written here. An in/out
// or out argument is a pointer: null means left out, and then nothing is
// delivered through it.
struct WebRequestOptions {
  // The request method (web/http_method.h).
  HttpMethod method = HttpMethod::kGet;
  // The body as text; used when `bodyBytes` is empty and the method is not
  // GET.
  std::string_view bodyText;
  // Cookies to send (in/out). Present, even when empty, switches the
  // platform's own cookie store off for the request and lets the reply's
  // cookies be merged into it.
  Text* cookies = nullptr;
  // Receives the cookies the reply set, or the merged cookie text.
  Text* returnedCookies = nullptr;
  // Extra request header lines separated by CRLF (in/out); receives the
  // complete header text that was sent.
  Text* headers = nullptr;
  // Receives the raw reply header text, status line first, CRLF line ends.
  Text* returnedHeaders = nullptr;
  // True: redirects are not followed; the redirect reply is returned.
  bool noRedirect = false;
  // The body as bytes (in/out); wins over `bodyText`. When empty for a
  // method other than GET it receives the bytes of `bodyText`.
  Bytes* bodyBytes = nullptr;
  // Proxy server address: WinINet's proxy text ("host:port", or a list
  // such as "http=host:port"), or one HTTP proxy as a URL that may carry a
  // user name and password, "http://user:password@host:port" (port 80 when
  // none is written), which then go to the proxy alone and nowhere else.
  // Empty for a direct connection, or see `systemProxy`.
  std::string_view proxy;
  // With `proxy` empty: true takes the proxy, if any, from the system's
  // settings (on Windows Internet Options, as WinINet reads them; elsewhere
  // the variables https_proxy, http_proxy, all_proxy and no_proxy, as curl
  // reads them); false connects directly.
  bool systemProxy = false;
  // With `cookies` present, `returnedCookies` receives the merge of the sent
  // and the reply's cookies rather than the reply's alone.
  bool mergeWithSent = true;
  // The most body bytes kept. A longer reply body is cut there and the rest
  // is not read; absent, the whole body is kept, however long.
  std::optional<std::size_t> maxBodySize;
  // Receives why no reply came (WebFailure::kNone when one did).
  WebFailure* failure = nullptr;
  // Once a stop is requested, the exchange ends as soon as it can (within
  // about a second), without a reply: WebFailure::kCancelled.
  std::stop_token stop;
};

// WebRequest()
//
// Performs one HTTP or HTTPS exchange with `url` and returns the reply body
// as it arrived; empty when nothing was read or the request could not be set
// up. Blocks until the whole reply has been read.
//
// Example:
//   Text sentHeaders;
//   Bytes page = WebRequest("https://example.test/form",
//                           {.method = HttpMethod::kPost, .bodyText = "a=1",
//                            .headers = &sentHeaders});
Bytes WebRequest(std::string_view url, const WebRequestOptions& options = {});

// AllowConcurrentRequests()
//
// Readies the platform's HTTP client for up to `count` requests to one
// server at once, from as many threads; call it before they start.
//
// Example:
//   AllowConcurrentRequests(8);
void AllowConcurrentRequests(int count);

}  // namespace orlecta

#endif  // ORLECTA_WEB_WEB_REQUEST_H_
