#ifndef ORLECTA_WEB_REDIRECT_H_
#define ORLECTA_WEB_REDIRECT_H_

// The steps of following one redirect that do not need the network: whether
// a Location may be followed at all, where it leads from the current place,
// and which of the caller's header lines go along.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// The longest Location that is followed.
inline constexpr std::size_t kMaxLocationLength = 8192;

// Where a request goes: scheme, server (host in lower case) and the path
// with its query, as it is written on the request line.
struct RequestTarget {
  bool secure = false;
  Text host;
  int32_t port = 0;
  Text path;

  bool SameServer(const RequestTarget& other) const {
    return host == other.host && port == other.port;
  }
};

// LocationIsSafe()
//
// False for a Location longer than kMaxLocationLength or holding a control
// character (a byte below 0x20, or 0x7F): such a redirect ends the exchange
// without a reply rather than reaching the request line.
//
// Example:
//   EXPECT_FALSE(LocationIsSafe("/p?\rCookie: x=1"));
bool LocationIsSafe(std::string_view location);

// ResolveLocation()
//
// The target `location` names, absolute or relative to `from`, as browsers
// resolve it: the fragment is dropped, "." and ".." segments are removed,
// and a space or a byte of 0x80 and above in the path or query is sent
// percent-encoded (%20, %E4...). Nothing for a scheme other than http and
// https, a user name, a host with other characters than letters, digits,
// ".", "-" and "_", or a port outside 1..65535.
//
// Example:
//   ResolveLocation({true, "a.test", 443, "/x/y?q"}, "../z#f")
//     gives {true, "a.test", 443, "/z"}.
std::optional<RequestTarget> ResolveLocation(const RequestTarget& from,
                                             std::string_view location);

// RedirectHeaders()
//
// The caller's header lines (separated by CRLF) for the next hop of a
// redirect: without its Cookie and Authorization lines when the hop goes to
// another server than the first request, and without Content-Type when the
// hop sends no body.
//
// Example:
//   EXPECT_EQ(RedirectHeaders("Cookie: a=1\r\nAccept: */*", true, true),
//             "Accept: */*");
Text RedirectHeaders(std::string_view headers, bool otherServer,
                     bool sendsBody);

}  // namespace orlecta

#endif  // ORLECTA_WEB_REDIRECT_H_
