// The two steps without Windows: the native decoder and encoder.

#include <cstdint>
#include <string_view>

#include "tests/support/codepage_steps.h"
#include "tests/support/cp936_encoder.h"
#include "tests/support/utf8_decoder.h"

namespace orlecta {

int32_t Utf8ToUtf16(const char* utf8, int32_t length, char16_t* units,
                    int32_t capacity) {
  if (utf8 == nullptr || length <= 0 || capacity < 0) return 0;
  if (capacity == 0) units = nullptr;  // A capacity of 0 asks for the size.
  if (units == nullptr && capacity != 0) return 0;
  return DecodeUtf8(std::string_view(utf8, length), units, capacity);
}

int32_t Utf16ToCp936(const char16_t* units, int32_t count, char* bytes,
                     int32_t capacity) {
  if (units == nullptr || count <= 0 || capacity < 0) return 0;
  if (capacity == 0) bytes = nullptr;  // A capacity of 0 asks for the size.
  if (bytes == nullptr && capacity != 0) return 0;
  return EncodeCp936(std::u16string_view(units, count), bytes, capacity);
}

}  // namespace orlecta
