#include "console/screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

TEST(ScreenSafeTest, ControlBytesBecomeQuestionMarks) {
  const struct {
    const char* what;
    std::string field;
    std::string shown;
  } cases[] = {
      {"plain text stays", "Redmi Note 12", "Redmi Note 12"},
      {"empty stays empty", "", ""},
      {"window title (OSC 0) ended by BEL", "\x1b]0;owned\x07Mi",
       "?]0;owned?Mi"},
      {"clear screen", "\x1b[2J\x1b[HMi", "?[2J?[HMi"},
      {"clipboard (OSC 52) ended by ESC \\", "\x1b]52;c;b3duZWQ=\x1b\\",
       "?]52;c;b3duZWQ=?\\"},
      {"CR, LF, tab, NUL-free C0 and DEL", "a\rb\nc\td\x01\x1f\x7f",
       "a?b?c?d???"},
      {"double-byte characters stay whole", "\xD0\xA1\xC3\xD7 \x86\xA2",
       "\xD0\xA1\xC3\xD7 \x86\xA2"},
      {"bytes 0x80 and 0xFF stay", "\x80\xff", "\x80\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScreenSafe(c.field), c.shown);
  }
}

TEST(ScreenSafeTest, ZeroByteIsAControlByteToo) {
  EXPECT_EQ(ScreenSafe(std::string_view("a\0b", 3)), "a?b");
}

}  // namespace
}  // namespace orlecta
