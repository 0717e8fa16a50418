#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/ansi_color.h"
#include "output/answer_writer.h"
#include "console/console.h"

namespace orlecta {
namespace {

// The terminal colour that stands for each palette number: the ANSI order
// is red 1, green 2, blue 4, the bright colours from 90 on.
constexpr int kAnsiForeground[16] = {30, 31, 32, 33, 34, 35, 36, 37,
                                     90, 91, 92, 93, 94, 95, 96, 97};

TEST(AnsiColorTest, EveryPaletteColourOnATerminal) {
  for (int32_t number = 1; number <= 16; ++number) {
    SCOPED_TRACE(number);
    const auto color = static_cast<ConsoleColor>(number);
    const int fg = kAnsiForeground[number - 1];
    EXPECT_EQ(AnsiColorSequence(ConsoleAttribute(color, color)),
              "\x1b[" + std::to_string(fg) + ";" + std::to_string(fg + 10) +
                  "m");
  }
}

// The colours the answer writer prints in (Console::Print(): on black).
TEST(AnsiColorTest, TheLoopsColoursOnBlack) {
  const auto onBlack = [](ConsoleColor color) {
    return AnsiColorSequence(ConsoleAttribute(color, ConsoleColor::kBlack));
  };
  EXPECT_EQ(onBlack(kWelcomeColor), "\x1b[32;40m");  // green
  EXPECT_EQ(onBlack(kPromptColor), "\x1b[33;40m");   // yellow
  EXPECT_EQ(onBlack(kAnswerColor), "\x1b[36;40m");   // cyan
  EXPECT_EQ(onBlack(kFailureColor), "\x1b[31;40m");  // red
}

TEST(AnsiColorTest, OutOfRangeGreyOnGrey) {
  EXPECT_EQ(AnsiColorSequence(ConsoleAttribute(static_cast<ConsoleColor>(0),
                                               static_cast<ConsoleColor>(17))),
            "\x1b[37;47m");
}

}  // namespace
}  // namespace orlecta
