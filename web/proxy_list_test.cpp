/*
 * Tests ProxyServerFor for bare servers, scheme entries and their precedence, the default port,
 * and empty text. It then checks BypassListCovers against a table of wildcard, case, separator and
 * "<local>" entries.
 */
#include "web/proxy_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orlecta {
namespace {

TEST(ProxyServerForTest, BareServerServesEveryScheme) {
  EXPECT_EQ(ProxyServerFor("127.0.0.1:8888", "http"), "127.0.0.1:8888");
  EXPECT_EQ(ProxyServerFor("127.0.0.1:8888", "https"), "127.0.0.1:8888");
}

TEST(ProxyServerForTest, SchemeEntryServesItsSchemeOnly) {
  EXPECT_EQ(ProxyServerFor("http=127.0.0.1:8888", "http"), "127.0.0.1:8888");
  EXPECT_EQ(ProxyServerFor("http=127.0.0.1:8888", "https"), std::nullopt);
  EXPECT_EQ(ProxyServerFor("HTTP=p:1", "http"), "p:1");
}

TEST(ProxyServerForTest, SchemeEntryWinsOverBareServer) {
  EXPECT_EQ(ProxyServerFor("any:1 https=secure:2", "https"), "secure:2");
  // An "https=" entry does not serve HTTP, so the bare "any:1" after it is used.
  EXPECT_EQ(ProxyServerFor("https=secure:2;any:1", "http"), "any:1");
}

TEST(ProxyServerForTest, PortEightyWhenNoneIsWritten) {
  EXPECT_EQ(ProxyServerFor("http=http://p", "http"), "p:80");
  EXPECT_EQ(ProxyServerFor("http://p:3128/", "https"), "p:3128");
}

TEST(ProxyServerForTest, EmptyTextMeansDirect) {
  EXPECT_EQ(ProxyServerFor("", "http"), std::nullopt);
  EXPECT_EQ(ProxyServerFor(" ; ", "https"), std::nullopt);
  // An empty server after "=" counts as no entry at all.
  EXPECT_EQ(ProxyServerFor("http=", "http"), std::nullopt);
}

TEST(BypassListCoversTest, Entries) {
  struct Case {
    std::string_view list, host;
    bool covers;
  };
  const Case cases[] = {
      {"", "www.mi.com", false},
      {"www.mi.com", "www.mi.com", true},
      {"WWW.MI.COM", "www.mi.com", true},
      {"mi.com", "www.mi.com", false},
      {"*.mi.com", "www.mi.com", true},
      {"*.mi.com", "mi.com", false},
      {"*mi.com", "mi.com", true},
      {"www.*.com", "www.mi.com", true},
      {"*", "www.mi.com", true},
      {"a.lan;www.mi.com", "www.mi.com", true},
      {"a.lan www.mi.com", "www.mi.com", true},
      {"a.lan;;b.lan", "www.mi.com", false},
      {"<local>", "intranet", true},
      {"<local>", "www.mi.com", false},
      {"127.*", "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + std::string(c.host));
    EXPECT_EQ(BypassListCovers(c.list, c.host), c.covers);
  }
}

}  // namespace
}  // namespace orlecta
