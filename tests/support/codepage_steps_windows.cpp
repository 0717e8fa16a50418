// The two steps through kernel32 itself: what the Windows probe reports is
// what Windows gives.

#include <windows.h>

#include <cstdint>

#include "tests/support/codepage_steps.h"

namespace orlecta {

int32_t Utf8ToUtf16(const char* utf8, int32_t length, char16_t* units,
                    int32_t capacity) {
  static_assert(sizeof(WCHAR) == sizeof(char16_t));
  return ::MultiByteToWideChar(CP_UTF8, 0, utf8, length,
                               reinterpret_cast<LPWSTR>(units), capacity);
}

int32_t Utf16ToCp936(const char16_t* units, int32_t count, char* bytes,
                     int32_t capacity) {
  return ::WideCharToMultiByte(936, 0, reinterpret_cast<LPCWSTR>(units), count,
                               bytes, capacity, nullptr, nullptr);
}

}  // namespace orlecta
