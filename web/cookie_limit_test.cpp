/*
 * Checks the cookie quota choice against a table of small cases and a flood from one host. Also
 * checks the cookie-line helpers on HttpOnly domains, values holding tabs, short lines and
 * non-numeric expiries.
 */
#include "web/cookie_limit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orlecta {
namespace {

struct DropCase {
  const char* what;
  std::vector<StoredCookie> cookies;
  std::size_t perHost;
  std::size_t total;
  std::vector<std::size_t> dropped;
};

// Trace of "both limits at once", newest first: a6 and a5 fill host a, and a4 (position 2) is host
// surplus. b3 makes three in all, then c2 and c1 (positions 4 and 5) exceed the total.
TEST(CookiesToDropTest, Table) {
  const DropCase cases[] = {
      {"nothing stored", {}, 2, 3, {}},
      {"within both limits", {{"a", 1}, {"b", 2}}, 2, 3, {}},
      {"a host over its limit loses its oldest",
       {{"a", 5}, {"a", 1}, {"a", 3}, {"b", 2}}, 2, 10, {1}},
      {"hosts count apart", {{"a", 1}, {"b", 2}, {"a", 3}, {"b", 4}}, 1, 10,
       {0, 1}},
      {"over the total: the oldest of all go",
       {{"a", 4}, {"b", 1}, {"c", 3}, {"d", 2}}, 5, 2, {1, 3}},
      {"a host's surplus goes before the total is counted",
       {{"a", 1}, {"a", 2}, {"a", 3}, {"b", 0}}, 2, 3, {0}},
      {"both limits at once",
       {{"a", 6}, {"a", 5}, {"a", 4}, {"b", 3}, {"c", 2}, {"c", 1}}, 2, 3,
       {2, 4, 5}},
      {"hosts differ only in letter case", {{"Mi.com", 1}, {"mi.COM", 2}}, 1,
       10, {0}},
      {"one age: the later in the list is the newer",
       {{"a", 7}, {"a", 7}, {"a", 7}}, 1, 10, {0, 1}},
      {"a limit of zero drops all", {{"a", 1}, {"b", 2}}, 0, 10, {0, 1}},
  };
  for (const DropCase& c : cases) {
    // The case's description labels any failure, since the whole table runs inside one test.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CookiesToDrop(c.cookies, c.perHost, c.total), c.dropped);
  }
}

// Each position equals its age, so the newest fifty are positions 60 to 109 and positions 0 to 59
// go; 110 cookies stay far below kMaxCookies.
TEST(CookiesToDropTest, FloodOfOneHostKeepsTheNewestFifty) {
  std::vector<StoredCookie> cookies;
  for (uint64_t age = 0; age < 110; ++age) cookies.push_back({"mi.com", age});
  std::vector<std::size_t> expected;
  for (std::size_t at = 0; at < 60; ++at) expected.push_back(at);
  EXPECT_EQ(CookiesToDrop(cookies, kMaxCookiesPerHost, kMaxCookies),
            expected);
}

TEST(ParseCookieLineTest, Fields) {
  // Eight tab-separated parts: the seventh field is the value "a\tb", which ParseCookieLine
  // accepts whole.
  auto cookie = ParseCookieLine(
      "#HttpOnly_.mi.com\tTRUE\t/hk\tTRUE\t1700000000\tid\ta\tb");
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(cookie->domain, ".mi.com");
  EXPECT_EQ(cookie->path, "/hk");
  EXPECT_EQ(cookie->name, "id");
  EXPECT_EQ(cookie->expires, 1700000000);

  // The trailing tab gives an empty seventh field, which still counts.
  cookie = ParseCookieLine("www.mi.com\tFALSE\t/\tFALSE\t0\tempty\t");
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(cookie->domain, "www.mi.com");
  EXPECT_EQ(cookie->name, "empty");
  EXPECT_EQ(cookie->expires, 0);

  EXPECT_FALSE(ParseCookieLine("").has_value());
  // Five tabs give only six fields.
  EXPECT_FALSE(ParseCookieLine("mi.com\tFALSE\t/\tFALSE\t0\tid").has_value());
  // A non-numeric expiry fails even though all seven fields are there.
  EXPECT_FALSE(
      ParseCookieLine("mi.com\tFALSE\t/\tFALSE\tsoon\tid\tx").has_value());
}

TEST(ExpiredCookieLineTest, OnlyTheExpiryChanges) {
  EXPECT_EQ(ExpiredCookieLine("www.mi.com\tFALSE\t/\tFALSE\t0\tid\tx"),
            "www.mi.com\tFALSE\t/\tFALSE\t1\tid\tx");
  // The HttpOnly mark stays, and a value with tabs in it stays whole.
  EXPECT_EQ(ExpiredCookieLine(
                "#HttpOnly_.mi.com\tTRUE\t/hk\tTRUE\t1700000000\tid\ta\tb"),
            "#HttpOnly_.mi.com\tTRUE\t/hk\tTRUE\t1\tid\ta\tb");
  // The line read back names the same cookie (its fields are views into it).
  const std::string line = ExpiredCookieLine("mi.com\tTRUE\t/\tFALSE\t0\tn\t");
  const auto expired = ParseCookieLine(line);
  ASSERT_TRUE(expired.has_value());
  EXPECT_EQ(expired->expires, 1);
  EXPECT_EQ(expired->name, "n");
}

TEST(CookieHostTest, DotAndCase) {
  EXPECT_EQ(CookieHost(".WWW.mi.com"), "www.mi.com");
  EXPECT_EQ(CookieHost("www.mi.com"), "www.mi.com");
  // An empty domain has no dot to remove and stays empty.
  EXPECT_EQ(CookieHost(""), "");
}

}  // namespace
}  // namespace orlecta
