// Through UTF-16 with kernel32's code-page functions.

#include <limits>
#include <string>

#include "text/utf8_from_cp936.h"
#include "text/kernel32_codepages.h"

namespace orlecta {

// The text goes through UTF-16 by two calls each of MultiByteToWideChar and WideCharToMultiByte.
// Empty input, or input above a quarter of int's maximum, gives empty text, so that the lengths
// stay within int.
Text Utf8FromCp936(std::string_view cp936) {
  if (cp936.empty() || cp936.size() > std::numeric_limits<int>::max() / 4) {
    return Text();
  }
  const int length = static_cast<int>(cp936.size());
  // With a null buffer the call only measures how many UTF-16 units are needed; the call below
  // fills a buffer of that size.
  const int units =
      multiByteToWideChar(kGbkCodePage, 0, cp936.data(), length, nullptr, 0);
  // Zero or less means the conversion failed, which gives empty text.
  if (units <= 0) return Text();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  multiByteToWideChar(kGbkCodePage, 0, cp936.data(), length, wide.data(),
                      units);
  // The same measure-then-fill order for the UTF-8 bytes.
  const int bytes = wideCharToMultiByte(kUtf8CodePage, 0, wide.data(), units,
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return Text();
  Text utf8(static_cast<std::size_t>(bytes), '\0');
  wideCharToMultiByte(kUtf8CodePage, 0, wide.data(), units, utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace orlecta
