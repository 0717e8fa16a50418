#include "console/console.h"

#include <array>

namespace orlecta {
namespace {

// Foreground bits of colours 1 to 16. The numbering is not the order of the
// bits: 2 is red and 5 is blue, 3 is green and 7 is cyan.
constexpr std::array<uint16_t, 16> kForeground = {
    0x00,  // 1 black
    0x04,  // 2 red
    0x02,  // 3 green
    0x06,  // 4 yellow
    0x01,  // 5 blue
    0x05,  // 6 magenta
    0x03,  // 7 cyan
    0x07,  // 8 light grey
    0x08,  // 9 dark grey
    0x0C,  // 10 bright red
    0x0A,  // 11 bright green
    0x0E,  // 12 bright yellow
    0x09,  // 13 bright blue
    0x0D,  // 14 bright magenta
    0x0B,  // 15 bright cyan
    0x0F,  // 16 bright white
};

constexpr uint16_t kLightGrey = 0x07;

uint16_t ForegroundBits(ConsoleColor color) {
  const auto number = static_cast<int32_t>(color);
  if (number < 1 || number > 16) return kLightGrey;
  return kForeground[number - 1];
}

}  // namespace

uint16_t ConsoleAttribute(ConsoleColor foreground, ConsoleColor background) {
  return ForegroundBits(foreground) |
         static_cast<uint16_t>(ForegroundBits(background) << 4);
}

}  // namespace orlecta
