/*
 * Chooses which cookies to evict, and reads and rewrites cookie-file lines. CookiesToDrop ranks
 * positions newest first and keeps cookies until a host's quota or the overall quota is full. The
 * line functions share SplitFields, which cuts at most six tabs so that a value holding tabs stays
 * one field. CookieLine fields are views into the parsed line, which must outlive them.
 */
#include "web/cookie_limit.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace orlecta {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::size_t kFields = 7;

// The fields of a Netscape cookie line, separated by tabs; the value, the
// last, may hold anything.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  // Stopping after six cuts leaves any further tabs inside the last field. A line with fewer tabs
  // just yields fewer fields, and an empty line yields one empty field.
  while (fields.size() + 1 < kFields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

}  // namespace

std::vector<std::size_t> CookiesToDrop(std::span<const StoredCookie> cookies,
                                       std::size_t perHost,
                                       std::size_t total) {
  // Newest first: a larger age, then a later place in the list.
  std::vector<std::size_t> order(cookies.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     if (cookies[a].age != cookies[b].age) {
                       return cookies[a].age > cookies[b].age;
                     }
                     return a > b;
                   });
  std::map<std::string, std::size_t> keptOfHost;
  std::size_t kept = 0;
  std::vector<std::size_t> dropped;
  for (std::size_t at : order) {
    // A dropped cookie adds to neither count, so a host's surplus never uses up the total. With
    // a1, a2, a3, b0, perHost 2 and total 3, a1 is dropped and b0 still fits.
    std::size_t& ofHost = keptOfHost[TextLower(cookies[at].host)];
    if (ofHost < perHost && kept < total) {
      ++ofHost;
      ++kept;
    } else {
      dropped.push_back(at);
    }
  }
  std::sort(dropped.begin(), dropped.end());
  return dropped;
}

std::optional<CookieLine> ParseCookieLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  // SplitFields caps the count at seven, so this rejects only lines with fewer than six tabs.
  if (fields.size() != kFields) return std::nullopt;
  CookieLine cookie;
  cookie.domain = fields[0];
  if (cookie.domain.starts_with(kHttpOnlyPrefix)) {
    cookie.domain.remove_prefix(kHttpOnlyPrefix.size());
  }
  cookie.path = fields[2];
  cookie.name = fields[5];
  const std::string_view expires = fields[4];
  const auto [end, error] = std::from_chars(
      expires.data(), expires.data() + expires.size(), cookie.expires);
  // The whole expiry field must be an integer, with a leading minus allowed: empty, "soon" or
  // "12x" fail.
  if (error != std::errc() || end != expires.data() + expires.size()) {
    return std::nullopt;
  }
  return cookie;
}

std::string ExpiredCookieLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  std::string expired;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) expired += '\t';
    // With fewer than five fields nothing is replaced, and the line comes back as given.
    expired += i == 4 ? std::string_view("1") : fields[i];
  }
  return expired;
}

std::string CookieHost(std::string_view domain) {
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return TextLower(domain);
}

}  // namespace orlecta
