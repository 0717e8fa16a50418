// The code-page conversions through kernel32, each function bound by name
// the first time it is called.

#include <windows.h>

#include <cstdint>

#include "base/bind.h"
#include "text/codepage.h"

namespace orlecta {
namespace {

constexpr UINT kUtf8CodePage = 65001;
constexpr UINT kGbkCodePage = 936;

BoundFunction<decltype(&::MultiByteToWideChar)> multiByteToWideChar(
    "kernel32.dll", "MultiByteToWideChar");
BoundFunction<decltype(&::WideCharToMultiByte)> wideCharToMultiByte(
    "kernel32.dll", "WideCharToMultiByte");

}  // namespace

int32_t Utf8ToUtf16(const char* utf8, int32_t length, char16_t* units,
                    int32_t capacity) {
  static_assert(sizeof(WCHAR) == sizeof(char16_t));
  return multiByteToWideChar(kUtf8CodePage, 0, utf8, length,
                             reinterpret_cast<LPWSTR>(units), capacity);
}

int32_t Utf16ToCp936(const char16_t* units, int32_t count, char* bytes,
                     int32_t capacity) {
  return wideCharToMultiByte(kGbkCodePage, 0,
                             reinterpret_cast<LPCWSTR>(units), count, bytes,
                             capacity, nullptr, nullptr);
}

}  // namespace orlecta
