#include "tests/support/utf8_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii_blocks.h"
#include "text/utf8_decode_core.h"

namespace orlecta {
namespace {

using utf8_internal::DecodeUtf8With;
using utf8_internal::kFailed;

// Counts units.
class UnitCounter {
 public:
  bool Put(char16_t) {
    ++count_;
    return true;
  }
  // The first `count` of the sixteen bytes at `bytes` are ASCII.
  bool PutAscii(const unsigned char*, std::size_t count) {
    count_ += static_cast<int32_t>(count);
    return true;
  }
  // Counts `count` units at once, or takes back the last one counted.
  void Add(std::size_t count) { count_ += static_cast<int32_t>(count); }
  void Unput() { --count_; }
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 0;
};

// Writes units into a buffer of fixed capacity; a write beyond it fails.
class UnitWriter {
 public:
  UnitWriter(char16_t* units, int32_t capacity)
      : begin_(units), next_(units), end_(units + capacity) {}
  bool Put(char16_t unit) {
    if (next_ == end_) return false;
    *next_++ = unit;
    return true;
  }
  bool PutAscii(const unsigned char* bytes, std::size_t count) {
    if (end_ - next_ >= 16) {
      // All sixteen are widened; the units past `count` are written over
      // next.
      ascii_blocks::WidenSixteen(bytes, next_);
    } else if (end_ - next_ >= static_cast<std::ptrdiff_t>(count)) {
      for (std::size_t i = 0; i < count; ++i) next_[i] = bytes[i];
    } else {
      return false;
    }
    next_ += count;
    return true;
  }
  int32_t count() const { return static_cast<int32_t>(next_ - begin_); }

 private:
  char16_t* begin_;
  char16_t* next_;
  char16_t* end_;
};

#if defined(__SSE2__)

// Counting by blocks of sixteen bytes: a block whose sequences are all
// well-formed and need none of the range rules (no C0, C1, E0, ED, F0..FF)
// is counted at once, one unit per byte that is no trail byte. A sequence may
// run on into the next block; the trail bytes it wants there are carried
// over.
class BlockCounter {
 public:
  // Counts the block at `block` and returns true, or returns false when it
  // needs the full rules.
  bool Count(const unsigned char* block, UnitCounter& counter) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    if (_mm_movemask_epi8(bytes) == 0 && carried_ == 0) {
      counter.Add(16);
      return true;
    }
    // Bytes compare as signed: 80..BF are -128..-65, C0..FF -64..-1.
    const auto inRange = [](__m128i v, int low, int high) {
      return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(low - 1)),
                           _mm_cmplt_epi8(v, _mm_set1_epi8(high + 1)));
    };
    __m128i rare = _mm_or_si128(
        _mm_or_si128(inRange(bytes, -0x40, -0x3F),                   // C0, C1
                     inRange(bytes, -0x10, -0x01)),                  // F0..FF
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-0x20)),    // E0
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(-0x13))));  // ED
    if (_mm_movemask_epi8(rare) != 0) return false;
    __m128i trail = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-0x40));  // 80..BF
    __m128i lead = inRange(bytes, -0x40, -0x01);   // C2..DF, E1..EF here
    __m128i lead3 = inRange(bytes, -0x20, -0x11);  // E1..EF here
    // Trail bytes exactly where lead bytes want them.
    __m128i wanted = _mm_or_si128(
        _mm_or_si128(_mm_slli_si128(lead, 1), _mm_slli_si128(lead3, 2)),
        wanted_);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(wanted, trail)) != 0xFFFF) {
      return false;
    }
    __m128i sums = _mm_sad_epu8(_mm_and_si128(trail, _mm_set1_epi8(1)),
                                _mm_setzero_si128());
    auto trails = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    counter.Add(static_cast<std::size_t>(16 - trails));
    wanted_ = _mm_or_si128(_mm_srli_si128(lead, 15), _mm_srli_si128(lead3, 14));
    auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    auto leads3 = static_cast<unsigned>(_mm_movemask_epi8(lead3));
    carried_ = (leads & 1u << 15) != 0 ? 1 : (leads3 & 1u << 14) != 0 ? 2 : 0;
    return true;
  }

  // How many bytes before the next block the lead byte of a sequence that
  // runs on into it lies (0 when none does). That lead byte was counted.
  std::size_t carried() const { return carried_; }

  void Reset() {
    wanted_ = _mm_setzero_si128();
    carried_ = 0;
  }

 private:
  __m128i wanted_ = _mm_setzero_si128();
  std::size_t carried_ = 0;
};

#else

// Without SSE2 every block takes the full rules.
class BlockCounter {
 public:
  bool Count(const unsigned char*, UnitCounter&) { return false; }
  std::size_t carried() const { return 0; }
  void Reset() {}
};

#endif

int32_t CountUnits(const unsigned char* p, std::size_t n) {
  UnitCounter counter;
  BlockCounter blocks;
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 16 && blocks.Count(p + i, counter)) {
      i += 16;
      continue;
    }
    // By the full rules from the beginning of a character: step back to a
    // sequence that runs into here and count it again.
    if (blocks.carried() != 0) {
      i -= blocks.carried();
      counter.Unput();
      blocks.Reset();
    }
    i = DecodeUtf8With(p, n, i, std::min(n, i + 16), counter);
  }
  if (blocks.carried() != 0) {
    // The input ends inside a sequence.
    counter.Unput();
    DecodeUtf8With(p, n, n - blocks.carried(), n, counter);
  }
  return counter.count();
}

}  // namespace

int32_t DecodeUtf8(std::string_view utf8, char16_t* units, int32_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  if (units == nullptr) return CountUnits(bytes, utf8.size());
  UnitWriter writer(units, capacity);
  if (DecodeUtf8With(bytes, utf8.size(), 0, utf8.size(), writer) == kFailed) {
    return 0;
  }
  return writer.count();
}

}  // namespace orlecta
