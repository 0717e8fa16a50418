#include "text/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace orlecta {
namespace {

using ::testing::PrintToString;

// Byte fixtures in code page 936. 0xB0 0xA1 is the character 啊; a byte of
// 0x80 or above always takes the next byte with it, so in "\xB0" "A" the A is
// the second byte of a character, not a letter of its own.
constexpr std::string_view kWideSpace = "\xA1\xA1";

TEST(TextFindTest, FindsFirstMatchAtCharacterStart) {
  struct Case {
    std::string_view text, sought;
    int32_t start;
    bool ignoreCase;
    int32_t expected;
  };
  const Case cases[] = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "bca", 1, false, 2},
      {"abc", "a", 0, false, 1},
      {"abc", "a", -7, false, 1},
      {"abc", "a", 4, false, -1},
      {"abc", "c", 3, false, 3},
      {"abc", "abcd", 1, false, -1},
      {"", "a", 1, false, -1},
      // An empty search text is found at position 1 of any non-empty region.
      {"ab", "", 1, false, 1},
      {"abc", "", 3, false, 1},
      {"abc", "", 4, false, -1},
      {"", "", 1, false, -1},
      // Letter case.
      {"Set-COOKIE", "cookie", 1, true, 5},
      {"Set-COOKIE", "cookie", 1, false, -1},
      {"a[b", "{", 1, true, -1},  // only letters fold
      // The second byte of a double-byte character is never a match start.
      {"\xB0" "A", "A", 1, false, -1},
      {"\xB0" "AA", "A", 1, false, 3},
      {"\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, false, -1},
      {"\xB0\xA1\xB0\xA1", "\xB0\xA1", 2, false, -1},
      {"\xB0\xB0\xB0" "A", "A", 1, false, -1},
      {"\xB0\xB0\xB0\xB0" "A", "A", 1, false, 5},
      // Case is folded in the second byte of a character as well.
      {"\xB0" "A", "\xB0" "a", 1, true, 1},
      // A start on a second byte is used as it is: the walk begins there.
      {"\xB0" "AA", "A", 2, false, 2},
      {"\xB0\xB0" "A", "A", 2, false, -1},
      {"\xB0\xB0" "A", "A", 1, false, 3},
      // A lead byte that ends the text is a broken character: scans stop.
      {"a\xB0", "\xB0", 1, false, -1},
      {"a\xB0" "b", "\xB0", 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text) + " / " + PrintToString(c.sought) +
                 " from " + std::to_string(c.start));
    EXPECT_EQ(TextFind(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(TextFindTest, FindsAcrossLongDoubleByteRuns) {
  // Long runs of double-byte characters, with the sought byte at both a
  // character start and in a second-byte position.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "\xB0\xA1";
  const std::string trailHit = text + "\xB0" "<" + text + "<";
  EXPECT_EQ(TextFind(trailHit, "<"), static_cast<int32_t>(trailHit.size()));
  EXPECT_EQ(TextFind(trailHit, "\xA1\xB0"), -1);
  EXPECT_EQ(TextFind(trailHit, "\xA1\xB0", 2), 2);
}

TEST(TextFindTest, FindsMarkersAtEveryOffsetOfLongTexts) {
  // The marker at every offset within and after blocks of sixteen and
  // thirty-two bytes, in plain filler and in markup-like filler whose "</a>"
  // and "<h4 " begin and end like the marker (near misses for a search by
  // the marker's first and last bytes).
  for (const std::string unit : {"0123456789", "</a><h4 x>"}) {
    std::string filler;
    while (filler.size() < 200) filler += unit;
    for (std::size_t offset = 0; offset <= 80; ++offset) {
      const std::string before = filler.substr(0, offset);
      const std::string after = filler.substr(0, 45);
      const std::string text = before + "<h4>" + after;
      const auto at = static_cast<int32_t>(offset) + 1;
      SCOPED_TRACE(unit + " offset " + std::to_string(offset));
      EXPECT_EQ(TextFind(text, "<h4>"), at);
      EXPECT_EQ(TextFind(before + "<H4>" + after, "<h4>", 1, true), at);
      EXPECT_EQ(TextFind(before + "<H4>" + after, "<h4>"), -1);
      EXPECT_EQ(TextFind(text, "<H4>", 1, true), at);
      EXPECT_EQ(TextFind(text, "h4>", 1, true), at + 1);
      // Behind a lead byte the marker begins on a second byte: no match.
      const std::string afterLead = before + "\xB0" "<h4>" + after + "<h4>";
      EXPECT_EQ(TextFind(afterLead, "<h4>"),
                static_cast<int32_t>(afterLead.size()) - 3);
      // The limit of TextFindLast: a match that runs into it does not count.
      EXPECT_EQ(TextFindLast(text, "<h4>", at + 3), -1);
      EXPECT_EQ(TextFindLast(text, "<h4>", at + 4), at);
    }
  }
}

TEST(TextFindLastTest, FindsLastMatchWhollyBeforeStart) {
  struct Case {
    std::string_view text, sought;
    std::optional<int32_t> start;
    bool ignoreCase;
    int32_t expected;
  };
  const Case cases[] = {
      {"a.b.c", ".", std::nullopt, false, 4},
      {"a.b.c", ".", 4, false, 2},
      {"a.b.c", ".", 1, false, -1},
      {"a.b.c", ".", -3, false, -1},
      {"a.b.c", ".", 6, false, 4},
      {"a.b.c", ".", 99, false, 4},
      // A match that runs into position start does not count.
      {"abcd", "bc", 3, false, -1},
      {"abcd", "bc", 4, false, 2},
      {"aXbx", "X", std::nullopt, true, 4},
      {"aXbx", "X", std::nullopt, false, 2},
      {"abc", "", std::nullopt, false, 1},
      {"", "", std::nullopt, false, -1},
      {"abc", "", 1, false, -1},
      {"abc", "z", std::nullopt, false, -1},
      // The last "." is the second byte of a character.
      {"a.\xB0.", ".", std::nullopt, false, 2},
      {"aa\xB0", "\xB0", std::nullopt, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text) + " / " + PrintToString(c.sought) +
                 " before " + PrintToString(c.start));
    EXPECT_EQ(TextFindLast(c.text, c.sought, c.start, c.ignoreCase),
              c.expected);
  }
}

TEST(TextReplaceTest, ReplacesWalkingByCharacters) {
  struct Case {
    std::string_view text, sought, replacement;
    int32_t start;
    std::optional<int32_t> count;
    bool ignoreCase;
    std::string_view expected;
  };
  const Case cases[] = {
      {"aXbxc", "x", "", 1, std::nullopt, true, "abc"},
      {"aXbxc", "x", "", 1, std::nullopt, false, "aXbc"},
      // Matches do not overlap, and a replacement is not searched again.
      {"aaa", "aa", "b", 1, std::nullopt, false, "ba"},
      {"ab", "a", "aa", 1, std::nullopt, false, "aab"},
      // From a start position, at most count times.
      {"axbxcx", "x", "-", 3, std::nullopt, false, "axb-c-"},
      {"axbxcx", "x", "-", 1, 2, false, "a-b-cx"},
      {"axbxcx", "x", "-", 0, 1, false, "a-bxcx"},
      {"axbxcx", "x", "-", 1, 0, false, "axbxcx"},
      {"axbxcx", "x", "-", 1, -1, false, "axbxcx"},
      {"abc", "c", "-", 4, std::nullopt, false, "abc"},
      {"abc", "", "-", 1, std::nullopt, false, "abc"},
      {"", "a", "-", 1, std::nullopt, false, ""},
      // Second bytes are stepped over; a start on one is used as it is.
      {"\xB0" "AA", "A", "-", 1, std::nullopt, false, "\xB0" "A-"},
      {"\xB0" "AA", "A", "-", 2, std::nullopt, false, "\xB0--"},
      // A broken last character is dropped when the walk reaches it ...
      {"ab\xB0", "b", "-", 1, std::nullopt, false, "a-"},
      {"a\xB0", "z", "-", 1, std::nullopt, false, "a"},
      // ... but not when the walk stopped before it.
      {"ab\xB0", "ab", "-", 1, std::nullopt, false, "-\xB0"},
      {"ab\xB0", "b", "-", 1, 1, false, "a-\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text) + " / " + PrintToString(c.sought) +
                 " from " + std::to_string(c.start) + " count " +
                 PrintToString(c.count));
    EXPECT_EQ(TextReplace(c.text, c.sought, c.replacement, c.start, c.count,
                          c.ignoreCase),
              c.expected);
  }
}

TEST(TextReplaceTest, DefaultsReplaceEveryMatchIgnoringCase) {
  EXPECT_EQ(TextReplace("aXbxc", "x"), "abc");
}

TEST(TextSplitTest, SplitsAtDelimiters) {
  struct Case {
    std::string_view text, delimiter;
    std::optional<int32_t> maxCount;
    TextArray expected;
  };
  const Case cases[] = {
      {"a;;b;", ";", std::nullopt, {"a", "", "b"}},
      {";a", ";", std::nullopt, {"", "a"}},
      {";", ";", std::nullopt, {""}},
      {"", ";", std::nullopt, {}},
      {"abc", "", std::nullopt, {"abc"}},
      {"abc", ";", std::nullopt, {"abc"}},
      {"a; b; c", "; ", std::nullopt, {"a", "b", "c"}},
      {"aXbxc", "x", std::nullopt, {"aXb", "c"}},
      // A maximum count drops the rest of the text.
      {"a;b;c", ";", 2, {"a", "b"}},
      {"a;b", ";", 2, {"a", "b"}},
      {"a;b;", ";", 5, {"a", "b"}},
      {"a;b", ";", 0, {}},
      {"a;b", ";", -1, {}},
      // A delimiter byte inside a character does not split; a broken last
      // character stays in the last member.
      {"\xB0;a;b", ";", std::nullopt, {"\xB0;a", "b"}},
      {"a;\xB0", ";", std::nullopt, {"a", "\xB0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text) + " at " + PrintToString(c.delimiter));
    EXPECT_EQ(TextSplit(c.text, c.delimiter, c.maxCount), c.expected);
  }
}

TEST(TextSplitTest, SplitsAtCommaByDefault) {
  EXPECT_EQ(TextSplit("a,b"), (TextArray{"a", "b"}));
}

TEST(TextTrimTest, CutsSpacesAtBothEnds) {
  const std::string wide(kWideSpace);
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"  a b ", "a b"},
      {"", ""},
      {"   ", ""},
      {wide + " " + wide, ""},
      {wide + "a" + wide, "a"},
      // A tab is no space, so the space before it stays too.
      {wide + "x \t", "x \t"},
      {"\r\na\n", "\r\na\n"},
      // 0xA1 0xA1 across two characters is no space.
      {"\xB0\xA1\xA1 ", "\xB0\xA1\xA1 "},
      // A broken last character is cut off; spaces before it stay.
      {"a \xB0", "a "},
      {" \xB0", ""},
      {"\xB0\xA1\xA1", "\xB0\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text));
    EXPECT_EQ(TextTrim(c.text), c.expected);
  }
}

TEST(TextStripSpacesTest, RemovesEverySpace) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {" a b ", "ab"},
      {"a\xA1\xA1" "b", "ab"},
      {"a\tb\r\n", "a\tb\r\n"},
      // A character holding 0xA1 is kept whole; only the pair is a space.
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
      {"\xB0 ", "\xB0 "},
      {"a \xB0", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text));
    EXPECT_EQ(TextStripSpaces(c.text), c.expected);
  }
}

