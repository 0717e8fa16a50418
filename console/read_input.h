#ifndef ORLECTA_CONSOLE_READ_INPUT_H_
#define ORLECTA_CONSOLE_READ_INPUT_H_

#include <cstdio>
#include <optional>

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

// ReadStandardInput()
//
// ReadLine() on standard input, as code page 936 text: a line typed at a
// terminal is converted from the terminal's character set (see
// InputLineToCp936()). Returns nullopt at the end of input.
std::optional<Text> ReadStandardInput();

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_READ_INPUT_H_
