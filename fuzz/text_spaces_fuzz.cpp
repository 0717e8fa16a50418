// TextTrim(), TextStripSpaces(), TextLower() and TextToInt(): trimmed text is
// a piece of the text with no space at either end (but before a broken last
// character, which is cut off alone); stripped text holds the
// characters that are not spaces, in order; lower case changes only the
// letters 'A' to 'Z' that begin a character; a number written out reads back.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"

namespace orlecta::fuzz {
namespace {

constexpr std::string_view kWideSpace = "\xA1\xA1";

// The characters of `text` from its first byte, a broken last one included.
std::vector<std::string_view> Chars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t p : CharStarts(text, 0)) {
    chars.push_back(text.substr(p, IsLead(text[p]) ? 2 : 1));
  }
  return chars;
}

bool IsSpace(std::string_view character) {
  return character == " " || character == kWideSpace;
}

void CheckTrimAndStrip(std::string_view text) {
  const Text trimmed = TextTrim(text);
  FUZZ_CHECK(Contains(text, trimmed));
  const std::vector<std::string_view> chars = Chars(trimmed);
  FUZZ_CHECK(!IsBroken(trimmed, 0));
  if (!chars.empty()) FUZZ_CHECK(!IsSpace(chars.front()));
  // A broken last character is cut off with the spaces before it left
  // standing; otherwise no space ends the text and trimming again keeps it.
  if (!IsBroken(text, 0)) {
    if (!chars.empty()) FUZZ_CHECK(!IsSpace(chars.back()));
    FUZZ_CHECK(TextTrim(trimmed) == trimmed);
  }

  // Stripping keeps each whole character that is not a space, in order.
  std::string kept;
  for (std::string_view c : Chars(text)) {
    if (c.size() == 1 && IsLead(c[0])) break;  // broken: dropped
    if (!IsSpace(c)) kept.append(c);
  }
  const Text stripped = TextStripSpaces(text);
  FUZZ_CHECK(stripped == kept);
  // Trimming first changes nothing of that.
  FUZZ_CHECK(TextStripSpaces(trimmed) == stripped);
}

void CheckLower(std::string_view text) {
  const Text lower = TextLower(text);
  FUZZ_CHECK(lower.size() == text.size());
  std::vector<bool> starts(text.size(), false);
  for (std::size_t p : CharStarts(text, 0)) starts[p] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool upper = starts[i] && text[i] >= 'A' && text[i] <= 'Z';
    FUZZ_CHECK(lower[i] == (upper ? static_cast<char>(text[i] + 32) : text[i]));
  }
  FUZZ_CHECK(TextLower(lower) == lower);
}

// The number written in ASCII, then with full-width digits and sign
// (0xA3 0xB0 to 0xA3 0xB9, 0xA3 0xAD), behind spaces of both widths.
void CheckToInt(int32_t value, std::string_view tail) {
  const std::string ascii = std::to_string(value);
  std::string wide = std::string(kWideSpace) + "\t";
  for (char c : ascii) {
    wide += '\xA3';
    wide += static_cast<char>(static_cast<unsigned char>(c) + 0x80);
  }
  // A tail that begins with a digit would continue the number.
  const bool tailIsDigit =
      !tail.empty() && (std::isdigit(static_cast<unsigned char>(tail[0])) ||
                        (tail.size() > 1 && tail[0] == '\xA3' &&
                         static_cast<unsigned char>(tail[1]) >= 0xB0 &&
                         static_cast<unsigned char>(tail[1]) <= 0xB9));
  if (tailIsDigit) tail = {};
  FUZZ_CHECK(TextToInt(ascii) == value);
  FUZZ_CHECK(TextToInt(" " + ascii + std::string(tail)) == value);
  FUZZ_CHECK(TextToInt(wide + std::string(tail)) == value);
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  const int32_t value = input.ConsumeIntegral<int32_t>();
  const std::string tail = input.ConsumeRandomLengthString(8);
  const std::string text = input.ConsumeRemainingBytesAsString();
  CheckTrimAndStrip(text);
  CheckLower(text);
  CheckToInt(value, tail);
  // Whatever the text, leading spaces do not change the number it reads as.
  FUZZ_CHECK(TextToInt(text) == TextToInt(" \xA1\xA1" + text));
}

}  // namespace orlecta::fuzz
