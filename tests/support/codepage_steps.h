#ifndef ORLECTA_TESTS_SUPPORT_CODEPAGE_STEPS_H_
#define ORLECTA_TESTS_SUPPORT_CODEPAGE_STEPS_H_

// The two steps of Utf8ToCp936() (text/codepage.h) one at a time, with the
// meanings of Windows' MultiByteToWideChar(65001, 0, ...) and
// WideCharToMultiByte(936, 0, ..., NULL, NULL), so that the probe can report
// each and the tests compare each with Windows'. kernel32 itself on Windows;
// elsewhere the native decoder and encoder (tests/support/utf8_decoder.h,
// tests/support/cp936_encoder.h), which the program does not use: its
// converter goes from UTF-8 to code page 936 in one pass.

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

#endif  // ORLECTA_TESTS_SUPPORT_CODEPAGE_STEPS_H_
