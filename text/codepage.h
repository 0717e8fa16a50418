#ifndef ORLECTA_TEXT_CODEPAGE_H_
#define ORLECTA_TEXT_CODEPAGE_H_

// The code-page conversions that Utf8ToAnsi() is built on, with the
// meanings of Windows' MultiByteToWideChar(65001, 0, ...) and
// WideCharToMultiByte(936, 0, ..., NULL, NULL): each of the two on its own,
// and both one after the other. One implementation per platform: kernel32
// on Windows, a converter giving the same results elsewhere.

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// Utf8ToUtf16()
//
// Converts `length` bytes of UTF-8 to UTF-16 units. With `units` null and
// `capacity` 0 it only counts the units; otherwise it writes at most
// `capacity` units. Returns the number of units, 0 on failure.
int32_t Utf8ToUtf16(const char* utf8, int32_t length, char16_t* units,
                    int32_t capacity);

// Utf16ToCp936()
//
// Converts `count` UTF-16 units to code page 936 bytes; a character the code
// page lacks becomes its default character, a question mark. With `bytes`
// null and `capacity` 0 it only counts the bytes; otherwise it writes at most
// `capacity` bytes. Returns the number of bytes, 0 on failure or when
// `count` is 0.
int32_t Utf16ToCp936(const char16_t* units, int32_t count, char* bytes,
                     int32_t capacity);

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
