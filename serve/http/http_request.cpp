/*
 * Compares header names case-blind and splits a request's target at its first '?'. Header() scans
 * the fields in order with EqualsIgnoringCase(), so the first match wins. Path() and Query() each
 * cut at that same '?'.
 */
#include "serve/http/http_request.h"

namespace orlecta {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded; every other byte, including those outside ASCII, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string_view> HttpRequest::Header(
    std::string_view name) const {
  for (const HttpHeader& header : headers) {
    if (EqualsIgnoringCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::string_view HttpRequest::Path() const {
  // With no '?', find() gives npos and substr keeps the whole target: "/a?b" gives "/a", and "/a"
  // stays "/a".
  return std::string_view(target).substr(0, target.find('?'));
}

std::string_view HttpRequest::Query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string_view()
                                   : std::string_view(target).substr(mark + 1);
}

}  // namespace orlecta
