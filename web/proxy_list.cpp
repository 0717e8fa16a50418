/*
 * Reads WinINet's proxy text and bypass list. ProxyServerFor walks entries split on spaces and
 * semicolons and returns at once on a "scheme=server" entry for the scheme asked. Otherwise it
 * keeps the first bare server, normalised by ServerAddress to "host:port". BypassListCovers walks
 * the same kind of list and tests each entry against the host with "<local>" or the star matcher
 * MatchesPattern.
 */
#include "web/proxy_list.h"

#include "text/text.h"

namespace orlecta {
namespace {

std::string ServerAddress(std::string_view server) {
  constexpr std::string_view kHttp = "http://";
  if (StartsWithIgnoringAsciiCase(server, kHttp)) {
    // The prefix is removed in any letter case; no other scheme is stripped.
    server.remove_prefix(kHttp.size());
  }
  const std::size_t slash = server.find('/');
  // Anything from the first "/" on is dropped: "p:3128/" gives "p:3128".
  if (slash != std::string_view::npos) server = server.substr(0, slash);
  std::string address(server);
  // A CERN proxy listens on port 80 unless told otherwise.
  if (address.find(':') == std::string::npos) address += ":80";
  return address;
}

// Whether `text` matches `pattern`, where "*" stands for any run of
// characters, in any letter case. On a mismatch the text goes back to one
// character past where the last star began to match: time proportional to
// the two lengths multiplied, whatever the stars.
bool MatchesPattern(std::string_view pattern, std::string_view text) {
  const auto same = [](char a, char b) {
    return EqualsIgnoringAsciiCase(std::string_view(&a, 1),
                                   std::string_view(&b, 1));
  };
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Records where the star is and where its match began; it first tries to match an empty run.
      star = p++;
      starText = t;
    } else if (p < pattern.size() && same(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // Backtracks by letting the last star take one more character. Example: "*.mi.com" against
      // "mi.com" never finds the ".", runs out of text, and fails at the final check.
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool BypassListCovers(std::string_view bypassList, std::string_view host) {
  std::size_t at = 0;
  while (at < bypassList.size()) {
    const std::size_t end = bypassList.find_first_of(" ;", at);
    const std::string_view entry = bypassList.substr(
        at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Past the separator, or to the end when there is none; consecutive separators make empty
    // entries, which are skipped.
    at = end == std::string_view::npos ? bypassList.size() : end + 1;
    if (entry.empty()) continue;
    if (EqualsIgnoringAsciiCase(entry, "<local>")) {
      // "<local>" covers only names without a dot, and is never passed to the pattern matcher.
      if (host.find('.') == std::string_view::npos) return true;
      continue;
    }
    if (MatchesPattern(entry, host)) return true;
  }
  return false;
}

std::optional<std::string> ProxyServerFor(std::string_view proxyList,
                                          std::string_view scheme) {
  std::optional<std::string> forEveryScheme;
  std::size_t at = 0;
  while (at < proxyList.size()) {
    const std::size_t end = proxyList.find_first_of(" ;", at);
    const std::string_view entry = proxyList.substr(
        at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? proxyList.size() : end + 1;
    if (entry.empty()) continue;

    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // Only the first bare server is kept; a later one is ignored.
      if (!forEveryScheme) forEveryScheme = ServerAddress(entry);
      continue;
    }
    if (EqualsIgnoringAsciiCase(entry.substr(0, equals), scheme) &&
        equals + 1 < entry.size()) {
      // Returning here is what makes a scheme entry win over a bare server written before it.
      return ServerAddress(entry.substr(equals + 1));
    }
  }
  return forEveryScheme;
}

}  // namespace orlecta
