/*
 * Finds one parameter's value in a URL query string: QueryValue() splits the query on '&', decodes
 * each item's name with Decoded() and compares it to `name`, then returns the decoded value of the
 * first match.
 */
#include "serve/http/query.h"

namespace orlecta {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each '+' becomes a space and each "%XX" its byte; a '%' without two hex digits after it is
// copied as is, so "%zz%4" stays "%zz%4".
std::string Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view query,
                                      std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view()
                                          : query.substr(end + 1);
    const std::size_t equals = item.find('=');
    // Only the item's name is decoded, so "%66rom" matches "from"; an empty item matches only an
    // empty `name`.
    if (Decoded(item.substr(0, equals)) != name) continue;
    // An item without '=' counts as present with an empty value.
    return equals == std::string_view::npos ? std::string()
                                            : Decoded(item.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace orlecta
