#include <gtest/gtest.h>

#include "app/console.h"

namespace orlecta {
namespace {

struct PaletteCase {
  ConsoleColor color;
  uint16_t foreground;
};

// The whole palette; the numbering is not the order of the bits.
constexpr PaletteCase kPalette[] = {
    {1, 0x00},  {2, 0x04},  {3, 0x02},  {4, 0x06},  {5, 0x01},  {6, 0x05},
    {7, 0x03},  {8, 0x07},  {9, 0x08},  {10, 0x0C}, {11, 0x0A}, {12, 0x0E},
    {13, 0x09}, {14, 0x0D}, {15, 0x0B}, {16, 0x0F},
};

TEST(ConsoleAttributeTest, EveryColourAsForegroundAndAsBackground) {
  for (const PaletteCase& c : kPalette) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(ConsoleAttribute(c.color, 1), c.foreground);
    EXPECT_EQ(ConsoleAttribute(1, c.color), c.foreground << 4);
  }
}

TEST(ConsoleAttributeTest, TheLoopsColoursOnBlack) {
  EXPECT_EQ(ConsoleAttribute(3, 1), 0x02);  // welcome: green
  EXPECT_EQ(ConsoleAttribute(4, 1), 0x06);  // prompt, progress: yellow
  EXPECT_EQ(ConsoleAttribute(7, 1), 0x03);  // answer: cyan
  EXPECT_EQ(ConsoleAttribute(2, 1), 0x04);  // failure: red
}

TEST(ConsoleAttributeTest, ForegroundAndBackgroundCombine) {
  EXPECT_EQ(ConsoleAttribute(16, 5), 0x1F);  // bright white on blue
  EXPECT_EQ(ConsoleAttribute(2, 12), 0xE4);  // red on bright yellow
}

TEST(ConsoleAttributeTest, NumbersOutsideThePaletteAreLightGrey) {
  for (ConsoleColor outside : {0, 17, -1, 255}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(ConsoleAttribute(outside, outside), 0x77);
    EXPECT_EQ(ConsoleAttribute(outside, 1), 0x07);
  }
}

}  // namespace
}  // namespace orlecta
