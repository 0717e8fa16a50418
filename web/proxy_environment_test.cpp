/*
 * Tests ProxyFromEnvironment with maps of variables standing for the environment, and
 * NoProxyCovers with lists and hosts. The first table shows which variables are read for each
 * scheme, which of a lower- and upper-case pair wins, and that an empty value or a no_proxy match
 * means direct. The second covers name suffixes and dots, separators, "*", IPv4 networks, and IPv6
 * brackets.
 */
#include "web/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orlecta {
namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentReader Reader(const Environment& environment) {
  // The reader holds a reference to `environment`, so the map must outlive every call; each case's
  // map lives through its loop iteration.
  return [&environment](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    // An absent key means not set, while a key mapped to "" is set and empty, which is what the
    // "set but empty" case depends on.
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ProxyFromEnvironmentTest, ChoosesAsCurlDoes) {
  // An empty optional names the cases where the request goes direct.
  const std::optional<std::string> direct;
  struct Case {
    const char* what;
    Environment environment;
    bool secure;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"nothing set", {}, true, direct},
      {"https_proxy for HTTPS", {{"https_proxy", "http://a:1"}}, true,
       "http://a:1"},
      {"HTTPS_PROXY too", {{"HTTPS_PROXY", "http://b:2"}}, true, "http://b:2"},
      {"the lower case first",
       {{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}}, true,
       "http://a:1"},
      {"http_proxy is not for HTTPS", {{"http_proxy", "http://a:1"}}, true,
       direct},
      {"http_proxy for HTTP", {{"http_proxy", "http://a:1"}}, false,
       "http://a:1"},
      {"HTTP_PROXY is never read", {{"HTTP_PROXY", "http://a:1"}}, false,
       direct},
      {"https_proxy is not for HTTP", {{"https_proxy", "http://a:1"}}, false,
       direct},
      {"all_proxy when the scheme has none", {{"all_proxy", "http://c:3"}},
       true, "http://c:3"},
      {"ALL_PROXY too", {{"ALL_PROXY", "http://c:3"}}, false, "http://c:3"},
      {"the scheme's own wins",
       {{"ALL_PROXY", "http://c:3"}, {"HTTPS_PROXY", "http://b:2"}}, true,
       "http://b:2"},
      {"set but empty means direct",
       {{"https_proxy", ""}, {"ALL_PROXY", "http://c:3"}}, true, direct},
      {"no_proxy covers the host",
       {{"https_proxy", "http://a:1"}, {"no_proxy", "mi.com"}}, true, direct},
      {"NO_PROXY too",
       {{"https_proxy", "http://a:1"}, {"NO_PROXY", ".mi.com"}}, true, direct},
      {"no_proxy first, then NO_PROXY not read",
       {{"https_proxy", "http://a:1"}, {"no_proxy", "other.lan"},
        {"NO_PROXY", "*"}},
       true, "http://a:1"},
      {"no_proxy for another host",
       {{"https_proxy", "http://a:1"}, {"no_proxy", "localhost,127.0.0.1"}},
       true, "http://a:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProxyFromEnvironment(Reader(c.environment), c.secure,
                                   "www.mi.com"),
              c.proxy);
  }
}

TEST(NoProxyCoversTest, Entries) {
  struct Case {
    std::string_view noProxy, host;
    bool covers;
  };
  const Case cases[] = {
      {"*", "www.mi.com", true},
      {"", "www.mi.com", false},
      {"www.mi.com", "www.mi.com", true},
      {"WWW.MI.COM", "www.mi.com", true},
      {"mi.com", "www.mi.com", true},
      {".mi.com", "www.mi.com", true},
      {".mi.com", "mi.com", true},
      {"mi.com.", "www.mi.com", true},
      {"mi.com", "www.mi.com.", true},
      {"i.com", "www.mi.com", false},
      {"mi.com", "www.xmi.com", false},
      {"www.mi.com.hk", "www.mi.com", false},
      {"localhost, mi.com", "www.mi.com", true},
      {"localhost,,  mi.com\t", "www.mi.com", true},
      {"localhost other.lan", "www.mi.com", false},
      {"a, *, b", "www.mi.com", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.1.2.3", false},
      {"10.1.2.3/32", "10.1.2.3", true},
      {"0.0.0.0/0", "10.1.2.3", true},
      {"10.0.0.0/33", "10.1.2.3", false},
      // An address entry covers no name, and the other way round.
      {"127.0.0.0/8", "localhost", false},
      {"1.2.3.4", "1.2.3.45", false},
      {"::1", "[::1]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + std::string(c.host));
    EXPECT_EQ(NoProxyCovers(c.noProxy, c.host), c.covers);
  }
}

}  // namespace
}  // namespace orlecta