TEST(IgnoringAsciiCaseTest, ComparesAsTextLowerFolds) {
  struct Case {
    std::string_view a, b;
    bool equal, aStartsWithB;
  };
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true, true},
      {"HTTPS://a", "https://", false, true},
      {"http", "https", false, false},
      {"", "", true, true},
      {"abc", "", false, true},
      {"Z@[`", "z@[`", true, true},
      // Only ASCII letters fold: "@" is not "`", nor "[" "{".
      {"@[", "`{", false, false},
      // The second byte of a double-byte character is compared as it is.
      {"\xB0" "A", "\xB0" "a", false, false},
      {"A\xB0", "a\xB0", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.a) + " / " + PrintToString(c.b));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a, c.b), c.aStartsWithB);
  }
}

TEST(AsciiClassTest, DigitsAndLettersAtTheirEdges) {
  struct Case {
    char c;
    bool digit, letter;
  };
  const Case cases[] = {
      {'/', false, false}, {'0', true, false},  {'9', true, false},
      {':', false, false}, {'@', false, false}, {'A', false, true},
      {'Z', false, true},  {'[', false, false}, {'`', false, false},
      {'a', false, true},  {'z', false, true},  {'{', false, false},
      {'\0', false, false},
      // Bytes of double-byte characters, the full-width zero's (A3 B0) too.
      {'\xA3', false, false}, {'\xB0', false, false}, {'\xE1', false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsAsciiDigit(c.c), c.digit);
    EXPECT_EQ(IsAsciiLetter(c.c), c.letter);
  }
}

