// TextBetween(): the result is a piece of the text; a text built as
// prefix + left + middle + right + suffix, where the markers are first found
// at those places, gives the middle; "#引号" in a marker finds what a double
// quote there finds.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "text/text_between.h"

namespace orlecta::fuzz {
namespace {

constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";

// `marker` with bytes of 0x80 and above cleared of their high bit, so that a
// quote word put into it stands at a character start.
std::string Ascii(std::string marker) {
  for (char& c : marker) c = static_cast<char>(c & 0x7F);
  return marker;
}

// Each double quote of `marker` written as the quote word.
std::string QuotesAsWords(std::string_view marker) {
  std::string out;
  for (char c : marker) {
    if (c == '"') {
      out += kQuoteWord;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  const bool ignoreCase = input.ConsumeBool();
  const int32_t start = input.ConsumeIntegralInRange<int32_t>(-2, 64);
  const std::string left = input.ConsumeRandomLengthString(8);
  const std::string right = input.ConsumeRandomLengthString(8);
  const std::string prefix = input.ConsumeRandomLengthString(32);
  const std::string middle = input.ConsumeRandomLengthString(32);
  const std::string suffix = input.ConsumeRemainingBytesAsString();

  // Whatever the text, the result is a piece of it.
  const std::string text = prefix + middle + suffix;
  FUZZ_CHECK(Contains(text, TextBetween(text, left, right, start, ignoreCase)));

  // The built text, when the markers are first found where they were put.
  const std::string built = prefix + left + middle + right + suffix;
  const int32_t leftAt = TextLength(prefix) + 1;
  const int32_t rightAt = leftAt + TextLength(left) + TextLength(middle);
  if (!Contains(left, kQuoteWord) && !Contains(right, kQuoteWord) &&
      TextFind(built, left, 1, ignoreCase) == leftAt &&
      TextFind(built, right, leftAt + TextLength(left), ignoreCase) == rightAt) {
    FUZZ_CHECK(TextBetween(built, left, right, 0, ignoreCase) == middle);
    FUZZ_CHECK(TextBetween(built, left, right, 1, ignoreCase) == middle);
  }

  // Markers in ASCII: the quote word is read as a double quote.
  const std::string asciiLeft = Ascii(left);
  const std::string asciiRight = Ascii(right);
  FUZZ_CHECK(TextBetween(built, QuotesAsWords(asciiLeft),
                         QuotesAsWords(asciiRight), start, ignoreCase) ==
             TextBetween(built, asciiLeft, asciiRight, start, ignoreCase));
}

}  // namespace orlecta::fuzz
