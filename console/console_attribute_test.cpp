/*
 * Checks ConsoleAttribute against a table of all sixteen palette colours, each as foreground on
 * black and as background under black. It also checks the four colours the answer writer prints
 * in, two mixed pairs, and numbers outside 1 to 16, which fall back to light grey.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "output/answer_writer.h"
#include "console/console.h"

namespace orlecta {
namespace {

struct PaletteCase {
  ConsoleColor color;
  uint16_t foreground;
};

// The whole palette; the numbering is not the order of the bits.
using enum ConsoleColor;
// Listed in the enum's order, 1 to 16, each colour once.
constexpr PaletteCase kPalette[] = {
    {kBlack, 0x00},        {kRed, 0x04},          {kGreen, 0x02},
    {kYellow, 0x06},       {kBlue, 0x01},         {kMagenta, 0x05},
    {kCyan, 0x03},         {kLightGrey, 0x07},    {kDarkGrey, 0x08},
    {kBrightRed, 0x0C},    {kBrightGreen, 0x0A},  {kBrightYellow, 0x0E},
    {kBrightBlue, 0x09},   {kBrightMagenta, 0x0D}, {kBrightCyan, 0x0B},
    {kBrightWhite, 0x0F},
};

TEST(ConsoleAttributeTest, EveryColourAsForegroundAndAsBackground) {
  for (const PaletteCase& c : kPalette) {
    SCOPED_TRACE(static_cast<int32_t>(c.color));
    EXPECT_EQ(ConsoleAttribute(c.color, kBlack), c.foreground);
    // Black's bits are zero, so the attribute is the colour's bits alone, moved into the high
    // nibble.
    EXPECT_EQ(ConsoleAttribute(kBlack, c.color), c.foreground << 4);
  }
}

// The colours the answer writer prints in (Console::Print(): on black).
TEST(ConsoleAttributeTest, TheLoopsColoursOnBlack) {
  // These tie the writer's colour constants to green, yellow, cyan and red.
  EXPECT_EQ(ConsoleAttribute(kWelcomeColor, kBlack), 0x02);  // green
  EXPECT_EQ(ConsoleAttribute(kPromptColor, kBlack), 0x06);   // yellow
  EXPECT_EQ(ConsoleAttribute(kAnswerColor, kBlack), 0x03);   // cyan
  EXPECT_EQ(ConsoleAttribute(kFailureColor, kBlack), 0x04);  // red
}

TEST(ConsoleAttributeTest, ForegroundAndBackgroundCombine) {
  // 0x0F | (0x01 << 4) gives 0x1F; 0x04 | (0x0E << 4) gives 0xE4.
  EXPECT_EQ(ConsoleAttribute(kBrightWhite, kBlue), 0x1F);
  EXPECT_EQ(ConsoleAttribute(kRed, kBrightYellow), 0xE4);
}

TEST(ConsoleAttributeTest, NumbersOutsideThePaletteAreLightGrey) {
  for (int32_t number : {0, 17, -1, 255}) {
    SCOPED_TRACE(number);
    const auto outside = static_cast<ConsoleColor>(number);
    // Light grey is 0x07 in each nibble, so out-of-range numbers on both sides give 0x77, and one
    // on black gives 0x07.
    EXPECT_EQ(ConsoleAttribute(outside, outside), 0x77);
    EXPECT_EQ(ConsoleAttribute(outside, kBlack), 0x07);
  }
}

}  // namespace
}  // namespace orlecta