TEST(TextLowerTest, LowersAsciiLettersOnly) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"AbC", "abc"},
      {"Z@[`", "z@[`"},
      {"\xB0" "AA", "\xB0" "Aa"},
      {"A\xB0", "a\xB0"},
      {"\xC1\xC2", "\xC1\xC2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text));
    EXPECT_EQ(TextLower(c.text), c.expected);
  }
}

TEST(TextToIntTest, ParsesDecimalAfterFoldingFullWidth) {
  struct Case {
    std::string_view text;
    int32_t expected;
  };
  const Case cases[] = {
      {" -12abc", -12},
      {"abc", 0},
      {"", 0},
      {"+7", 7},
      {"\t\n\v\f\r 5", 5},
      {"12 34", 12},
      {"- 5", 0},
      {"0x1A", 0},
      {"007", 7},
      // Full-width digits, signs and space.
      {"\xA3\xB1\xA3\xB2", 12},
      {"\xA1\xA1\xA3\xAD\xA3\xB3", -3},
      {"\xA3\xAB\xA3\xB5", 5},
      {"4\xA3\xB2x", 42},
      // A digit as the second byte of a character is no digit.
      {"\xB0" "1", 0},
      {"1\xB0" "2", 1},
      {"1\xA3", 1},
      // The value wraps in 32 bits.
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967297", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.text));
    EXPECT_EQ(TextToInt(c.text), c.expected);
  }
}

