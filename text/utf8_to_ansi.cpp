#include "text/utf8_to_ansi.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "text/codepage.h"
#include "text/text.h"

namespace orlecta {
namespace {

// A buffer for at least `count` units, kept from call to call on each thread
// so that a large page does not pay for fresh memory pages every time. It
// holds as many units as the largest page converted on the thread needed.
char16_t* UnitBuffer(int32_t count) {
  thread_local std::unique_ptr<char16_t[]> buffer;
  thread_local int32_t capacity = 0;
  if (count > capacity) {
    buffer.reset();
    buffer = std::make_unique_for_overwrite<char16_t[]>(count);
    capacity = count;
  }
  return buffer.get();
}

}  // namespace

// The steps are those of MultiByteToWideChar and WideCharToMultiByte: a
// sizing call, a buffer of that size, a converting call, for each of the two
// conversions; then the text up to the first zero byte. The buffers are
// cheaper than zero-filled Bytes and a copy of the result, with the same
// outcome: the converting calls fill them completely.
Text Utf8ToAnsi(const Bytes& bytes) {
  if (BytesLength(bytes) == 0) return Text();
  const int32_t length = BytesLength(bytes);

  // UTF-8 to UTF-16.
  const int32_t unitCount = Utf8ToUtf16(bytes.data(), length, nullptr, 0);
  if (unitCount <= 0) return Text();
  char16_t* units = UnitBuffer(unitCount);
  Utf8ToUtf16(bytes.data(), length, units, unitCount);

  // UTF-16 to code page 936, straight into the text.
  const int32_t byteCount = Utf16ToCp936(units, unitCount, nullptr, 0);
  if (byteCount <= 0) return Text();
  Text text(byteCount, '\0');
  Utf16ToCp936(units, unitCount, text.data(), byteCount);

  // A zero byte ends the text.
  const void* zero = std::memchr(text.data(), '\0', text.size());
  if (zero != nullptr) {
    text.resize(static_cast<const char*>(zero) - text.data());
    text.shrink_to_fit();
  }
  return text;
}

}  // namespace orlecta
