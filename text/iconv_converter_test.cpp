/*
 * Checks IconvConverter in both directions between code page 936 and UTF-8, holding back a
 * character split over two calls, passing text through when a charset is unknown, and which names
 * IsGbkCharset() accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/gbk_charsets.h"
#include "text/iconv_converter.h"

namespace orlecta {
namespace {

TEST(IconvConverterTest, CodePage936ToUtf8) {
  IconvConverter converter("CP936", "UTF-8");
  ASSERT_TRUE(converter.valid());
  EXPECT_EQ(converter.Convert("IMEI\xC2\xEB:"), "IMEI\xE7\xA0\x81:");  // 码
  EXPECT_EQ(converter.Convert("\x86\xA2"), "\xE5\x95\x9F");           // 啟
  // No `pending` is given, so the lone lead byte at the end becomes one "?".
  EXPECT_EQ(converter.Convert("a\xC4"), "a?");  // broken character at end
}

TEST(IconvConverterTest, Utf8ToCodePage936) {
  IconvConverter converter("UTF-8", "CP936");
  ASSERT_TRUE(converter.valid());
  EXPECT_EQ(converter.Convert("\xE4\xBD\xA0\xE5\xA5\xBD"), "\xC4\xE3\xBA\xC3");
  // Thai, which the code page lacks, and an invalid byte: one "?" each.
  EXPECT_EQ(converter.Convert("a\xE0\xB8\x81" "b\xFF" "c"), "a?b?c");
}

TEST(IconvConverterTest, CharacterCutAtTheEndWaitsForTheNextInput) {
  IconvConverter converter("UTF-8", "CP936");
  std::string pending;
  // The two bytes after "a" are held in `pending` and put in front of the next input.
  EXPECT_EQ(converter.Convert("a\xE4\xBD", &pending), "a");
  EXPECT_EQ(converter.Convert("\xA0" "b", &pending), "\xC4\xE3" "b");
  EXPECT_TRUE(pending.empty());
}

TEST(IconvConverterTest, UnknownCharsetPassesTextThrough) {
  IconvConverter converter("NO-SUCH-CHARSET", "UTF-8");
  EXPECT_FALSE(converter.valid());
  EXPECT_EQ(converter.Convert("\xC4\xE3"), "\xC4\xE3");
}

// The names come from text/gbk_charsets.txt, which the scripts read too.
TEST(GbkCharsetsTest, NamesFromTheListInAnyCase) {
  for (const char* name : {"CP936", "gbk", "GB18030", "gb2312", "EUC-CN"}) {
    EXPECT_TRUE(IsGbkCharset(name)) << name;
  }
  // Names outside the list are refused, including a listed name with a trailing space.
  for (const char* name : {"UTF-8", "BIG5", "GB", "", "GBK "}) {
    EXPECT_FALSE(IsGbkCharset(name)) << name;
  }
}

}  // namespace
}  // namespace orlecta
