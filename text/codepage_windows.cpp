// The code-page conversions through kernel32.

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "text/codepage.h"
#include "text/kernel32_codepages.h"
#include "text/text.h"

namespace orlecta {
namespace {

// Pages up to this many UTF-16 units (4 MB) share one buffer per thread, so
// that ordinary pages do not pay for fresh memory pages every time; a larger
// page gets a buffer of its own, given back when its conversion ends, so
// that a huge page leaves nothing large behind.
constexpr int32_t kKeptUnits = 2 * 1024 * 1024;

// A buffer for `count` units, valid until the next call on the thread or
// until `own` lets go of it.
char16_t* UnitBuffer(int32_t count, std::unique_ptr<char16_t[]>& own) {
  if (count > kKeptUnits) {
    own = std::make_unique_for_overwrite<char16_t[]>(count);
    return own.get();
  }
  thread_local std::unique_ptr<char16_t[]> kept;
  thread_local int32_t capacity = 0;
  if (count > capacity) {
    kept.reset();
    kept = std::make_unique_for_overwrite<char16_t[]>(count);
    capacity = count;
  }
  return kept.get();
}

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

}  // namespace

// The steps of the two kernel32 functions: a sizing call, a buffer of that
// size, a converting call, for each conversion. The converting calls fill
// their buffers completely, so neither needs clearing first.
Text Utf8ToCp936(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > std::numeric_limits<int32_t>::max()) {
    return Text();
  }
  const auto length = static_cast<int32_t>(utf8.size());

  // UTF-8 to UTF-16.
  const int32_t unitCount = Utf8ToUtf16(utf8.data(), length, nullptr, 0);
  if (unitCount <= 0) return Text();
  std::unique_ptr<char16_t[]> ownUnits;
  char16_t* units = UnitBuffer(unitCount, ownUnits);
  Utf8ToUtf16(utf8.data(), length, units, unitCount);

  // UTF-16 to code page 936, straight into the text.
  const int32_t byteCount = Utf16ToCp936(units, unitCount, nullptr, 0);
  if (byteCount <= 0) return Text();
  Text text(byteCount, '\0');
  Utf16ToCp936(units, unitCount, text.data(), byteCount);
  return text;
}

// The same steps, with the code page 936 bytes written over the UTF-8 once
// it has been read into UTF-16 units: they never take more room than the
// UTF-8 they come from, and should they, a buffer of their own takes them.
void Utf8ToCp936InPlace(Text& text) {
  if (text.empty() || text.size() > std::numeric_limits<int32_t>::max()) {
    text.clear();
    return;
  }
  const auto length = static_cast<int32_t>(text.size());

  const int32_t unitCount = Utf8ToUtf16(text.data(), length, nullptr, 0);
  if (unitCount <= 0) {
    text.clear();
    return;
  }
  std::unique_ptr<char16_t[]> ownUnits;
  char16_t* units = UnitBuffer(unitCount, ownUnits);
  Utf8ToUtf16(text.data(), length, units, unitCount);

  const int32_t byteCount = Utf16ToCp936(units, unitCount, nullptr, 0);
  if (byteCount <= 0) {
    text.clear();
    return;
  }
  if (byteCount > length) {
    text.assign(byteCount, '\0');
  } else {
    text.resize(byteCount);
  }
  Utf16ToCp936(units, unitCount, text.data(), byteCount);
}

}  // namespace orlecta
