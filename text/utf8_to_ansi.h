#ifndef ORLECTA_TEXT_UTF8_TO_ANSI_H_
#define ORLECTA_TEXT_UTF8_TO_ANSI_H_

#include "text/text.h"

namespace orlecta {

// Utf8ToAnsi()
//
// Converts UTF-8 bytes to text in code page 936 (GBK), through UTF-16, as
// Windows does: invalid UTF-8 becomes U+FFFD, a character that code page 936
// lacks becomes a question mark, and a zero byte ends the text.
//
// Example:
//   EXPECT_EQ(Utf8ToAnsi(BytesFromText("abc")), "abc");
//   EXPECT_EQ(Utf8ToAnsi(BytesFromText("\xE5\x95\x9F")), "\x86\xA2");
Text Utf8ToAnsi(const Bytes& bytes);

// Utf8ToAnsi() on bytes that are no longer needed: the same text, written
// over the bytes' own buffer, so that a large page is never held twice.
//
// Example:
//   Bytes page = BytesFromText("\xE5\x95\x9F");
//   EXPECT_EQ(Utf8ToAnsi(std::move(page)), "\x86\xA2");
Text Utf8ToAnsi(Bytes&& bytes);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_UTF8_TO_ANSI_H_
