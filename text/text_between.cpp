#include "text/text_between.h"

#include <optional>

namespace orlecta {
namespace {

// "#引号" ("quotation mark") in code page 936: callers write it in a marker
// to stand for a double quote.
constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";

Text WithQuotes(std::string_view marker) {
  return TextReplace(marker, kQuoteWord, "\"", 1, std::nullopt,
                     /*ignoreCase=*/false);
}

}  // namespace

Text TextBetween(std::string_view text, std::string_view leftMarker,
                 std::string_view rightMarker, int32_t startPosition,
                 bool ignoreCase) {
  const Text left = WithQuotes(leftMarker);
  const Text right = WithQuotes(rightMarker);

  const int32_t leftAt = TextFind(text, left, startPosition, ignoreCase);
  if (leftAt == -1) return Text();
  // The right marker is looked for behind the left one, never inside it.
  const int32_t inner = leftAt + TextLength(left);
  const int32_t rightAt = TextFind(text, right, inner, ignoreCase);
  if (rightAt == -1) return Text();
  return TextMid(text, inner, rightAt - inner);
}

}  // namespace orlecta
