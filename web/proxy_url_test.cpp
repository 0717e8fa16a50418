#include "web/proxy_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orlecta {
namespace {

TEST(ParseProxyUrlTest, ReadsServerAndCredentials) {
  struct Case {
    std::string_view text;
    std::string_view server;
    bool hasCredentials;
    std::string_view user, password;
  };
  const Case cases[] = {
      {"http://proxy.shop.lan:3128", "proxy.shop.lan:3128", false, "", ""},
      {"HTTP://Proxy:8080/", "Proxy:8080", false, "", ""},
      {"proxy.shop.lan:3128", "proxy.shop.lan:3128", false, "", ""},
      {"10.0.0.1", "10.0.0.1:80", false, "", ""},
      {"http://[::1]:3128", "[::1]:3128", false, "", ""},
      {"http://[fe80::1]", "[fe80::1]:80", false, "", ""},
      {"http://user:pass@127.0.0.1:8888", "127.0.0.1:8888", true, "user",
       "pass"},
      // Escapes are decoded in the user name and the password alone.
      {"http://us%65r:p%40ss%3Aword@p:1", "p:1", true, "user", "p@ss:word"},
      {"http://%E5%BA%97:%25@p:1", "p:1", true, "\xE5\xBA\x97", "%"},
      // A bare "@" in the password: the last one ends it.
      {"http://user:p@ss@p:1", "p:1", true, "user", "p@ss"},
      // A colon after the first belongs to the password.
      {"user:a:b@p:1", "p:1", true, "user", "a:b"},
      {"http://user@p:1", "p:1", true, "user", ""},
      {"http://user:@p:1", "p:1", true, "user", ""},
      {"http://:secret@p:1", "p:1", true, "", "secret"},
      {"http://p:65535", "p:65535", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ProxyAddress> proxy = ParseProxyUrl(c.text, 80);
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->Server(), c.server);
    EXPECT_EQ(proxy->hasCredentials, c.hasCredentials);
    EXPECT_EQ(proxy->user, c.user);
    EXPECT_EQ(proxy->password, c.password);
  }
}

TEST(ParseProxyUrlTest, PortWhenNoneIsWrittenIsTheCallers) {
  EXPECT_EQ(ParseProxyUrl("http://p", 1080)->port, 1080);
  EXPECT_EQ(ParseProxyUrl("http://p/", 80)->port, 80);
}

TEST(ParseProxyUrlTest, RefusesWhatIsNoHttpProxy) {
  const std::string_view cases[] = {
      "",
      "http://",
      "https://proxy:443",      // a proxy spoken to over TLS
      "socks5://proxy:1080",    // another kind of proxy
      "ftp://proxy",
      "http://proxy:0",
      "http://proxy:65536",
      "http://proxy:",
      "http://proxy:80a",
      "http://proxy:3128/path",
      "http://proxy:3128?x",
      "http://pro xy:3128",
      "http://proxy:3128 ",
      "http=proxy:3128",        // a WinINet proxy list, not an address
      "http://user:pass@",
      "http://user:pass@:3128",
      "http://us%zzer:pass@p:1",  // a broken escape
      "http://user:pa%4@p:1",
      "http://user:pa%00ss@p:1",  // a zero byte
      "http://[::1",
      "http://[]:1",
      "http://[::1]x",
      "http://::1:3128",
      "http://a:1:2",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseProxyUrl(text, 80), std::nullopt);
  }
}

}  // namespace
}  // namespace orlecta
