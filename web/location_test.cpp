/*
 * Checks ResolveLocation against a fixed current target that has a query, across absolute,
 * scheme-relative, absolute-path, relative and query-only references. It also checks the Locations
 * it must refuse, that no length limit applies to resolution, and where LocationIsSafe draws its
 * limits on length and control bytes.
 */
#include "web/location.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

// The query here lets the "?y=2" and "#only" cases show a query being replaced and being kept.
const RequestTarget kFrom{true, "www.mi.com", 443, "/hk/a/registration?x=1"};

TEST(LocationTest, ResolvesLocations) {
  struct Case {
    std::string_view location;
    bool secure;
    std::string_view host;
    int32_t port;
    std::string_view path;
  };
  // Each case lists the expected target in full, so a wrong scheme or default port fails as well
  // as a wrong path.
  const Case cases[] = {
      {"https://Other.TEST:8443/p?q#frag", true, "other.test", 8443, "/p?q"},
      {"http://other.test", false, "other.test", 80, "/"},
      {"HTTP://other.test?q=1", false, "other.test", 80, "/?q=1"},
      {"//other.test/p", true, "other.test", 443, "/p"},
      {"/new?imei=1", true, "www.mi.com", 443, "/new?imei=1"},
      {"next", true, "www.mi.com", 443, "/hk/a/next"},
      {"../../../up/./x/../y", true, "www.mi.com", 443, "/up/y"},
      {"./", true, "www.mi.com", 443, "/hk/a/"},
      {"?y=2", true, "www.mi.com", 443, "/hk/a/registration?y=2"},
      {"#only", true, "www.mi.com", 443, "/hk/a/registration?x=1"},
      // Dots in the query are not path segments.
      {"/p?a=/../b", true, "www.mi.com", 443, "/p?a=/../b"},
      // Spaces and raw 8-bit bytes are sent percent-encoded; a "%" already
      // written stays as it is.
      {"/p q?\xE4\xB8\xAD=%41\xFF", true, "www.mi.com", 443,
       "/p%20q?%E4%B8%AD=%41%FF"},
  };
  for (const Case& c : cases) {
    const std::optional<RequestTarget> to = ResolveLocation(kFrom, c.location);
    ASSERT_TRUE(to.has_value()) << c.location;
    EXPECT_EQ(to->secure, c.secure) << c.location;
    EXPECT_EQ(to->host, c.host) << c.location;
    EXPECT_EQ(to->port, c.port) << c.location;
    EXPECT_EQ(to->path, c.path) << c.location;
  }
}

TEST(LocationTest, RefusesWhatItCannotFollow) {
  for (std::string_view location :
       {"ftp://other.test/x", "javascript:alert(1)", "https:/p", "https:p",
        "https://user:pw@other.test/", "https://other.test:0/",
        "https://other.test:65536/", "https://other.test:/",
        "https://:443/", "https://[::1]/", "https://oth%65r.test/",
        "https://\xE4\xB8\xAD.test/"}) {
    EXPECT_FALSE(ResolveLocation(kFrom, location).has_value()) << location;
  }
}

// The 70000-byte query is far past kMaxLocationLength. That limit belongs to LocationIsSafe only,
// so ResolveLocation keeps the text whole.
TEST(LocationTest, LongLocationsResolveInFull) {
  const std::string query(70000, 'q');
  const std::optional<RequestTarget> to =
      ResolveLocation(kFrom, "https://www.mi.com/long?" + query);
  ASSERT_TRUE(to.has_value());
  EXPECT_EQ(to->path, "/long?" + query);
}

TEST(LocationTest, UnsafeLocations) {
  // The limit is inclusive: exactly kMaxLocationLength bytes pass, one more fails.
  EXPECT_TRUE(LocationIsSafe(std::string(kMaxLocationLength, 'a')));
  EXPECT_FALSE(LocationIsSafe(std::string(kMaxLocationLength + 1, 'a')));
  // Space, "~", and bytes 0x80 and 0xFF are not control characters here.
  EXPECT_TRUE(LocationIsSafe("/p?\x80\xFF ~"));
  const std::string_view unsafe[] = {
      "/p?\rCookie:stolen=1", "/p\n", "/p\x1b[0m", "/p\x7f",
      std::string_view("/p\0q", 4), "/p\tq"};
  for (std::string_view location : unsafe) {
    EXPECT_FALSE(LocationIsSafe(location)) << location;
  }
}

}  // namespace
}  // namespace orlecta