TEST(TextCutTest, CutsByBytes) {
  EXPECT_EQ(TextLeft("abc", 5), "abc");
  EXPECT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_EQ(TextLeft("abc", 0), "");
  EXPECT_EQ(TextLeft("abc", -2), "");
  EXPECT_EQ(TextLeft("\xB0\xA1", 1), "\xB0");  // may cut a character in two
  EXPECT_EQ(TextRight("abc", 2), "bc");
  EXPECT_EQ(TextRight("abc", 9), "abc");
  EXPECT_EQ(TextRight("abc", -1), "");
  EXPECT_EQ(TextRight("\xB0\xA1", 1), "\xA1");
}

TEST(TextCutTest, MidTakesCountBytesFromStart) {
  struct Case {
    int32_t start, count;
    std::string_view expected;
  };
  const Case cases[] = {
      {3, 10, "cdef"}, {1, 2, "ab"}, {6, 1, "f"}, {7, 1, ""},
      {0, 3, ""},      {-1, 3, ""},  {2, 0, ""},  {2, -4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ", " + std::to_string(c.count));
    EXPECT_EQ(TextMid("abcdef", c.start, c.count), c.expected);
  }
  EXPECT_EQ(TextMid("", 1, 1), "");
}

TEST(TextCompareTest, OrdersByUnsignedBytes) {
  struct Case {
    std::string_view a, b;
    int32_t expected;
  };
  const Case cases[] = {
      {"", "", 0},     {"ab", "ab", 0},   {"a", "A", 1},
      {"A", "a", -1},  {"ab", "abc", -1}, {"abc", "ab", 1},
      {"\x80", "a", 1}, {"", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.a) + " vs " + PrintToString(c.b));
    EXPECT_EQ(TextCompare(c.a, c.b), c.expected);
  }
  EXPECT_EQ(TextCompare("", Text()), 0);
}

TEST(TextMakeTest, BuildsSmallTexts) {
  EXPECT_EQ(TextFromCode(65), "A");
  EXPECT_EQ(TextFromCode(0xB0), "\xB0");
  EXPECT_EQ(TextFromCode(0), "");
  EXPECT_EQ(TextLength(TextFromCode(0)), 0);
  EXPECT_EQ(TextBlank(3), "   ");
  EXPECT_EQ(TextBlank(0), "");
  EXPECT_EQ(TextBlank(-2), "");
  EXPECT_EQ(TextConcat({"a", "", "bc"}), "abc");
  EXPECT_EQ(TextConcat({"", ""}), "");
  EXPECT_EQ(TextLength("ab"), 2);
  EXPECT_EQ(TextLength("\xB0\xA1"), 2);
  EXPECT_EQ(TextLength(""), 0);
}

