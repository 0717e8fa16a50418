/*
 * Checks RepairUtf8() against a table of inputs and expected outputs. Valid sequences pass
 * unchanged, and each invalid part becomes the three bytes of U+FFFD.
 */
#include "text/utf8_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

// The UTF-8 bytes of U+FFFD, which RepairUtf8() writes in place of each invalid part.
constexpr char kFFFD[] = "\xEF\xBF\xBD";

TEST(RepairUtf8Test, Cases) {
  // The fields are std::string rather than char pointers, so a case can hold a zero byte, as the
  // last one does.
  const struct {
    const char* what;
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"ASCII", "Mi 11", "Mi 11"},
      {"empty", "", ""},
      {"two, three and four bytes", "\xC2\xA2\xE5\x95\x9F\xF0\x9F\x98\x80",
       "\xC2\xA2\xE5\x95\x9F\xF0\x9F\x98\x80"},
      {"a stray trail byte", "a\x80z", std::string("a") + kFFFD + "z"},
      {"a byte that begins nothing", "\xC0\xF5\xFF",
       std::string(kFFFD) + kFFFD + kFFFD},
      {"overlong slash", "\xC0\xAF", std::string(kFFFD) + kFFFD},
      {"a truncated sequence is one replacement", "a\xE5\x95z",
       std::string("a") + kFFFD + "z"},
      {"truncated at the end", "a\xF0\x9F\x98", std::string("a") + kFFFD},
      {"an encoded surrogate", "\xED\xA0\x80",
       std::string(kFFFD) + kFFFD + kFFFD},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       std::string(kFFFD) + kFFFD + kFFFD + kFFFD},
      {"a zero byte stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    // The trace names the case that fails by its `what` text.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RepairUtf8(c.bytes), c.repaired);
  }
}

}  // namespace
}  // namespace orlecta
