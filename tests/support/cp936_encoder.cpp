#include "tests/support/cp936_encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/ascii_blocks.h"
#include "text/cp936_table.h"

namespace orlecta {
namespace {

// Units are taken eight at a time: a block of ASCII is narrowed at once,
// any other block goes unit by unit through the table without branches.
constexpr std::size_t kBlock = 8;

// Which units take two bytes, one bit each: small enough for the first-level
// cache, where the counting looks them up.
using TwoByteBits = std::array<uint64_t, 0x10000 / 64>;

const TwoByteBits& SharedTwoByteBits() {
  static const TwoByteBits bits = [] {
    TwoByteBits made{};
    const Cp936Table& table = SharedCp936Table();
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
      if (table[unit] >= 0x100) made[unit / 64] |= uint64_t{1} << (unit % 64);
    }
    return made;
  }();
  return bits;
}

int32_t CountBytes(std::u16string_view units) {
  const TwoByteBits& bits = SharedTwoByteBits();
  const auto TwoBytes = [&bits](char16_t unit) {
    return static_cast<int32_t>(bits[unit / 64] >> (unit % 64) & 1);
  };
  const char16_t* p = units.data();
  std::size_t n = units.size();
  std::size_t i = 0;
  int32_t count = 0;
  for (; n - i >= kBlock; i += kBlock) {
    if (ascii_blocks::AllAsciiUnits(p + i)) {
      count += kBlock;
      continue;
    }
    for (std::size_t k = 0; k < kBlock; ++k) count += 1 + TwoBytes(p[i + k]);
  }
  for (; i < n; ++i) count += 1 + TwoBytes(p[i]);
  return count;
}

// Writes the bytes of one unit at `out`, which has room for two, and
// returns how many they are.
std::size_t PutUnit(const Cp936Table& table, char16_t unit, char* out) {
  Cp936Code code = table[unit];
  bool twoBytes = code >= 0x100;
  out[0] = static_cast<char>(twoBytes ? code >> 8 : code);
  out[1] = static_cast<char>(code & 0xFF);
  return twoBytes ? 2 : 1;
}

int32_t WriteBytes(std::u16string_view units, const Cp936Table& table,
                   char* bytes, int32_t capacity) {
  const char16_t* p = units.data();
  std::size_t n = units.size();
  std::size_t i = 0;
  char* out = bytes;
  char* end = bytes + capacity;
  // While a whole block fits, however it comes out.
  for (; n - i >= kBlock && end - out >= 2 * std::ptrdiff_t{kBlock};
       i += kBlock) {
    if (ascii_blocks::AllAsciiUnits(p + i)) {
      ascii_blocks::NarrowEight(p + i, out);
      out += kBlock;
      continue;
    }
    for (std::size_t k = 0; k < kBlock; ++k)
      out += PutUnit(table, p[i + k], out);
  }
  // The rest, one unit at a time with the room checked.
  for (; i < n; ++i) {
    char pair[2];
    std::size_t size = PutUnit(table, p[i], pair);
    if (end - out < static_cast<std::ptrdiff_t>(size)) return 0;
    out[0] = pair[0];
    if (size == 2) out[1] = pair[1];
    out += size;
  }
  return static_cast<int32_t>(out - bytes);
}

}  // namespace

int32_t EncodeCp936(std::u16string_view units, char* bytes, int32_t capacity) {
  if (bytes == nullptr) return CountBytes(units);
  return WriteBytes(units, SharedCp936Table(), bytes, capacity);
}

}  // namespace orlecta
