#include "text/utf8_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii_blocks.h"

namespace orlecta {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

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

constexpr std::size_t kFailed = SIZE_MAX;

// Decodes the characters of p[0, n) that begin at or after `start` and
// before `stop`, the last of them possibly running past `stop`. Returns the
// position behind the last, or kFailed when the sink refuses a unit.
template <typename Sink>
std::size_t Decode(const unsigned char* p, std::size_t n, std::size_t start,
                   std::size_t stop, Sink& sink) {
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
      std::size_t start = i;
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
      if (i != start) continue;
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
    i = Decode(p, n, i, std::min(n, i + 16), counter);
  }
  if (blocks.carried() != 0) {
    // The input ends inside a sequence.
    counter.Unput();
    Decode(p, n, n - blocks.carried(), n, counter);
  }
  return counter.count();
}

}  // namespace

int32_t DecodeUtf8(std::string_view utf8, char16_t* units, int32_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  if (units == nullptr) return CountUnits(bytes, utf8.size());
  UnitWriter writer(units, capacity);
  if (Decode(bytes, utf8.size(), 0, utf8.size(), writer) == kFailed) return 0;
  return writer.count();
}

}  // namespace orlecta
