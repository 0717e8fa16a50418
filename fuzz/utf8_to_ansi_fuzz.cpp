// Utf8ToAnsi(). Any bytes: no zero byte in the output, no more bytes than
// the input holds before its first zero (a character of two or more UTF-8
// bytes gives at most two, an invalid sequence one question mark), the bytes
// after the zero change nothing, and the output is well-formed code page 936:
// each character a byte below 0x80, 0x80 (the euro sign) or 0xFF (U+F8F5),
// or a lead byte 0x81 to 0xFE with a second byte 0x40 to 0xFE other than
// 0x7F. ASCII comes back as it is. Characters written in UTF-8 one after
// another convert one by one. Bytes handed over to be converted in their
// own buffer give the same text as bytes that are copied.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"
#include "tests/support/codepage_case.h"

namespace orlecta::fuzz {
namespace {

bool IsWellFormedCp936(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80 || lead == 0x80 || lead == 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 == text.size()) return false;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < 0x40 || second == 0x7F || second == 0xFF) return false;
    i += 2;
  }
  return true;
}

void CheckAnyBytes(std::string_view bytes) {
  const Bytes input = BytesFromText(bytes);
  const Text text = Utf8ToAnsi(input);
  // Converted in the input's own buffer, the same text.
  FUZZ_CHECK(Utf8ToAnsi(BytesFromText(bytes)) == text);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  const std::size_t zero = bytes.find('\0');
  FUZZ_CHECK(text.size() <= bytes.substr(0, zero).size());
  FUZZ_CHECK(IsWellFormedCp936(text));
  // The bytes after the first zero change nothing, as long as one follows
  // it. (A zero that ends the input may not: there an unfinished sequence
  // takes the ASCII byte behind it, a zero too, along into its "?", as
  // Windows' converter does under Wine.)
  if (zero != std::string_view::npos && zero + 1 < bytes.size()) {
    const std::string upToZero(bytes.substr(0, zero + 1));
    FUZZ_CHECK(Utf8ToAnsi(BytesFromText(upToZero + "a")) == text);
  }

  // ASCII without zero bytes: the bytes themselves.
  std::string ascii;
  for (char c : bytes) {
    if (c > 0) ascii += c;
  }
  FUZZ_CHECK(Utf8ToAnsi(BytesFromText(ascii)) == ascii);
}

// Characters from the input (no zero, no surrogates) in UTF-8: the whole
// converts to the characters' conversions one after another, each of them
// one or two bytes ("??" for one outside the BMP, as UTF-16 has two units).
void CheckCharacters(FuzzedDataProvider& input) {
  std::string utf8, expected;
  while (input.remaining_bytes() > 0) {
    uint32_t code = input.ConsumeIntegralInRange<uint32_t>(1, 0x10FFFF);
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    const std::string one = Utf8Of(code);
    const Text alone = Utf8ToAnsi(BytesFromText(one));
    if (code >= 0x10000) {
      FUZZ_CHECK(alone == "??");
    } else {
      FUZZ_CHECK(alone.size() == 1 || alone.size() == 2);
    }
    if (code < 0x80) FUZZ_CHECK(alone == one);
    utf8 += one;
    expected += alone;
  }
  FUZZ_CHECK(Utf8ToAnsi(BytesFromText(utf8)) == expected);
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    CheckCharacters(input);
  } else {
    CheckAnyBytes(input.ConsumeRemainingBytesAsString());
  }
}

}  // namespace orlecta::fuzz
