#ifndef ORLECTA_TEXT_UTF8_DECODE_CORE_H_
#define ORLECTA_TEXT_UTF8_DECODE_CORE_H_

// The UTF-8 decoding loop of the native converter, one copy of the rules for
// every use: it hands what it decodes to a sink, so that the same loop
// encodes each character straight to code page 936 (Utf8ToCp936() in
// codepage_posix.cpp) or, in the test support, counts or writes UTF-16 units
// (tests/support/utf8_decoder.h).
//
// The units are exactly those that MultiByteToWideChar(65001, 0, ...)
// gives, as measured under Wine, also for invalid input:
//
// - A byte 00..7F is itself.
// - A byte that cannot begin a sequence (80..C1, F5..FF) is one U+FFFD.
// - A lead byte (C2..DF takes one trail byte, E0..EF two, F0..F4 three) with
//   fewer bytes after it than it takes: the rest of the input, lead byte
//   included, is one U+FFFD, even when those bytes are not trail bytes.
// - The first trail byte must lie in the lead byte's range: A0..BF after E0,
//   80..9F after ED, 90..BF after F0, 80..8F after F4, else 80..BF. Outside
//   it, the lead byte is one U+FFFD, together with that byte when it is some
//   other trail byte (80..BF), alone otherwise.
// - Every further trail byte must be 80..BF; at the first that is not, the
//   bytes before it are one U+FFFD and it is read anew.
// - A complete sequence is its code point: one unit, or a surrogate pair
//   above U+FFFF.
//
// A sink has two member functions, each returning false to stop the
// decoding:
//
//   bool Put(char16_t unit);
//     One UTF-16 unit: a decoded character, one half of a surrogate pair, or
//     U+FFFD for invalid bytes.
//   bool PutAscii(const unsigned char* bytes, std::size_t count);
//     The first `count` (1 to 16) of the sixteen bytes at `bytes` are ASCII,
//     each its own unit; all sixteen may be read.

#include <cstddef>
#include <cstdint>

#include "text/ascii_blocks.h"

namespace orlecta::utf8_internal {

inline constexpr char16_t kReplacement = 0xFFFD;

// What DecodeUtf8With() returns when the sink refuses a unit.
inline constexpr std::size_t kFailed = SIZE_MAX;

inline bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// DecodeUtf8With()
//
// Decodes the characters of p[0, n) that begin at or after `start` and
// before `stop`, the last of them possibly running past `stop`, into `sink`.
// Returns the position behind the last, or kFailed when the sink refuses a
// unit.
template <typename Sink>
inline std::size_t DecodeUtf8With(const unsigned char* p, std::size_t n,
                                  std::size_t start, std::size_t stop,
                                  Sink& sink) {
  std::size_t i = start;
  while (i < stop) {
    // ASCII, sixteen bytes at a time while sixteen are left.
    if (n - i >= 16) {
      std::size_t ascii = ascii_blocks::AsciiBytes(p + i);
      if (ascii != 0) {
        if (!sink.PutAscii(p + i, ascii)) return kFailed;
        i += ascii;
        continue;
      }
    }
    unsigned char lead = p[i];
    if (lead < 0x80) {
      if (!sink.Put(lead)) return kFailed;
      ++i;
      continue;
    }
    // The common case, runs of well-formed three-byte sequences (CJK among
    // them): neither overlong nor surrogates.
    if ((lead & 0xF0) == 0xE0) {
      std::size_t runStart = i;
      while (n - i >= 3 && (p[i] & 0xF0) == 0xE0) {
        unsigned char first = p[i + 1];
        unsigned char second = p[i + 2];
        uint32_t code =
            (p[i] & 0x0Fu) << 12 | (first & 0x3Fu) << 6 | (second & 0x3Fu);
        if (!IsTrail(first) || !IsTrail(second) || code < 0x800 ||
            (code & 0xF800) == 0xD800) {
          break;
        }
        if (!sink.Put(static_cast<char16_t>(code))) return kFailed;
        i += 3;
      }
      if (i != runStart) continue;
    }
    std::size_t trail;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      if (!sink.Put(kReplacement)) return kFailed;
      ++i;
      continue;
    }
    if (n - i <= trail) {
      // Cut short by the end of the input: one U+FFFD for all that is left.
      return sink.Put(kReplacement) ? n : kFailed;
    }
    unsigned char first = p[i + 1];
    if (first < low || first > high) {
      if (!sink.Put(kReplacement)) return kFailed;
      i += IsTrail(first) ? 2 : 1;
      continue;
    }
    uint32_t code = ((lead & (0x3Fu >> trail)) << 6) | (first & 0x3Fu);
    std::size_t next = i + 2;
    while (next <= i + trail && IsTrail(p[next])) {
      code = (code << 6) | (p[next] & 0x3Fu);
      ++next;
    }
    if (next <= i + trail) {
      if (!sink.Put(kReplacement)) return kFailed;
      i = next;
      continue;
    }
    i = next;
    if (code >= 0x10000) {
      code -= 0x10000;
      if (!sink.Put(static_cast<char16_t>(0xD800 + (code >> 10)))) {
        return kFailed;
      }
      if (!sink.Put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)))) {
        return kFailed;
      }
    } else if (!sink.Put(static_cast<char16_t>(code))) {
      return kFailed;
    }
  }
  return i;
}

}  // namespace orlecta::utf8_internal

#endif  // ORLECTA_TEXT_UTF8_DECODE_CORE_H_
