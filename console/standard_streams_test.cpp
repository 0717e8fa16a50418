#include "console/standard_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/read_input.h"

namespace orlecta {
namespace {

// The line count of `input` fed in pieces of `piece` bytes.
std::size_t CountLines(const std::string& input, std::size_t piece) {
  std::size_t pending = 0, lines = 0;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    lines += LinesIn(std::string_view(input).substr(at, piece), pending);
  }
  return lines + LinesIn({}, pending);
}

TEST(LinesInTest, CountsWhatReadLineGives) {
  const std::string longLine(3000, '7');
  const struct {
    const char* what;
    std::string input;
    std::size_t lines;
  } cases[] = {
      {"nothing", "", 0},
      {"one line", "860000000000001\n", 1},
      {"no line feed at the end", "a\nbc", 2},
      {"empty lines count", "\n\n\n", 3},
      {"CR LF", "a\r\nb\r\n", 2},
      {"3000 bytes are two reads", longLine + "\n", 2},
      {"exactly 2047 bytes and the line feed: one read",
       std::string(2047, 'x') + "\n", 1},
      {"2048 bytes and the line feed: the line feed is a read of its own",
       std::string(2048, 'x') + "\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7},
                                    std::size_t{65536}}) {
      EXPECT_EQ(CountLines(c.input, piece), c.lines) << "pieces of " << piece;
    }
  }
}

// The count agrees with ReadLine() itself on the same bytes.
TEST(LinesInTest, AgreesWithReadLine) {
  const std::string input = std::string(5000, 'a') + "\nb\n\nc" +
                            std::string(2048, 'd') + "\n";
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(input.data(), 1, input.size(), file);
  std::rewind(file);
  std::size_t read = 0;
  while (ReadLine(file)) ++read;
  std::fclose(file);
  EXPECT_EQ(CountLines(input, 100), read);
}

}  // namespace
}  // namespace orlecta
