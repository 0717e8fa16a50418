#include "text/utf8_to_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "text/text.h"

namespace orlecta {
namespace {

struct Case {
  const char* name;
  std::string_view utf8;
  std::string_view ansi;
};

// Literals with embedded zero bytes need their lengths spelled out.
constexpr std::string_view kZeroInMiddle("ab\0cd", 5);
constexpr std::string_view kZeroFirst("\0ab", 3);

const Case kCases[] = {
    {"Empty", "", ""},
    {"Ascii", "<h4>Model X</h4>\r\n\tdate: 2024-01-02 ~!",
     "<h4>Model X</h4>\r\n\tdate: 2024-01-02 ~!"},
    {"TraditionalCharacter", "\xE5\x95\x9F", "\x86\xA2"},
    {"DateLabel",
     "\xE5\x95\x9F\xE7\x94\xA8\xE6\x97\xA5\xE6\x9C\x9F\xEF\xBC\x9A",
     "\x86\xA2\xD3\xC3\xC8\xD5\xC6\xDA\xA3\xBA"},
    {"SimplifiedCharacters", "\xE6\x89\x8B\xE6\x9C\xBA", "\xCA\xD6\xBB\xFA"},
    {"ThaiIsQuestionMark", "a\xE0\xB8\x81z", "a?z"},
    {"ZeroInMiddleEndsText", kZeroInMiddle, "ab"},
    {"ZeroFirstGivesEmpty", kZeroFirst, ""},
    {"Euro", "\xE2\x82\xAC", "\x80"},
    {"BestFitCentSign", "\xC2\xA2", "\xA1\xE9"},
    {"BestFitFeminineOrdinal", "\xC2\xAA", "a"},
    {"BestFitSuperscriptTwo", "\xC2\xB2", "2"},
    {"BeyondBmpIsTwoQuestionMarks", "[\xF0\x9F\x98\x80]", "[??]"},
    // Invalid UTF-8 becomes U+FFFD, which code page 936 shows as "?".
    {"StrayContinuationByte", "a\x80z", "a?z"},
    {"OverlongTwoBytes", "\xC0\xAF", "??"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", "??"},
    {"EncodedSurrogate", "\xED\xA0\x80", "??"},
    {"AboveU10FFFF", "\xF4\x90\x80\x80", "???"},
    {"ByteF5", "\xF5", "?"},
    {"ByteFF", "\xFF", "?"},
    {"TruncatedAtEnd", "\xE6\xB5", "?"},
    {"TruncatedBeforeAscii", "A\xE6\xB5" "B", "A?B"},
    {"LeadByteBeforeAsciiBreaksOff", "A\xE6" "BC", "A?BC"},
    // Too few bytes left for the lead byte's sequence: all that is left is
    // one U+FFFD, as Wine's kernel32 gives it.
    {"TooFewBytesLeftSwallowsTheRest", "A\xE6" "B", "A?"},
};

class Utf8ToAnsiTest : public testing::TestWithParam<Case> {};

TEST_P(Utf8ToAnsiTest, Converts) {
  const Case& c = GetParam();
  const Bytes bytes(std::string(c.utf8));
  EXPECT_EQ(Utf8ToAnsi(bytes), c.ansi);
}

// Bytes handed over are converted in their own buffer, to the same text.
TEST_P(Utf8ToAnsiTest, ConvertsInPlace) {
  const Case& c = GetParam();
  Bytes bytes(std::string(c.utf8));
  EXPECT_EQ(Utf8ToAnsi(std::move(bytes)), c.ansi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToAnsiTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Runs of ASCII are converted several bytes at a time; a multi-byte or
// invalid sequence at any offset within such a run must come out the same.
TEST(Utf8ToAnsiRunsTest, SequenceAtEveryOffsetOfAsciiRun) {
  struct Piece {
    std::string_view utf8;
    std::string_view ansi;
  };
  const Piece pieces[] = {{"\xE5\x95\x9F", "\x86\xA2"},
                          {"\xF0\x9F\x98\x80", "??"},
                          {"\x80", "?"},
                          {"\xC2\xAA", "a"}};
  for (const Piece& piece : pieces) {
    for (int before = 0; before <= 17; ++before) {
      std::string ascii(before, 'x');
      std::string after(20 - before, 'y');
      SCOPED_TRACE(testing::Message() << "offset " << before);
      const Bytes bytes(ascii + std::string(piece.utf8) + after);
      EXPECT_EQ(Utf8ToAnsi(bytes), ascii + std::string(piece.ansi) + after);
      EXPECT_EQ(Utf8ToAnsi(Bytes(bytes)),
                ascii + std::string(piece.ansi) + after);
    }
  }
}

}  // namespace
}  // namespace orlecta
