#ifndef ORLECTA_CONSOLE_STANDARD_STREAMS_H_
#define ORLECTA_CONSOLE_STANDARD_STREAMS_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace orlecta {

// PrepareStandardStreams()
//
// Readies standard input and output before the first read or write. On
// Windows standard output is put in binary mode, so that the program's
// "\r\n" reaches a file or pipe as it is and not as "\r\r\n". Elsewhere
// the terminal's character set is read from the locale.
void PrepareStandardStreams();

// InputIsTerminal(), ErrorIsTerminal()
//
// Whether standard input (standard error) is a terminal or console rather
// than a file or a pipe.
bool InputIsTerminal();
bool ErrorIsTerminal();

// InputLineCount()
//
// When standard input is a regular file: how many lines ReadLine() will
// give from where reading stands (a line longer than a read counting once
// for each piece). Nothing for a terminal or a pipe, or when the file cannot
// be read ahead.
std::optional<std::size_t> InputLineCount();

// LinesIn()
//
// The number of lines ReadLine() gives for `bytes` (a piece of input), and
// what it leaves for the next piece: `pending` carries the length of the
// unfinished line across calls; pass 0 the first time and call once more
// with empty `bytes` at the end of the input.
//
// Example:
//   std::size_t pending = 0;
//   EXPECT_EQ(LinesIn("a\nbc", pending), 1);
//   EXPECT_EQ(LinesIn("", pending), 1);  // "bc" without a line feed
std::size_t LinesIn(std::string_view bytes, std::size_t& pending);

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_STANDARD_STREAMS_H_
