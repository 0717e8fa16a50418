#ifndef ORLECTA_TEXT_CP936_ICONV_H_
#define ORLECTA_TEXT_CP936_ICONV_H_

// The code page 936 bytes of single UTF-16 units as the C library's iconv
// ("CP936") gives them: the base of the native converter's table.

#include <cstdint>
#include <optional>

#include "text/iconv_handle.h"

namespace orlecta {

// A character's code page 936 bytes in one number: a value below 0x100 is a
// single byte, any other value the lead byte (high) and the trail byte (low).
using Cp936Code = uint16_t;

// IconvCp936
//
// Maps one UTF-16 unit at a time through iconv from "UTF-16LE" to "CP936".
//
//   IconvCp936 iconvCp936;
//   std::optional<Cp936Code> code = iconvCp936.Map(u'\u555F');  // 0x86A2
class IconvCp936 {
 public:
  IconvCp936();

  // Whether iconv knows the two encodings; Map() finds nothing when not.
  bool valid() const { return handle_.valid(); }

  // The bytes of `unit`, or nothing when iconv has no mapping for it (a lone
  // surrogate never has one).
  std::optional<Cp936Code> Map(char16_t unit);

 private:
  IconvHandle handle_;
};

}  // namespace orlecta

#endif  // ORLECTA_TEXT_CP936_ICONV_H_
