#ifndef ORLECTA_TEXT_ICONV_CONVERTER_H_
#define ORLECTA_TEXT_ICONV_CONVERTER_H_

// POSIX only: the terminal layer's character-set conversion over iconv.

#include <string>
#include <string_view>

#include "text/iconv_handle.h"

namespace orlecta {

// IconvConverter
//
// Converts text from one character set to another with iconv. A character
// that the target lacks, or a byte sequence that is invalid in the source,
// becomes one question mark, and the conversion goes on. Owns its iconv
// descriptor through an IconvHandle.
//
// Example:
//   IconvConverter toTerminal("CP936", "UTF-8");
//   std::string shown = toTerminal.Convert("\xC4\xE3");   // "你" in UTF-8
class IconvConverter {
 public:
  IconvConverter(const char* from, const char* to);

  // Whether iconv knows both character sets. A converter that is not valid
  // passes text through unchanged.
  bool valid() const { return handle_.valid(); }

  // Convert()
  //
  // Converts `input`. With `pending` given, a character cut off at the end
  // of `input` is kept there and put in front of the next input instead of
  // becoming a question mark: pass the same string on every call.
  std::string Convert(std::string_view input, std::string* pending = nullptr);

 private:
  // The number of bytes of the invalid or unconvertible character at the
  // start of `rest`, so that it can be skipped whole.
  std::size_t CharacterLength(std::string_view rest) const;

  IconvHandle handle_;
  bool fromUtf8_;
  bool fromDoubleByte_;
};

}  // namespace orlecta

#endif  // ORLECTA_TEXT_ICONV_CONVERTER_H_
