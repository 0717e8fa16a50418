#include "web/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orlecta {
namespace {

TEST(UrlIsHttpsTest, SchemeInAnyCase) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://a/", true},  {"HTTPS://a/", true}, {"hTTpS://", true},
      {"http://a/", false},  {"https:/a", false},  {"https", false},
      {" https://a", false}, {"", false},          {"a/https://", false}};
  for (const auto& [url, secure] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(UrlIsHttps(url), secure);
  }
}

TEST(UrlTest, SplitsIntoHostPortAndPath) {
  struct Case {
    std::string_view url, host, hostWithPort;
    int32_t port;
    std::string_view path;
  };
  const Case cases[] = {
      {"https://Alpha.BETA:444/a/B?x=1", "alpha.beta", "alpha.beta:444", 444,
       "/a/B?x=1"},
      {"http://alpha.beta", "alpha.beta", "alpha.beta", 80, "/"},
      {"HTTPS://alpha.beta", "alpha.beta", "alpha.beta", 443, "/"},
      {"HTTP://Alpha.Beta:8080", "alpha.beta", "alpha.beta:8080", 8080, "/"},
      {"alpha.beta/path", "alpha.beta", "alpha.beta", 80, "/path"},
      {"https://a.b/x?r=https://c.d/e", "a.b", "a.b", 443,
       "/x?r=https://c.d/e"},
      // A query right behind the host stays part of it.
      {"https://alpha.beta?q=1", "alpha.beta?q=1", "alpha.beta?q=1", 443, "/"},
      // An empty port reads as 0.
      {"https://alpha.beta:/x", "alpha.beta", "alpha.beta:", 0, "/x"},
      // The host is cut before its first colon, so a user name takes its
      // place; the port is read after the last colon.
      {"https://user:pw@alpha.beta/x", "user", "user:pw@alpha.beta", 0, "/x"},
      {"", "", "", 80, "/"},
      // The scheme test for the default port is on the first five letters.
      {"httpsite/x", "httpsite", "httpsite", 443, "/x"},
      // "http://" is looked for anywhere in a URL without a scheme.
      {"alpha/?u=http://beta/c", "beta", "beta", 80, "/c"},
      // The host is first found inside the scheme.
      {"http://t/x", "t", "t", 80, "//t/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlHost(c.url, false, true), c.hostWithPort);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

TEST(UrlTest, HostCutToLastLabels) {
  struct Case {
    std::string_view url;
    bool stripSubdomains, keepPort;
    std::optional<int32_t> labelCount;
    std::string_view expected;
  };
  const std::string_view five = "http://e.d.c.b.a/x";
  const Case cases[] = {
      {"https://w.alpha.beta:81/", true, false, std::nullopt, "alpha.beta"},
      {"https://w.alpha.beta:81/", true, true, std::nullopt, "alpha.beta:81"},
      {"http://alpha/", true, false, std::nullopt, "alpha"},
      {five, false, false, 0, "b.a"},
      {five, false, false, 1, "c.b.a"},
      {five, false, false, 5, "e.d.c.b.a"},
      {five, false, false, -1, "b.a"},
      {five, true, false, 0, "a"},
      {five, true, false, 1, "b.a"},
      {"E.D.C.B.A", false, false, 0, "b.a"},
      {"https://w.alpha.beta:81/", false, false, 0, "alpha.beta"},
      {"https://w.alpha.beta:81/", false, true, 0, "alpha.beta:81"},
      // A dot that ends the host is not counted.
      {"http://b.a./", false, false, 0, "b.a."},
      // Schemes are removed wherever they stand.
      {"x.y/?u=http://z", false, false, 0, "x.y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " strip " +
                 std::to_string(c.stripSubdomains) + " labels " +
                 (c.labelCount ? std::to_string(*c.labelCount) : "absent"));
    EXPECT_EQ(UrlHost(c.url, c.stripSubdomains, c.keepPort, c.labelCount),
              c.expected);
  }
}

}  // namespace
}  // namespace orlecta
