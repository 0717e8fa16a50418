#include "text/utf8_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orlecta {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint64_t kHighBits = 0x8080808080808080u;

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Counts units.
class UnitCounter {
 public:
  bool Put(char16_t) {
    ++count_;
    return true;
  }
  bool PutAscii8(const unsigned char*) {
    count_ += 8;
    return true;
  }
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
  bool PutAscii8(const unsigned char* bytes) {
    if (end_ - next_ < 8) return false;
    for (int i = 0; i < 8; ++i) next_[i] = bytes[i];
    next_ += 8;
    return true;
  }
  int32_t count() const { return static_cast<int32_t>(next_ - begin_); }

 private:
  char16_t* begin_;
  char16_t* next_;
  char16_t* end_;
};

template <typename Sink>
bool Decode(const unsigned char* p, std::size_t n, Sink& sink) {
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & kHighBits) != 0) break;
      if (!sink.PutAscii8(p + i)) return false;
      i += 8;
    }
    if (i == n) break;
    unsigned char lead = p[i];
    if (lead < 0x80) {
      if (!sink.Put(lead)) return false;
      ++i;
      continue;
    }
    std::size_t trail;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      if (!sink.Put(kReplacement)) return false;
      ++i;
      continue;
    }
    if (n - i <= trail) {
      // Cut short by the end of the input: one U+FFFD for all that is left.
      return sink.Put(kReplacement);
    }
    unsigned char first = p[i + 1];
    if (first < low || first > high) {
      if (!sink.Put(kReplacement)) return false;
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
      if (!sink.Put(kReplacement)) return false;
      i = next;
      continue;
    }
    i = next;
    if (code >= 0x10000) {
      code -= 0x10000;
      if (!sink.Put(static_cast<char16_t>(0xD800 + (code >> 10)))) {
        return false;
      }
      if (!sink.Put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)))) {
        return false;
      }
    } else if (!sink.Put(static_cast<char16_t>(code))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t DecodeUtf8(std::string_view utf8, char16_t* units, int32_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  if (units == nullptr) {
    UnitCounter counter;
    Decode(bytes, utf8.size(), counter);
    return counter.count();
  }
  UnitWriter writer(units, capacity);
  if (!Decode(bytes, utf8.size(), writer)) return 0;
  return writer.count();
}

}  // namespace orlecta
