#ifndef ORLECTA_FUZZ_FUZZ_CHECK_H_
#define ORLECTA_FUZZ_FUZZ_CHECK_H_

// What the fuzz targets share: stopping on a failed property, and the walk
// over code page 936 characters that text/text.h describes, written out
// plainly so the targets can check the fast scanner against it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// FUZZ_CHECK()
//
// Ends the process with a message naming the property when `condition` is
// false, so that libFuzzer keeps the input as a crash.
//
// Example:
//   FUZZ_CHECK(found == -1 || found >= 1);
#define FUZZ_CHECK(condition)                                            \
  do {                                                                   \
    if (!(condition)) {                                                  \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__,     \
                   __LINE__, #condition);                                \
      std::abort();                                                      \
    }                                                                    \
  } while (false)

namespace orlecta::fuzz {

// IsLead()
//
// Whether `byte` begins a double-byte character: 0x80 or above.
inline bool IsLead(char byte) { return static_cast<unsigned char>(byte) >= 0x80; }

// StartOffset()
//
// The 0-based offset of the 1-based position `position`, a position below 1
// counting as 1, as the text routines read a start.
//
// Example:
//   StartOffset(-3) gives 0; StartOffset(4) gives 3.
inline std::size_t StartOffset(int32_t position) {
  return position <= 1 ? 0 : static_cast<std::size_t>(position) - 1;
}

// CharStarts()
//
// The 0-based positions where a character begins on a walk over `text` from
// `from`: a lead byte and the byte after it are one character. A lead byte
// that is the last byte of the text (a broken character) is listed too.
//
// Example:
//   CharStarts("a\xB0\xA1b", 0) gives {0, 1, 3}.
inline std::vector<std::size_t> CharStarts(std::string_view text,
                                           std::size_t from) {
  std::vector<std::size_t> starts;
  for (std::size_t i = from; i < text.size(); i += IsLead(text[i]) ? 2 : 1) {
    starts.push_back(i);
  }
  return starts;
}

// IsBroken()
//
// Whether `text` ends in a broken character on a walk from `from`.
inline bool IsBroken(std::string_view text, std::size_t from) {
  const std::vector<std::size_t> starts = CharStarts(text, from);
  return !starts.empty() && starts.back() + 1 == text.size() &&
         IsLead(text.back());
}

// FoldedEqual()
//
// Whether `a` and `b` hold the same bytes, 'A' to 'Z' taken as 'a' to 'z'
// wherever they stand when `ignoreCase` is set.
inline bool FoldedEqual(std::string_view a, std::string_view b,
                        bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (ignoreCase) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}

// FromAlphabet()
//
// The bytes of `raw` mapped onto `alphabet`, each to the letter its value
// picks (modulo the alphabet's size): fuzzer bytes made into names, values
// or URLs of a chosen kind. `alphabet` must not be empty.
//
// Example:
//   FromAlphabet("\x00\x01\x05", "ab") gives "abb".
inline std::string FromAlphabet(std::string_view raw,
                                std::string_view alphabet) {
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    out += alphabet[static_cast<unsigned char>(c) % alphabet.size()];
  }
  return out;
}

// The printable ASCII characters, space to '~': no CR, LF or byte of 0x80
// and above.
inline constexpr std::string_view kPrintableAscii =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";

// Contains()
//
// Whether `part` stands somewhere in `whole`, as bytes.
inline bool Contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

}  // namespace orlecta::fuzz

#endif  // ORLECTA_FUZZ_FUZZ_CHECK_H_
