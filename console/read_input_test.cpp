#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/read_input.h"

namespace orlecta {
namespace {

// Every line ReadLine() gives for a stream holding `bytes`, until the end.
std::vector<Text> ReadAllLines(const std::string& bytes) {
  const char* path = "read_input_test.tmp";
  std::FILE* file = std::fopen(path, "w+b");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  std::vector<Text> lines;
  while (std::optional<Text> line = ReadLine(file)) lines.push_back(*line);
  std::fclose(file);
  std::remove(path);
  return lines;
}

struct LineCase {
  const char* what;
  std::string input;
  std::vector<Text> lines;
};

TEST(ReadLineTest, Lines) {
  const std::string a2048(2048, 'a');
  const std::vector<LineCase> cases = {
      {"line feed removed", "860000000000001\n", {"860000000000001"}},
      {"carriage return removed", "123\r\n", {"123"}},
      {"trailing spaces kept", "123  \n", {"123  "}},
      {"leading tab kept", "\t123\n", {"\t123"}},
      {"any trailing control byte removed", "12\x01\x1f\n", {"12"}},
      {"control bytes only", "\x01\r\n", {""}},
      {"empty line", "\n", {""}},
      {"double-byte text kept whole", "\xC4\xE3\xBA\xC3\n", {"\xC4\xE3\xBA\xC3"}},
      {"last line without line feed", "1\n2", {"1", "2"}},
      {"nothing at all", "", {}},
      {"3000 bytes give two pieces",
       std::string(3000, 'a') + "\n",
       {a2048, std::string(952, 'a')}},
      {"2048 bytes leave the line feed for the next read",
       a2048 + "\n",
       {a2048, ""}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAllLines(c.input), c.lines);
  }
}

TEST(WithoutByteOrderMarkTest, DropsOnlyALeadingMark) {
  const struct {
    const char* what;
    std::string line;
    Text without;
  } cases[] = {
      {"a mark before the IMEI", "\xEF\xBB\xBF" "860000000000009",
       "860000000000009"},
      {"a mark alone", "\xEF\xBB\xBF", ""},
      {"only the first mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "1", "\xEF\xBB\xBF" "1"},
      {"a mark inside stays", "1\xEF\xBB\xBF", "1\xEF\xBB\xBF"},
      {"part of a mark stays", "\xEF\xBB" "1", "\xEF\xBB" "1"},
      // 锘 (EF BB in code page 936) followed by a character that does not
      // begin with BF.
      {"code page 936 text stays", "\xEF\xBB\xC4\xE3", "\xEF\xBB\xC4\xE3"},
      {"no mark", "860000000000009", "860000000000009"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithoutByteOrderMark(c.line), c.without);
  }
}

}  // namespace
}  // namespace orlecta
