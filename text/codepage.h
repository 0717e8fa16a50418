#ifndef ORLECTA_TEXT_CODEPAGE_H_
#define ORLECTA_TEXT_CODEPAGE_H_

// The code-page conversion that Utf8ToAnsi() is built on, with the meaning
// of Windows' MultiByteToWideChar(65001, 0, ...) followed by
// WideCharToMultiByte(936, 0, ..., NULL, NULL). One implementation per
// platform: kernel32 on Windows, a converter giving the same bytes elsewhere.
// Each of the two steps on its own is test support
// (tests/support/codepage_steps.h).

#include <string_view>

#include "text/text.h"

namespace orlecta {

// Utf8ToCp936()
//
// What MultiByteToWideChar(65001) followed by WideCharToMultiByte(936) give
// for `utf8`, each called once for the size and once to convert: the code
// page 936 bytes of the whole input, zero bytes kept. Empty when `utf8` is
// empty or longer than either conversion can count.
//
// Example:
//   EXPECT_EQ(Utf8ToCp936("a\xE5\x95\x9F"), "a\x86\xA2");
//   EXPECT_EQ(Utf8ToCp936(std::string_view("a\0\x80", 3)),
//             std::string_view("a\0?", 3));
Text Utf8ToCp936(std::string_view utf8);

// Utf8ToCp936InPlace()
//
// What Utf8ToCp936(text) gives, written over `text` itself: the code page
// 936 form of UTF-8 is never longer than the UTF-8, so no second buffer of
// the text's size is needed. Empty when Utf8ToCp936() would give nothing.
//
// Example:
//   Text text = "a\xE5\x95\x9F";
//   Utf8ToCp936InPlace(text);
//   EXPECT_EQ(text, "a\x86\xA2");
void Utf8ToCp936InPlace(Text& text);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_CODEPAGE_H_
