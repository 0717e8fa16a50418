/*
 * Wraps iconv so that a conversion never stops on bad input. Convert() runs the descriptor over
 * the input in 1024-byte output chunks. On a failure it either keeps a cut-off tail in `pending`
 * or writes one "?" and skips the bad character, whose length CharacterLength() works out from the
 * source flags set in the constructor.
 */
#include "text/iconv_converter.h"

#include <iconv.h>

#include <cerrno>

#include "text/gbk_charsets.h"
#include "text/text.h"

namespace orlecta {

// IconvHandle takes the target first, as iconv_open does, hence (to, from).
IconvConverter::IconvConverter(const char* from, const char* to)
    : handle_(to, from),
      fromUtf8_(EqualsIgnoringAsciiCase(from, "UTF-8") ||
                EqualsIgnoringAsciiCase(from, "UTF8")),
      fromDoubleByte_(IsGbkCharset(from)) {}

std::size_t IconvConverter::CharacterLength(std::string_view rest) const {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (fromDoubleByte_) {
    return (lead >= 0x81 && rest.size() >= 2) ? 2 : 1;
  }
  if (fromUtf8_) {
    // The length comes from the UTF-8 lead byte and is then checked: "\xE0\xB8\x81" gives 3, so it
    // becomes one "?", while "\xFF", or a lead followed by a bad continuation byte, gives 1.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 1;
    if (length > rest.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(rest[i]);
      if (next < 0x80 || next > 0xBF) return 1;
    }
    return length;
  }
  return 1;
}

std::string IconvConverter::Convert(std::string_view input,
                                    std::string* pending) {
  std::string source;
  if (pending != nullptr) {
    // Cleared after the move, since a moved-from string is left in an unspecified state.
    source = std::move(*pending);
    pending->clear();
  }
  source.append(input);
  if (!valid()) return source;

  std::string output;
  char buffer[1024];
  char* in = source.data();
  std::size_t inLeft = source.size();
  iconv(handle_.get(), nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result =
        iconv(handle_.get(), &in, &inLeft, &out, &outLeft);
    output.append(buffer, out - buffer);
    if (result != static_cast<std::size_t>(-1)) continue;
    // The output buffer was full: the chunk is already kept, and the loop goes on from where iconv
    // stopped.
    if (errno == E2BIG) continue;
    if (errno == EINVAL && pending != nullptr) {
      pending->assign(in, inLeft);
      break;
    }
    // An invalid sequence, a character the target lacks, or a character cut
    // off at the end: one question mark for it, then go on behind it.
    const std::size_t skip = CharacterLength(std::string_view(in, inLeft));
    output.push_back('?');
    in += skip;
    inLeft -= skip;
  }
  // Flush any shift state the target keeps.
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(handle_.get(), nullptr, nullptr, &out, &outLeft);
  output.append(buffer, out - buffer);
  return output;
}

}  // namespace orlecta
