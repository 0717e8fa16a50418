#include "text/text_between.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

using ::testing::PrintToString;

// "#引号" in code page 936: in a marker it stands for a double quote.
const std::string kQuote = "#\xD2\xFD\xBA\xC5";

struct Case {
  std::string text, left, right;
  int32_t start;
  bool ignoreCase;
  std::string expected;
};

TEST(TextBetweenTest, CutsBetweenFirstLeftAndNextRightMarker) {
  const std::string page = "<h4>A</h4><h4>B</h4>";
  const Case cases[] = {
      // Only the first left marker counts, and the right marker after it.
      {page, "<h4>", "</h4>", 0, false, "A"},
      {page, "<h4>", "</h4>", 1, false, "A"},
      {page, "<h4>", "</h4>", -3, false, "A"},
      {page, "<h4>", "</h4>", 2, false, "B"},
      {page, "<h4>", "</h4>", 12, false, ""},
      // Missing or misplaced markers.
      {"x<h4>", "<h4>", "</h4>", 0, false, ""},
      {"x</h4><h4>", "<h4>", "</h4>", 0, false, ""},
      {"<h4>A", "<h4>", "</h4>", 0, false, ""},
      {"A</h4>", "<h4>", "</h4>", 0, false, ""},
      {"<h4></h4>", "<h4>", "</h4>", 0, false, ""},
      {"", "<h4>", "</h4>", 0, false, ""},
      // The right marker is looked for behind the left one, not inside it.
      {"abcb", "ab", "b", 0, false, "c"},
      // An empty left marker is found at position 1, whatever the start.
      {"abc;d;", "", ";", 0, false, "abc"},
      {"abc;d;", "", ";", 4, false, "abc"},
      // An empty right marker is found at position 1, before the inner part.
      {"a=b", "a", "", 0, false, ""},
      // Letter case of the markers.
      {"SET-COOKIE: a=1; path=/", "Set-Cookie:", ";", 0, true, " a=1"},
      {"SET-COOKIE: a=1; path=/", "Set-Cookie:", ";", 0, false, ""},
      // A marker byte that is the second byte of a character is not found.
      {"\xB0<b>x</b>", "<b>", "</b>", 0, false, ""},
      {"\xB0\xB0<b>x</b>", "<b>", "</b>", 0, false, "x"},
      {"\xC4\xEA<b>\xC8\xD5</b>", "\xC4\xEA<b>", "</b>", 0, false,
       "\xC8\xD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text) + " between " + PrintToString(c.left) +
                 " and " + PrintToString(c.right) + " from " +
                 std::to_string(c.start));
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase),
              c.expected);
  }
}

TEST(TextBetweenTest, QuoteWordInMarkersStandsForDoubleQuote) {
  const Case cases[] = {
      {"<a href=\"u\">", "href=" + kQuote, kQuote, 0, false, "u"},
      {"<a href=\"u\">", "href=\"", kQuote + ">", 0, false, "u"},
      // In the searched text the word is only text.
      {"href=" + kQuote + "u" + kQuote, "href=" + kQuote, kQuote, 0, false,
       ""},
      {"<" + kQuote + ">", "<", ">", 0, false, kQuote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text));
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase),
              c.expected);
  }
}

TEST(TextBetweenTest, DefaultsSearchFromBeginningWithCase) {
  EXPECT_EQ(TextBetween("<h4>A</h4><h4>B</h4>", "<h4>", "</h4>"), "A");
  EXPECT_EQ(TextBetween("<H4>A</H4>", "<h4>", "</h4>"), "");
}

}  // namespace
}  // namespace orlecta
