#include "text/utf8_to_ansi.h"

#include <cstdint>
#include <string>

#include "text/codepage.h"
#include "text/text.h"

namespace orlecta {

Text Utf8ToAnsi(const Bytes& bytes) {
  if (BytesLength(bytes) == 0) return Text();
  const int32_t length = BytesLength(bytes);

  // UTF-8 to UTF-16: size, then convert. The buffer holds w zero units, as
  // BytesBlank(2 * w) would, typed as the units it receives.
  const int32_t unitCount = Utf8ToUtf16(bytes.data(), length, nullptr, 0);
  std::u16string units(unitCount > 0 ? unitCount : 0, u'\0');
  Utf8ToUtf16(bytes.data(), length, units.data(), unitCount);

  // UTF-16 to code page 936: size, then convert.
  const auto usedUnits = static_cast<int32_t>(units.size());
  const int32_t byteCount = Utf16ToCp936(units.data(), usedUnits, nullptr, 0);
  Bytes ansi = BytesBlank(byteCount);
  Utf16ToCp936(units.data(), usedUnits, ansi.data(), byteCount);

  // A zero byte ends the text.
  return BytesRead(ansi, kBytesReadText);
}

}  // namespace orlecta
