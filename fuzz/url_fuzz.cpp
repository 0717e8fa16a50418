// UrlHost(), UrlPort() and UrlPath(). Any text: the host is in lower case
// and without a colon unless the port is kept, the path is "/" or the end of
// the URL, and with no port written the port is 80 or 443. A URL put
// together from a scheme, host, port and path: each comes back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "web/url.h"

namespace orlecta::fuzz {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://", "HTTP://",
                                         "HttpS://", ""};

void CheckAnyUrl(std::string_view url) {
  const Text host = UrlHost(url);
  FUZZ_CHECK(TextLower(host) == host);
  FUZZ_CHECK(TextFind(host, ":") == -1);
  const Text hostAndPort = UrlHost(url, false, true);
  FUZZ_CHECK(TextLower(hostAndPort) == hostAndPort);
  FUZZ_CHECK(hostAndPort.compare(0, host.size(), host) == 0);
  if (TextFindLast(hostAndPort, ":") == -1) {
    const int32_t port = UrlPort(url);
    FUZZ_CHECK(port == 80 || port == 443);
  }
  const Text path = UrlPath(url);
  FUZZ_CHECK(!path.empty() && path[0] == '/');
  FUZZ_CHECK(path == "/" || (url.size() >= path.size() &&
                             url.substr(url.size() - path.size()) == path));
  // The last two labels are cut from the host.
  FUZZ_CHECK(Contains(hostAndPort, UrlHost(url, true, true)));
}

// scheme + host [":" port] + path, with a host of labels of [a-z0-9-] (some
// upper case), and a path that holds no "http://".
void CheckBuiltUrl(FuzzedDataProvider& input) {
  const std::string_view scheme =
      kSchemes[input.ConsumeIntegralInRange<std::size_t>(0, 4)];
  const int32_t labelCount = input.ConsumeIntegralInRange<int32_t>(1, 6);
  std::vector<std::string> labels;
  std::string host;
  for (int32_t i = 0; i < labelCount; ++i) {
    std::string label = FromAlphabet(input.ConsumeRandomLengthString(8),
                                     "abcdefghijklmnopqrstuvwxyzABCXYZ0189-");
    if (label.empty()) label = "w";
    if (i > 0) host += '.';
    host += label;
    labels.push_back(TextLower(label));
  }
  const bool withPort = input.ConsumeBool();
  const int32_t port = input.ConsumeIntegralInRange<int32_t>(0, 65535);
  std::string path = FromAlphabet(input.ConsumeRandomLengthString(24),
                                  "/abcXYZ019?=&%.-_~:;@");
  if (!path.empty()) path.insert(path.begin(), '/');
  const std::string url = std::string(scheme) + host +
                          (withPort ? ":" + std::to_string(port) : "") + path;
  const std::string lowerHost = TextLower(host);
  // The host comes before the path only when it is not found inside the
  // scheme first (a host of "t" is in "http://").
  if (TextFind(url, lowerHost, 1, true) != TextLength(scheme) + 1) return;

  FUZZ_CHECK(UrlHost(url) == lowerHost);
  FUZZ_CHECK(UrlHost(url, false, true) ==
             lowerHost + (withPort ? ":" + std::to_string(port) : ""));
  // The default port goes by the first five letters of the URL.
  const bool secure = TextLower(TextLeft(url, 5)) == "https";
  FUZZ_CHECK(UrlPort(url) == (withPort ? port : (secure ? 443 : 80)));
  FUZZ_CHECK(UrlPath(url) == (path.empty() ? "/" : path));

  // The last labels: two when subdomains are stripped, N + 2 (N + 1 when
  // stripped) with a label count N.
  const auto lastLabels = [&labels](std::size_t n) {
    std::string joined;
    for (std::size_t i = labels.size() - std::min(n, labels.size());
         i < labels.size(); ++i) {
      if (!joined.empty()) joined += '.';
      joined += labels[i];
    }
    return joined;
  };
  FUZZ_CHECK(UrlHost(url, true) == lastLabels(2));
  const int32_t n = input.ConsumeIntegralInRange<int32_t>(0, 7);
  FUZZ_CHECK(UrlHost(url, false, false, n) == lastLabels(n + 2));
  FUZZ_CHECK(UrlHost(url, true, false, n) == lastLabels(n + 1));
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    CheckBuiltUrl(input);
  } else {
    CheckAnyUrl(input.ConsumeRemainingBytesAsString());
  }
}

}  // namespace orlecta::fuzz
