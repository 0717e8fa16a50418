/*
 * Resolves a redirect's Location against the current request target and decides whether it may
 * reach a request line. ResolveLocation drops the fragment, reads a scheme with SchemeOf and any
 * "//server" with ParseAuthority, and builds the path against the current one. It then removes dot
 * segments from the part before "?" only, with RemoveDotSegments, and percent-encodes the whole
 * with EncodeForRequestLine. Any refused piece makes the result nothing. LocationIsSafe works
 * apart from this: it is the only check of kMaxLocationLength and of control bytes.
 */
#include "web/location.h"

#include <vector>

namespace orlecta {
namespace {

bool IsSchemeChar(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' ||
         c == '.';
}

bool IsHostChar(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '.' || c == '-' ||
         c == '_';
}

// The scheme of `location` in lower case when it starts with one
// ("https:"), else nothing.
std::optional<Text> SchemeOf(std::string_view location) {
  const std::size_t colon = location.find(':');
  // A colon at position 0, no colon at all, or a first character other than a letter means the
  // text starts with a path or server, not a scheme: "/a:b" and "//h" are both relative.
  if (colon == 0 || colon == std::string_view::npos || !IsAsciiLetter(location[0])) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    if (!IsSchemeChar(location[i])) return std::nullopt;
  }
  return TextLower(location.substr(0, colon));
}

// "host" or "host:port" into `target`; false when either is not acceptable.
bool ParseAuthority(std::string_view authority, RequestTarget& target) {
  std::string_view host = authority;
  // The default port depends on `secure`, so the caller must set the scheme before this runs; a
  // written port then replaces it.
  target.port = target.secure ? 443 : 80;
  if (const std::size_t colon = authority.find(':');
      colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    // At most five digits keeps `value` at 99999 or less, so the loop below cannot overflow
    // int32_t.
    if (port.empty() || port.size() > 5) return false;
    int32_t value = 0;
    for (char c : port) {
      if (!IsAsciiDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    // For example, "h:0" and "h:65536" are refused, while "h:8443" gives 8443.
    if (value < 1 || value > 65535) return false;
    target.port = value;
  }
  if (host.empty()) return false;
  for (char c : host) {
    if (!IsHostChar(c)) return false;  // "@" of a user name included
  }
  target.host = TextLower(host);
  return true;
}

// `path` with its "." and ".." segments removed (RFC 3986, 5.2.4).
Text RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  // The caller guarantees a leading "/". When no later "/" is found, `slash - at` is huge and
  // substr clamps it to the rest of the text.
  std::size_t at = 1;  // behind the leading "/"
  for (;;) {
    const std::size_t slash = path.find('/', at);
    const std::string_view segment = path.substr(at, slash - at);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      // ".." at the root is dropped rather than refused: "/../../x" gives "/x". When it is the
      // last segment, an empty one is kept, so the result ends in "/".
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();
    } else if (segment == ".") {
      // A final "." keeps a trailing "/": "/hk/a/." gives "/hk/a/".
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    at = slash + 1;
  }
  Text result;
  for (const std::string_view segment : kept) {
    result += '/';
    result += segment;
  }
  return result.empty() ? Text("/") : result;
}

// `text` with each space and byte of 0x80 and above percent-encoded.
Text EncodeForRequestLine(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Text encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only these bytes are changed; "%" and other ASCII pass as written, so an escape already in
    // the Location is not encoded twice.
    if (byte >= 0x80 || byte == ' ') {
      encoded += '%';
      // The high four bits select the first hex digit and the low four the second: byte 0xE4 gives
      // "%E4".
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace

bool LocationIsSafe(std::string_view location) {
  if (location.size() > kMaxLocationLength) return false;
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab (0x09), CR, LF and NUL all fall below 0x20; bytes of 0x80 and above are allowed here and
    // encoded later by ResolveLocation.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::optional<RequestTarget> ResolveLocation(const RequestTarget& from,
                                             std::string_view location) {
  // With no "#", find gives npos and the whole Location is kept.
  location = location.substr(0, location.find('#'));
  RequestTarget target = from;
  std::string_view rest = location;
  if (const std::optional<Text> scheme = SchemeOf(location)) {
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    target.secure = *scheme == "https";
    // Skips the scheme and its ":", so `rest` starts at the "//" checked next.
    rest.remove_prefix(scheme->size() + 1);
    // "https:path" without a server is not followed.
    if (rest.substr(0, 2) != "//") return std::nullopt;
  }

  // Path and query, before their dot segments are removed.
  Text path;
  // A scheme-relative "//host" keeps the current `secure`, and so the default port of the current
  // scheme.
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?");
    if (!ParseAuthority(rest.substr(0, end), target)) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end);
    path = rest.empty() || rest[0] == '?' ? TextConcat({"/", rest})
                                          : Text(rest);
  } else {
    // The current path without its query, the base for relative references.
    const std::string_view fromPath =
        std::string_view(from.path).substr(0, from.path.find('?'));
    if (rest.empty()) {
      // An empty reference, such as "#only" after the fragment is dropped, keeps the current path
      // together with its query.
      path = from.path;
    } else if (rest[0] == '/') {
      path = rest;
    } else if (rest[0] == '?') {
      // A query-only reference replaces the query and keeps the path: "?y=2" from
      // "/hk/a/registration?x=1" gives "/hk/a/registration?y=2".
      path = TextConcat({fromPath, rest});
    } else {
      // Replaces the last segment: "next" from "/hk/a/registration" gives "/hk/a/next". With no
      // "/" in the base, rfind gives npos, npos + 1 wraps to 0, and the base is empty.
      path = TextConcat({fromPath.substr(0, fromPath.rfind('/') + 1), rest});
    }
  }
  // Gives RemoveDotSegments the leading "/" it relies on.
  if (path.empty() || path[0] != '/') path.insert(0, 1, '/');
  const std::size_t query = path.find('?');
  // Dot segments are removed from the path only, so "/../" inside a query survives.
  const Text clean = TextConcat(
      {RemoveDotSegments(std::string_view(path).substr(0, query)),
       query == Text::npos ? std::string_view()
                           : std::string_view(path).substr(query)});
  // Encoding comes after the dot segments are removed, so an encoded "%2E" is never taken as a
  // dot.
  target.path = EncodeForRequestLine(clean);
  return target;
}

}  // namespace orlecta
