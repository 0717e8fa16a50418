/*
 * Reads a case line, runs its input through the two step conversions (UTF-8 to UTF-16, then UTF-16
 * to code page 936) and writes the results into one result line in hex. UTF-8 input also goes
 * through Utf8ToCp936(), Utf8ToAnsi() and their in-place forms. Each step is called twice: first
 * with no buffer to get a size, then into a buffer of that size. Both that size and what was
 * written are reported, so the lines of two builds can be compared as text. Helpers build case
 * lines from input, and UTF-8 from code points.
 */
#include "tests/support/codepage_case.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/codepage_steps.h"
#include "text/codepage.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Reads fixed-width groups of hex digits, in upper or lower case. Any other character, or a length
// that is not a multiple of the width, gives nullopt. An empty string gives an empty vector, which
// is how a case with no input is read.
std::optional<std::vector<uint32_t>> ParseHex(std::string_view hex,
                                              std::size_t digitsPerValue) {
  if (hex.size() % digitsPerValue != 0) return std::nullopt;
  std::vector<uint32_t> values;
  for (std::size_t i = 0; i < hex.size(); i += digitsPerValue) {
    uint32_t value = 0;
    for (std::size_t j = i; j < i + digitsPerValue; ++j) {
      char c = hex[j];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return std::nullopt;
      }
      // The most significant digit comes first, e.g. "4E" gives 4*16+14 = 78.
      value = value * 16 + digit;
    }
    values.push_back(value);
  }
  return values;
}

// Writes the low `digits` nibbles of `value`, highest first, in upper case with zero padding; any
// higher bits are dropped, e.g. 0x41 with 4 digits gives "0041".
void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHexDigits[(value >> shift) & 0xF];
  }
}

// Converts `units` to code page 936 and appends "<a>:<bytes>".
void AppendCp936Result(std::string& out, const std::u16string& units) {
  int32_t count = static_cast<int32_t>(units.size());
  // This sizing call has no buffer. Its result is printed as <a> even when it is 0 or negative,
  // but a buffer is made and filled only when it is positive.
  int32_t size = Utf16ToCp936(units.data(), count, nullptr, 0);
  std::string bytes(size > 0 ? size : 0, '\0');
  int32_t written = size > 0 ? Utf16ToCp936(units.data(), count, bytes.data(),
                                            size)
                             : 0;
  out += std::to_string(size) + ":";
  // The loop is bounded by both the written count and the size, so a written count above the size
  // never reads beyond the buffer.
  for (int32_t i = 0; i < written && i < size; ++i) {
    AppendHex(out, static_cast<unsigned char>(bytes[i]), 2);
  }
}

// Appends " <label>:<bytes>".
void AppendBytesField(std::string& out, std::string_view label,
                      std::string_view bytes) {
  out += ' ';
  out += label;
  out += ':';
  for (char byte : bytes) AppendHex(out, static_cast<unsigned char>(byte), 2);
}

}  // namespace

// Splits the line at its first space into kind and hex, so "8" alone is an error while "8 " is the
// empty UTF-8 case.
std::string RunCodepageCase(std::string_view caseLine) {
  std::size_t space = caseLine.find(' ');
  if (space == std::string_view::npos) return "error";
  std::string_view kind = caseLine.substr(0, space);
  std::string_view hex = caseLine.substr(space + 1);
  std::string out;
  std::u16string units;
  std::string utf8;
  // For UTF-8, the first field reports the UTF-16 step, and its units then feed the code page step
  // just as a UTF-16 case's units do.
  if (kind == "8") {
    auto bytes = ParseHex(hex, 2);
    if (!bytes) return "error";
    utf8.assign(bytes->begin(), bytes->end());
    int32_t length = static_cast<int32_t>(utf8.size());
    // Empty input skips both calls, so size stays 0 and the field reads "0:".
    int32_t size = length > 0 ? Utf8ToUtf16(utf8.data(), length, nullptr, 0)
                              : 0;
    units.assign(size > 0 ? size : 0, u'\0');
    int32_t written =
        size > 0 ? Utf8ToUtf16(utf8.data(), length, units.data(), size) : 0;
    // Keeps only the written units when the writing call returned fewer than the size; otherwise
    // it keeps the whole sized buffer, also when that call returned 0.
    units.resize(written > 0 && written < size ? written : size);
    out += std::to_string(size) + ":";
    for (char16_t unit : units) AppendHex(out, unit, 4);
    out += ' ';
  } else if (kind == "16") {
    auto values = ParseHex(hex, 4);
    if (!values) return "error";
    // Each 16-bit value becomes one unit as given, unpaired surrogates included.
    units.assign(values->begin(), values->end());
  } else {
    return "error";
  }
  AppendCp936Result(out, units);
  if (kind == "8") {
    // What the program itself takes: both conversions at once, and
    // Utf8ToAnsi() on top of them.
    AppendBytesField(out, "cp936", Utf8ToCp936(utf8));
    const Bytes bytes = BytesFromText(utf8);
    AppendBytesField(out, "ansi", Utf8ToAnsi(bytes));
    // The same two, each written over its own input.
    Text inPlace(utf8);
    Utf8ToCp936InPlace(inPlace);
    AppendBytesField(out, "inplace", inPlace);
    // A separate Bytes is made here so that moving it into Utf8ToAnsi() leaves the `bytes` used
    // above as it was.
    Bytes moved = BytesFromText(utf8);
    AppendBytesField(out, "moved", Utf8ToAnsi(std::move(moved)));
  }
  return out;
}

// Two upper-case hex digits per byte, e.g. "A" gives "8 41"; empty input gives "8 ", which
// RunCodepageCase() reads as no input.
std::string Utf8CaseLine(std::string_view utf8) {
  std::string line = "8 ";
  for (char c : utf8) AppendHex(line, static_cast<unsigned char>(c), 2);
  return line;
}

std::string Utf16CaseLine(std::u16string_view units) {
  std::string line = "16 ";
  for (char16_t unit : units) AppendHex(line, unit, 4);
  return line;
}

// Chooses the length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three
// (surrogates too), otherwise four. For example, 0xE9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
std::string Utf8Of(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // For example, 0x1F600 gives F0, 0x80|0x1F = 9F, 0x80|0x18 = 98 and 0x80|0x00 = 80.
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

}  // namespace orlecta
