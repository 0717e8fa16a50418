#ifndef ORLECTA_TEXT_KERNEL32_CODEPAGES_H_
#define ORLECTA_TEXT_KERNEL32_CODEPAGES_H_

// Windows only: kernel32's code-page conversions, each bound by name the
// first time it is called, and the two code pages the program speaks. One
// binding for the whole program (text/codepage_windows.cpp and
// text/utf8_from_cp936_windows.cpp call them).
//
//   int units = multiByteToWideChar(kGbkCodePage, 0, bytes, length,
//                                   nullptr, 0);

#include <windows.h>

#include "base/bind.h"

namespace orlecta {

inline constexpr UINT kUtf8CodePage = 65001;
inline constexpr UINT kGbkCodePage = 936;

inline BoundFunction<decltype(&::MultiByteToWideChar)> multiByteToWideChar(
    "kernel32.dll", "MultiByteToWideChar");
inline BoundFunction<decltype(&::WideCharToMultiByte)> wideCharToMultiByte(
    "kernel32.dll", "WideCharToMultiByte");

}  // namespace orlecta

#endif  // ORLECTA_TEXT_KERNEL32_CODEPAGES_H_
