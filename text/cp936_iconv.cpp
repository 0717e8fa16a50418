/*
 * Converts one UTF-16 unit at a time through a single iconv descriptor, resetting it after every
 * call so that each unit starts from the initial state.
 */
#include "text/cp936_iconv.h"

#include <iconv.h>

#include <cstddef>
#include <optional>

namespace orlecta {

IconvCp936::IconvCp936() : handle_("CP936", "UTF-16LE") {}

std::optional<Cp936Code> IconvCp936::Map(char16_t unit) {
  if (!valid() || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
  // The unit as two little-endian bytes, to match UTF-16LE.
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  unsigned char out[8];
  char* inNext = in;
  std::size_t inLeft = sizeof(in);
  char* outNext = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof(out);
  std::size_t result =
      iconv(handle_.get(), &inNext, &inLeft, &outNext, &outLeft);
  // Back to the initial state, whatever happened.
  iconv(handle_.get(), nullptr, nullptr, nullptr, nullptr);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
    return std::nullopt;
  }
  // One output byte gives a value below 0x100; two bytes give lead << 8 | trail.
  switch (sizeof(out) - outLeft) {
    case 1:
      return out[0];
    case 2:
      return static_cast<Cp936Code>(out[0] << 8 | out[1]);
    default:
      return std::nullopt;
  }
}

}  // namespace orlecta
