#ifndef ORLECTA_TEXT_CHAR_SCAN_H_
#define ORLECTA_TEXT_CHAR_SCAN_H_

// Character-aware substring search over code page 936 text, shared by the
// scanning operations of text.cpp.
//
// A byte of 0x80 or above and the byte after it form one character; a match
// only counts where a character begins. Rather than stepping through the
// text one character at a time and comparing at each step, the scanner looks
// for raw byte matches with memchr-based searches (or, with SSE2, by the
// first and the last byte of the sought text at 32 positions at a time) and
// then checks whether a match begins a character. That check looks back
// only as far as a cursor on a known character start, which moves forward
// past every match checked, so a whole scan stays linear.

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlecta::text_internal {

inline bool IsLeadByte(char byte) {
  return static_cast<unsigned char>(byte) >= 0x80;
}

inline char FoldAscii(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : byte;
}

// Whether `a` and `b` (of equal length) hold the same bytes, with 'A' to 'Z'
// taken as 'a' to 'z' wherever they stand when `ignoreCase` is set.
inline bool SameBytes(const char* a, const char* b, std::size_t n,
                      bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(a, b, n) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// CharScanner
//
// Finds, one after another, the places where `sought` (not empty) occurs at
// a character start in `text`, walking from the positions it is given. Only
// matches that lie wholly within the first `limit` bytes count. The walk
// stops at a broken character (a lead byte that is the last byte of `text`).
class CharScanner {
 public:
  static constexpr std::size_t kNone = std::string_view::npos;

  CharScanner(std::string_view text, std::string_view sought, bool ignoreCase,
              std::size_t limit)
      : text_(text),
        sought_(sought),
        ignoreCase_(ignoreCase),
        limit_(limit < text.size() ? limit : text.size()) {
    const char first = sought_.empty() ? '\0' : sought_[0];
    firstLower_ = ignoreCase_ ? FoldAscii(first) : first;
    firstUpper_ = (ignoreCase_ && firstLower_ >= 'a' && firstLower_ <= 'z')
                      ? static_cast<char>(firstLower_ - 32)
                      : firstLower_;
    lastByte_ = sought_.empty() ? '\0' : sought_.back();
#if defined(__SSE2__)
    // Both end bytes must stand as they are: no letter when case is ignored.
    pairSearch_ = sought_.size() >= 2 &&
                  (!ignoreCase_ ||
                   (!IsAsciiLetter(first) && !IsAsciiLetter(lastByte_)));
#endif
  }

  // The 0-based position of the next match at or after `from`, or kNone.
  // The walk goes on from `from`, which the caller vouches is where its walk
  // stands: the walk start, or a position behind a match it skipped or a
  // character it stepped over.
  std::size_t Next(std::size_t from) {
    cursor_ = from;
    std::size_t candidate = from;
    while (true) {
      candidate = RawFind(candidate);
      if (candidate == kNone) return kNone;
      if (IsCharStart(candidate)) {
        if (IsBrokenAt(candidate)) return kNone;
        return candidate;
      }
      ++candidate;
    }
  }

  // Whether `position` is the start of a character on the walk. Positions
  // must be asked in increasing order, none before the walk's position.
  bool IsCharStart(std::size_t position) {
    if (position > cursor_) {
      // Behind a byte below 0x80 a new character always begins: that byte is
      // a character of its own or the second byte of a pair. So only the run
      // of bytes of 0x80 or above just before `position` matters; they pair
      // up from its first byte, and its length decides.
      std::size_t runStart = position;
      while (runStart > cursor_ && IsLeadByte(text_[runStart - 1])) --runStart;
      cursor_ = (position - runStart) % 2 == 0 ? position : position + 1;
    }
    return cursor_ == position;
  }

  // Whether a walk that reaches `position` stops there: a lead byte with no
  // byte after it.
  bool IsBrokenAt(std::size_t position) const {
    return position + 1 == text_.size() && IsLeadByte(text_[position]);
  }

 private:
  // The first position at or after `from` where the bytes of `sought_` stand
  // within the limit, whether or not a character begins there.
  std::size_t RawFind(std::size_t from) {
    const std::size_t n = sought_.size();
    if (n > limit_) return kNone;
    const std::size_t last = limit_ - n;  // the last position a match fits
    while (from <= last) {
      std::size_t at =
          pairSearch_ ? FindEndBytes(from, last) : FindFirstByte(from, last);
      if (at == kNone) return kNone;
      if (SameBytes(text_.data() + at + 1, sought_.data() + 1, n - 1,
                    ignoreCase_)) {
        return at;
      }
      from = at + 1;
    }
    return kNone;
  }

  // The first position in [from, last] holding the first byte of `sought_`
  // (in either case when case is ignored), or kNone.
  std::size_t FindFirstByte(std::size_t from, std::size_t last) {
    std::size_t at = FindByte(firstLower_, from, last, nextLower_);
    if (firstUpper_ != firstLower_) {
      const std::size_t upper = FindByte(firstUpper_, from, last, nextUpper_);
      if (upper < at) at = upper;
    }
    return at;
  }

  // memchr over [from, last], remembering the answer in `cached`: a later
  // call with a `from` not past the remembered hit gets the same answer
  // without scanning again, which keeps a two-byte search linear.
  std::size_t FindByte(char byte, std::size_t from, std::size_t last,
                       std::size_t& cached) {
    if (cached != kUnknown && (cached == kNone || cached >= from)) {
      return cached;
    }
    const void* hit = std::memchr(text_.data() + from, byte, last - from + 1);
    cached = hit == nullptr
                 ? kNone
                 : static_cast<std::size_t>(static_cast<const char*>(hit) -
                                            text_.data());
    return cached;
  }

  // The first position in [from, last] holding the first byte of `sought_`
  // with its last byte where that would end, or kNone. Only with SSE2 and
  // `pairSearch_`: in most text the pair stands far more rarely than the
  // first byte alone (in HTML, "<h4>" against every "<"), and 32 positions
  // are tried at a time.
  std::size_t FindEndBytes(std::size_t from, std::size_t last) const {
    const char* bytes = text_.data();
    const std::size_t gap = sought_.size() - 1;
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(firstLower_);
    const __m128i end = _mm_set1_epi8(lastByte_);
    // Where the sixteen positions from `at` hold the pair, one bit each.
    const auto pairs = [&](std::size_t position) {
      const __m128i starts =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + position));
      const __m128i ends = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes + position + gap));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, end))));
    };
    // Thirty-two and then sixteen positions at a time while all of them may
    // hold a match: the bytes read end at `last` + `gap`, the end of the
    // limit.
    while (last - at >= 31) {
      const unsigned hits = pairs(at) | pairs(at + 16) << 16;
      if (hits != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(hits));
      }
      at += 32;
      if (at > last) return kNone;
    }
    if (last - at >= 15) {
      const unsigned hits = pairs(at);
      if (hits != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(hits));
      }
      at += 16;
    }
#endif
    for (; at <= last; ++at) {
      if (bytes[at] == firstLower_ && bytes[at + gap] == lastByte_) return at;
    }
    return kNone;
  }

  static constexpr std::size_t kUnknown = kNone - 1;

  std::string_view text_;
  std::string_view sought_;
  bool ignoreCase_;
  std::size_t limit_;
  std::size_t cursor_ = 0;  // a character start on the walk
  char firstLower_ = '\0';
  char firstUpper_ = '\0';
  char lastByte_ = '\0';
  bool pairSearch_ = false;  // FindEndBytes() in place of FindFirstByte()
  std::size_t nextLower_ = kUnknown;
  std::size_t nextUpper_ = kUnknown;
};

}  // namespace orlecta::text_internal

#endif  // ORLECTA_TEXT_CHAR_SCAN_H_
