#include "text/utf8_from_cp936.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

TEST(Utf8FromCp936Test, Cases) {
  EXPECT_EQ(Utf8FromCp936("860000000000001"), "860000000000001");
  EXPECT_EQ(Utf8FromCp936("\xD0\xA1\xC3\xD7 12"), "小米 12");
  EXPECT_EQ(Utf8FromCp936("\x86\xA2"), "啟");
  EXPECT_EQ(Utf8FromCp936("\x80"), "€");
  EXPECT_EQ(Utf8FromCp936(""), "");
  // A lead byte without its trail byte.
  EXPECT_EQ(Utf8FromCp936("a\x81"), "a?");
}

}  // namespace
}  // namespace orlecta
