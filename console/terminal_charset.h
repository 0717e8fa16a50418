#ifndef ORLECTA_CONSOLE_TERMINAL_CHARSET_H_
#define ORLECTA_CONSOLE_TERMINAL_CHARSET_H_

// The character set of the terminal, and conversions between it and code
// page 936, in which the program holds all its text. On Windows the console
// itself converts between its code page and what it shows, so there both
// conversions pass text through unchanged.

#include <string_view>

#include "text/text.h"

namespace orlecta {

// PrepareTerminalCharset()
//
// Reads the terminal's character set from the environment's locale
// (LC_ALL, LC_CTYPE, LANG). Called once at start-up, before any output.
void PrepareTerminalCharset();

// ToTerminalCharset()
//
// Code page 936 text as the terminal on standard output (or standard error)
// shows it. A byte sequence that is no character becomes a question mark.
// Safe from several threads at once.
//
// Example:
//   ToTerminalCharset("\xC4\xE3")   // "你" in UTF-8 on a UTF-8 terminal
Text ToTerminalCharset(std::string_view cp936);

// InputLineToCp936()
//
// A line read from standard input, as code page 936 text. When standard
// input is a terminal the line is converted from the terminal's character
// set, a character that code page 936 lacks becoming a question mark, and a
// character cut in two by the end of the read waits for the next line.
// Input from a file or a pipe is taken as code page 936 already and passes
// unchanged.
Text InputLineToCp936(std::string_view line);

// ArgumentToCp936()
//
// A command-line argument as code page 936 text: converted from the
// locale's character set, a character that code page 936 lacks becoming a
// question mark. On Windows the C runtime gives arguments in the ANSI code
// page already, and they pass unchanged.
Text ArgumentToCp936(std::string_view argument);

// ArgumentToUtf8()
//
// A command-line argument (or a name made from one, a file's) as UTF-8
// text, for a message: ArgumentToCp936(), then UTF-8.
//
// Example:
//   Complain(Say(Message::kLedgerCannotOpen, {ArgumentToUtf8(fileName), why}));
Text ArgumentToUtf8(std::string_view argument);

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_TERMINAL_CHARSET_H_
