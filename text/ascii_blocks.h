#ifndef ORLECTA_TEXT_ASCII_BLOCKS_H_
#define ORLECTA_TEXT_ASCII_BLOCKS_H_

// Runs of ASCII handled sixteen bytes (or eight UTF-16 units) at a time: how
// many of them are ASCII, and widening bytes to units or narrowing units to
// bytes. The fast paths of the native code-page conversions: SSE2 where the
// compiler offers it (every x86-64), plain 64-bit words elsewhere.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlecta::ascii_blocks {

// AsciiBytes()
//
// How many of the sixteen bytes at `bytes` are ASCII before the first that
// is not: 16 when all are.
inline std::size_t AsciiBytes(const unsigned char* bytes) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  auto marks = static_cast<unsigned>(_mm_movemask_epi8(block));
  return marks == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(marks));
#else
  for (std::size_t i = 0; i < 16; ++i) {
    if (bytes[i] >= 0x80) return i;
  }
  return 16;
#endif
}

// WidenSixteen()
//
// Writes the sixteen bytes at `bytes` as sixteen units.
inline void WidenSixteen(const unsigned char* bytes, char16_t* units) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(units),
                   _mm_unpacklo_epi8(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 8),
                   _mm_unpackhi_epi8(block, zero));
#else
  for (int i = 0; i < 16; ++i) units[i] = bytes[i];
#endif
}

// AllAsciiUnits()
//
// Whether the eight units at `units` are all ASCII.
inline bool AllAsciiUnits(const char16_t* units) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  __m128i high = _mm_and_si128(block, _mm_set1_epi16(-0x80));  // 0xFF80
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) ==
         0xFFFF;
#else
  char16_t any = 0;
  for (int i = 0; i < 8; ++i) any |= units[i];
  return any < 0x80;
#endif
}

// NarrowEight()
//
// Writes the eight units at `units`, each ASCII, as eight bytes.
inline void NarrowEight(const char16_t* units, char* bytes) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes),
                   _mm_packus_epi16(block, block));
#else
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(units[i]);
#endif
}

}  // namespace orlecta::ascii_blocks

#endif  // ORLECTA_TEXT_ASCII_BLOCKS_H_
