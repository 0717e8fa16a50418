#include <gtest/gtest.h>

#include <string>

#include "app/ansi_color.h"
#include "app/console.h"

namespace orlecta {
namespace {

// The terminal colour that stands for each palette number: the ANSI order
// is red 1, green 2, blue 4, the bright colours from 90 on.
constexpr int kAnsiForeground[16] = {30, 31, 32, 33, 34, 35, 36, 37,
                                     90, 91, 92, 93, 94, 95, 96, 97};

TEST(AnsiColorTest, EveryPaletteColourOnATerminal) {
  for (ConsoleColor color = 1; color <= 16; ++color) {
    SCOPED_TRACE(color);
    const int fg = kAnsiForeground[color - 1];
    EXPECT_EQ(AnsiColorSequence(ConsoleAttribute(color, color)),
              "\x1b[" + std::to_string(fg) + ";" + std::to_string(fg + 10) +
                  "m");
  }
}

TEST(AnsiColorTest, TheLoopsColoursOnBlack) {
  EXPECT_EQ(AnsiColorSequence(0x02), "\x1b[32;40m");
  EXPECT_EQ(AnsiColorSequence(0x06), "\x1b[33;40m");
  EXPECT_EQ(AnsiColorSequence(0x03), "\x1b[36;40m");
  EXPECT_EQ(AnsiColorSequence(0x04), "\x1b[31;40m");
}

TEST(AnsiColorTest, OutOfRangeGreyOnGrey) {
  EXPECT_EQ(AnsiColorSequence(ConsoleAttribute(0, 17)), "\x1b[37;47m");
}

}  // namespace
}  // namespace orlecta
