#ifndef ORLECTA_TEXT_CODEPAGE_H_
#define ORLECTA_TEXT_CODEPAGE_H_

// The two code-page conversions that Utf8ToAnsi() is built on, with the
// meanings of Windows' MultiByteToWideChar(65001, 0, ...) and
// WideCharToMultiByte(936, 0, ..., NULL, NULL). One implementation per
// platform: kernel32 on Windows, a converter giving the same results
// elsewhere.

#include <cstdint>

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

}  // namespace orlecta

#endif  // ORLECTA_TEXT_CODEPAGE_H_
