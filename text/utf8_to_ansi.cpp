#include "text/utf8_to_ansi.h"

#include <cstring>
#include <utility>

#include "text/codepage.h"
#include "text/text.h"

namespace orlecta {

// The platform converts the whole input, as MultiByteToWideChar and
// WideCharToMultiByte do; the text is what comes before the first zero byte.
namespace {

// The text ends at its first zero byte. Only the text before the zero is
// kept, not the room for the rest.
void EndAtZero(Text& text) {
  const void* zero = std::memchr(text.data(), '\0', text.size());
  if (zero != nullptr) {
    text.resize(static_cast<const char*>(zero) - text.data());
    text.shrink_to_fit();
  }
}

}  // namespace

Text Utf8ToAnsi(const Bytes& bytes) {
  if (BytesLength(bytes) == 0) return Text();
  Text text = Utf8ToCp936(bytes.view());
  EndAtZero(text);
  return text;
}

Text Utf8ToAnsi(Bytes&& bytes) {
  if (BytesLength(bytes) == 0) return Text();
  Text text = std::move(bytes).str();
  Utf8ToCp936InPlace(text);
  EndAtZero(text);
  return text;
}

}  // namespace orlecta