// Only the control bytes at the end go: not the spaces before them, not
// a control byte inside the line, not a double-byte character's second
// byte (0x40 and above).
TEST(TextTest, WithoutLineEnd) {
  const struct {
    std::string_view line;
    std::string_view kept;
  } cases[] = {
      {"860000000000001\n", "860000000000001"},
      {"860000000000001\r\n", "860000000000001"},
      {"12345 \r\n", "12345 "},
      {"12345\t\r\n", "12345"},
      {"a\x1b[0m\x1b\x01\n", "a\x1b[0m"},
      {"a\rb\r", "a\rb"},
      {"\xD0\xA1\xC3\xD7\r\n", "\xD0\xA1\xC3\xD7"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(WithoutLineEnd(test.line), test.kept) << test.line;
  }
}

TEST(TextArrayTest, AppendsAndReadsByOneBasedIndex) {
  TextArray items;
  EXPECT_EQ(TextArrayCount(items), 0);
  std::string source = "first";
  TextArrayAppend(items, source);
  TextArrayAppend(items, "");
  source = "changed";  // the array holds its own copy
  EXPECT_EQ(TextArrayCount(items), 2);
  EXPECT_EQ(TextArrayItem(items, 1), "first");
  EXPECT_EQ(TextArrayItem(items, 2), "");
}

TEST(TextArrayDeathTest, IndexOutOfRangeEndsTheProcess) {
  const TextArray items = {"a", "b"};
  EXPECT_DEATH(TextArrayItem(items, 0), "Fatal error");
  EXPECT_DEATH(TextArrayItem(items, 3), "Fatal error");
  EXPECT_DEATH(TextArrayItem(TextArray(), 1), "Fatal error");
}

TEST(BytesTest, CountsCutsAndJoins) {
  const Bytes ab = BytesFromText("ab");
  EXPECT_EQ(BytesLength(ab), 2);
  EXPECT_EQ(BytesLength(BytesFromText("")), 0);
  EXPECT_EQ(BytesLeft(ab, 1), Bytes("a", 1));
  EXPECT_EQ(BytesLeft(ab, 9), ab);
  EXPECT_EQ(BytesLeft(ab, -1), Bytes());
  EXPECT_EQ(BytesBlank(3), Bytes(std::string(3, '\0')));
  EXPECT_EQ(BytesBlank(0), Bytes());
  EXPECT_EQ(BytesBlank(-1), Bytes());
  EXPECT_EQ(BytesConcat(Bytes(), Bytes()), Bytes());
  const Bytes zero("\0z", 2);
  EXPECT_EQ(BytesConcat(ab, zero), Bytes("ab\0z", 4));
  EXPECT_EQ(BytesConcat({&zero, &ab, &zero}), Bytes("\0zab\0z", 6));
}

TEST(BytesTest, ComparesLengthFirst) {
  struct Case {
    Bytes a, b;
    int32_t expected;
  };
  const Case cases[] = {
      {Bytes(), Bytes(), 0},
      {Bytes("a\0b", 3), Bytes("a\0b", 3), 0},
      {Bytes("ab", 2), Bytes("a", 1), 1},
      {Bytes("a", 1), Bytes("ab", 2), 1},
      {Bytes("ab", 2), Bytes("ac", 2), -1},
      {Bytes("\x80", 1), Bytes("a", 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintToString(c.a.str()) + " vs " + PrintToString(c.b.str()));
    EXPECT_EQ(BytesCompare(c.a, c.b), c.expected);
  }
}

TEST(BytesTest, ReadsTextUpToZeroByte) {
  const Bytes bytes("ab\0cd", 5);
  EXPECT_EQ(BytesRead(bytes, kBytesReadText), "ab");
  EXPECT_EQ(BytesRead(bytes, kBytesReadText, 4), "cd");
  EXPECT_EQ(BytesRead(bytes, kBytesReadText, 3), "");
  EXPECT_EQ(BytesRead(bytes, kBytesReadText, 6), "");
  EXPECT_EQ(BytesRead(BytesFromText("abc"), kBytesReadText), "abc");
  EXPECT_EQ(BytesRead(Bytes(), kBytesReadText), "");
  EXPECT_EQ(BytesRead(bytes, 3), "");
}

}  // namespace
}  // namespace orlecta
