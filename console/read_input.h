#ifndef ORLECTA_CONSOLE_READ_INPUT_H_
#define ORLECTA_CONSOLE_READ_INPUT_H_

#include <cstdio>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// The most bytes one read takes from a stream, as fgets() does with a
// buffer of one byte more.
inline constexpr int kMaxReadBytes = 2048;

// ReadLine()
//
// Reads one line from `stream` as fgets() does, at most kMaxReadBytes bytes
// up to and including the line feed, and removes the bytes below 0x20 from
// its end (line feed, carriage return, any other control byte; compared as
// unsigned, so no byte of a double-byte character is lost). A longer line
// comes back in pieces of kMaxReadBytes bytes, one per call. Returns
// nullopt when nothing could be read: end of input or a read error.
//
// Example:
//   "12345 \r\n"  reads as "12345 "
//   "\n"          reads as ""
std::optional<Text> ReadLine(std::FILE* stream);

// WithoutByteOrderMark()
//
// `line` without the UTF-8 byte order mark (EF BB BF) it may begin with, as
// a list saved by Notepad ("UTF-8 with BOM") or Excel ("CSV UTF-8") does.
//
// Example:
//   EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBF" "860000000000001"),
//             "860000000000001");
Text WithoutByteOrderMark(std::string_view line);

// ReadStandardInput()
//
// ReadLine() on standard input, as code page 936 text: a line typed at a
// terminal is converted from the terminal's character set (see
// InputLineToCp936()). The first line read drops a byte order mark at its
// beginning (WithoutByteOrderMark(), before any conversion). Returns
// nullopt at the end of input. Called from one thread at a time.
std::optional<Text> ReadStandardInput();

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_READ_INPUT_H_
