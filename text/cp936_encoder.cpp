/*
 * Encodes UTF-16 units to code page 936 bytes by table lookup, with the table built once from
 * iconv and the best-fit list. EncodeCp936() either counts the bytes (CountBytes) or writes them
 * (WriteBytes). Both walk the units the same way: four ASCII units at a time, or one table entry
 * per unit, where an entry of 0x100 or more gives two bytes.
 */
#include "text/cp936_encoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/fatal.h"
#include "text/cp936_iconv.h"

namespace orlecta {
namespace {

struct BestFit {
  char16_t unit;
  Cp936Code code;
};

// Where iconv has no mapping but Windows gives a best-fit character.
constexpr BestFit kBestFits[] = {
#include "text/cp936_best_fit.inc"
};

constexpr Cp936Code kQuestionMark = '?';
// Each 16-bit lane masked with 0xFF80 is zero only when that unit is below 0x80; every lane has
// the same mask, so byte order does not matter.
constexpr uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80u;

// Whether the four units starting at `units` are all ASCII.
bool FourAscii(const char16_t* units) {
  uint64_t word;
  std::memcpy(&word, units, 8);
  return (word & kNonAsciiBits) == 0;
}

int32_t CountBytes(std::u16string_view units, const Cp936Table& table) {
  const char16_t* p = units.data();
  std::size_t n = units.size();
  std::size_t i = 0;
  int32_t count = 0;
  while (i < n) {
    if (n - i >= 4 && FourAscii(p + i)) {
      count += 4;
      i += 4;
      continue;
    }
    count += table[p[i]] >= 0x100 ? 2 : 1;
    ++i;
  }
  return count;
}

int32_t WriteBytes(std::u16string_view units, const Cp936Table& table,
                   char* bytes, int32_t capacity) {
  const char16_t* p = units.data();
  std::size_t n = units.size();
  std::size_t i = 0;
  char* out = bytes;
  char* end = bytes + capacity;
  while (i < n) {
    if (n - i >= 4 && end - out >= 4 && FourAscii(p + i)) {
      for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(p[i + k]);
      out += 4;
      i += 4;
      continue;
    }
    Cp936Code code = table[p[i]];
    if (code >= 0x100) {
      // Running out of room returns 0 and leaves the bytes written so far in the buffer: with
      // capacity 3 and the units "a", "b" and one two-byte character, 2 bytes are written and then
      // 0 is returned.
      if (end - out < 2) return 0;
      out[0] = static_cast<char>(code >> 8);
      out[1] = static_cast<char>(code & 0xFF);
      out += 2;
    } else {
      if (out == end) return 0;
      *out++ = static_cast<char>(code);
    }
    ++i;
  }
  return static_cast<int32_t>(out - bytes);
}

}  // namespace

std::unique_ptr<const Cp936Table> BuildCp936Table() {
  auto table = std::make_unique<Cp936Table>();
  IconvCp936 iconvCp936;
  if (!iconvCp936.valid()) {
    FatalError("iconv cannot convert UTF-16LE to CP936");
  }
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    (*table)[unit] =
        iconvCp936.Map(static_cast<char16_t>(unit)).value_or(kQuestionMark);
  }
  for (const BestFit& bestFit : kBestFits) {
    (*table)[bestFit.unit] = bestFit.code;
  }
  return table;
}

const Cp936Table& SharedCp936Table() {
  static const std::unique_ptr<const Cp936Table> table = BuildCp936Table();
  return *table;
}

int32_t EncodeCp936(std::u16string_view units, char* bytes,
                    int32_t capacity) {
  const Cp936Table& table = SharedCp936Table();
  // With a null buffer, `capacity` is never read.
  if (bytes == nullptr) return CountBytes(units, table);
  return WriteBytes(units, table, bytes, capacity);
}

}  // namespace orlecta
