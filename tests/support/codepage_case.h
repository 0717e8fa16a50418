#ifndef ORLECTA_TOOLS_CODEPAGE_CASE_H_
#define ORLECTA_TOOLS_CODEPAGE_CASE_H_

// One line of the code-page probe's conversation: a case to convert through
// the conversions of text/codepage.h and Utf8ToAnsi(), and the line that
// reports what they gave. The same function runs in the Windows probe
// (kernel32) and in the native tests (the native converter), so that their
// lines can be compared as they are.
//
// A case line is one of
//   8 <hex>    UTF-8 bytes: converted to UTF-16 and on to code page 936, and
//              by Utf8ToCp936() and Utf8ToAnsi()
//   16 <hex>   UTF-16 units, four hex digits each: converted to code page 936
// with <hex> empty for no input. The result line is
//   <w>:<units> <a>:<bytes>                         for UTF-16 units
//   <w>:<units> <a>:<bytes> cp936:<c> ansi:<t> inplace:<i> moved:<m>
//                                                   for UTF-8 bytes
// where w and a are what the sizing calls of the two conversions returned,
// units and bytes (hex) what their converting calls wrote, c the bytes of
// Utf8ToCp936(), t those of Utf8ToAnsi(), i those of Utf8ToCp936InPlace()
// and m those of Utf8ToAnsi() on bytes moved to it (converted in place),
// e.g. "3:0041FFFD0000 3:413F00 cp936:413F00 ansi:413F inplace:413F00
// moved:413F".

#include <cstdint>
#include <string>
#include <string_view>

namespace orlecta {

// RunCodepageCase()
//
// Converts the case described by `caseLine` and returns its result line, or
// "error" when the case line cannot be read.
std::string RunCodepageCase(std::string_view caseLine);

// Utf8CaseLine(), Utf16CaseLine()
//
// The case line for the given input.
std::string Utf8CaseLine(std::string_view utf8);
std::string Utf16CaseLine(std::u16string_view units);

// Utf8Of()
//
// The UTF-8 form of code point `code` (up to 0x10FFFF), written out plainly,
// surrogates included, so that cases can hold any sequence the encoding
// can express.
//
// Example:
//   EXPECT_EQ(Utf8Of(0x4E2D), "\xE4\xB8\xAD");
std::string Utf8Of(uint32_t code);

}  // namespace orlecta

#endif  // ORLECTA_TOOLS_CODEPAGE_CASE_H_
