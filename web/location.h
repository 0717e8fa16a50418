#ifndef ORLECTA_WEB_LOCATION_H_
#define ORLECTA_WEB_LOCATION_H_

// Where a redirect's Location leads: whether it may reach a request line at
// all, and the request target it names from the current one. The redirect
// policy (web/redirect.h) uses these for each hop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// The longest Location that is followed.
inline constexpr std::size_t kMaxLocationLength = 8192;

// Where a request goes: scheme, server and the path with its query, as it
// is written on the request line. A host read from a Location is in lower
// case.
struct RequestTarget {
  bool secure = false;
  Text host;
  int32_t port = 0;
  Text path;

  // Whether `other` is on the same server: the same host, in any letter
  // case, and port.
  bool SameServer(const RequestTarget& other) const {
    return port == other.port && EqualsIgnoringAsciiCase(host, other.host);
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

}  // namespace orlecta

#endif  // ORLECTA_WEB_LOCATION_H_
