#include "text/utf8_to_ansi.h"

#include <cstring>

#include "text/codepage.h"
#include "text/text.h"

namespace orlecta {

// The platform converts the whole input, as MultiByteToWideChar and
// WideCharToMultiByte do; the text is what comes before the first zero byte.
Text Utf8ToAnsi(const Bytes& bytes) {
  if (BytesLength(bytes) == 0) return Text();
  Text text = Utf8ToCp936(bytes.view());
  const void* zero = std::memchr(text.data(), '\0', text.size());
  if (zero != nullptr) {
    // Only the text before the zero is kept, not the room for the rest.
    text.resize(static_cast<const char*>(zero) - text.data());
    text.shrink_to_fit();
  }
  return text;
}

}  // namespace orlecta
