#include "web/url.h"

#include "text/text_between.h"

namespace orlecta {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The host between the scheme and the next "/" of the lower-cased `url`; a
// URL without "http://" anywhere in it counts as http.
Text HostAfterScheme(Text url) {
  if (TextRight(url, 1) != "/") url += '/';
  if (UrlIsHttps(url)) return TextBetween(url, kHttps, "/");
  if (TextFind(url, kHttp) == -1) url = TextConcat({kHttp, url});
  return TextBetween(url, kHttp, "/");
}

// The last two dot-separated labels of `host` (a port stays on the last).
Text LastTwoLabels(Text host) {
  const TextArray labels = TextSplit(host, ".");
  const int32_t count = TextArrayCount(labels);
  if (count <= 1) return host;
  return TextConcat({TextArrayItem(labels, count - 1), ".",
                     TextArrayItem(labels, count)});
}

// The host cut to its last `labelCount` + 2 labels (+ 1 with
// `stripSubdomains`), schemes removed wherever they stand.
Text HostByLabelCount(const Text& url, bool stripSubdomains,
                      int32_t labelCount) {
  Text host = TextReplace(url, kHttp, "", 1, std::nullopt, false);
  host = TextReplace(host, kHttps, "", 1, std::nullopt, false);
  if (const int32_t slash = TextFind(host, "/"); slash != -1) {
    host = TextLeft(host, slash - 1);
  }
  const int32_t length = TextLength(host);
  // Step back over `labelCount` dots; the search begins before the last
  // byte, so a dot that ends the host is never counted.
  int32_t position = length;
  for (int32_t i = 0; i < labelCount; ++i) {
    position = TextFindLast(host, ".", position);
  }
  const int32_t dot = TextFindLast(host, ".", position);
  if (stripSubdomains) return TextRight(host, length - dot);
  if (dot != -1) {
    if (const int32_t before = TextFindLast(host, ".", dot); before != -1) {
      return TextRight(host, length - before);
    }
  }
  return host;
}

}  // namespace

Text UrlHost(std::string_view url, bool stripSubdomains, bool keepPort,
             std::optional<int32_t> labelCount) {
  Text host;
  if (labelCount.has_value()) {
    host = HostByLabelCount(TextLower(url), stripSubdomains, *labelCount);
  } else {
    host = HostAfterScheme(TextLower(url));
    if (stripSubdomains) host = LastTwoLabels(std::move(host));
  }
  if (keepPort) return host;
  if (const int32_t colon = TextFind(host, ":"); colon != -1) {
    return TextLeft(host, colon - 1);
  }
  return host;
}

bool UrlIsHttps(std::string_view url) {
  return StartsWithIgnoringAsciiCase(url, kHttps);
}

int32_t UrlPort(std::string_view url) {
  const Text hostAndPort = UrlHost(url, false, true);
  const int32_t colon = TextFindLast(hostAndPort, ":");
  if (colon == -1) return TextLeft(TextLower(url), 5) == "https" ? 443 : 80;
  return TextToInt(TextRight(hostAndPort, TextLength(hostAndPort) - colon));
}

Text UrlPath(std::string_view url) {
  const Text host = UrlHost(url);
  // The host is looked for in the URL as given, scheme included, so a short
  // host may be found inside the scheme.
  const int32_t hostAt = TextFind(url, host, 1, true);
  const int32_t slash = TextFind(url, "/", hostAt, true);
  if (slash <= 0) return "/";
  return TextRight(url, TextLength(url) - slash + 1);
}

}  // namespace orlecta
