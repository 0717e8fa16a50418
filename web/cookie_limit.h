#ifndef ORLECTA_WEB_COOKIE_LIMIT_H_
#define ORLECTA_WEB_COOKIE_LIMIT_H_

// How the process-wide cookie store is kept small: at most a number of
// cookies per host and in all, the oldest dropped first, whatever a server
// sets. The choice is pure; the platform's cookie store applies it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlecta {

inline constexpr std::size_t kMaxCookiesPerHost = 50;
inline constexpr std::size_t kMaxCookies = 3000;

// StoredCookie
//
// One cookie of the store: the host it belongs to and its age, a number
// that is larger for a cookie set later.
struct StoredCookie {
  std::string_view host;
  uint64_t age = 0;
};

// CookiesToDrop()
//
// The positions in `cookies` (in increasing order) of the cookies to remove
// so that at most `perHost` remain for each host and `total` in all, the
// oldest of a host, then the oldest of all, going first. Hosts compare
// without regard to ASCII letter case. Of two cookies of one age, the later
// in the list counts as the newer.
//
// Example:
//   std::vector<StoredCookie> cookies = {{"a", 1}, {"a", 3}, {"b", 2}};
//   EXPECT_EQ(CookiesToDrop(cookies, 1, 10), std::vector<std::size_t>{0});
//   EXPECT_EQ(CookiesToDrop(cookies, 5, 2), std::vector<std::size_t>{0});
std::vector<std::size_t> CookiesToDrop(std::span<const StoredCookie> cookies,
                                       std::size_t perHost,
                                       std::size_t total);

// CookieLine
//
// The fields of a cookie in the Netscape cookie file format (tab separated:
// domain, subdomains, path, secure, expiry, name, value), as a cookie store
// lists them. A domain written "#HttpOnly_example.com" is an HTTP-only
// cookie of example.com.
struct CookieLine {
  std::string_view domain;  // as written, "#HttpOnly_" taken off
  std::string_view path;
  std::string_view name;
  int64_t expires = 0;      // seconds since 1970; 0 for a session cookie
};

// ParseCookieLine()
//
// The fields of `line`; nothing when it does not have the seven fields.
//
// Example:
//   auto c = ParseCookieLine("#HttpOnly_.mi.com\tTRUE\t/\tFALSE\t0\tid\tx");
//   EXPECT_EQ(c->domain, ".mi.com");
//   EXPECT_EQ(c->name, "id");
std::optional<CookieLine> ParseCookieLine(std::string_view line);

// ExpiredCookieLine()
//
// `line` (a cookie line ParseCookieLine() reads) with its expiry set to the
// first second of 1970: given to a cookie store, it takes the place of the
// cookie `line` names, which the store then drops as expired.
//
// Example:
//   EXPECT_EQ(ExpiredCookieLine("www.mi.com\tFALSE\t/\tFALSE\t0\tid\tx"),
//             "www.mi.com\tFALSE\t/\tFALSE\t1\tid\tx");
std::string ExpiredCookieLine(std::string_view line);

// CookieHost()
//
// The host a cookie's domain names: without a leading dot, in lower case.
//
// Example:
//   EXPECT_EQ(CookieHost(".WWW.mi.com"), "www.mi.com");
std::string CookieHost(std::string_view domain);

}  // namespace orlecta

#endif  // ORLECTA_WEB_COOKIE_LIMIT_H_
