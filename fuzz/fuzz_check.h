#ifndef ORLECTA_FUZZ_FUZZ_CHECK_H_
#define ORLECTA_FUZZ_FUZZ_CHECK_H_

// What the fuzz targets share: stopping on a failed property, and the walk
// over code page 936 characters that text/text.h describes, written out
// plainly so the targets can check the fast scanner against it.

#include <cstdio>
#include <cstdlib>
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

// Contains()
//
// Whether `part` stands somewhere in `whole`, as bytes.
inline bool Contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

}  // namespace orlecta::fuzz

#endif  // ORLECTA_FUZZ_FUZZ_CHECK_H_
