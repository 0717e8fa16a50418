#ifndef ORLECTA_TEXT_UTF8_DECODER_H_
#define ORLECTA_TEXT_UTF8_DECODER_H_

// A UTF-8 to UTF-16 decoder that gives exactly the units that
// MultiByteToWideChar(65001, 0, ...) gives, as measured under Wine, also for
// invalid input:
//
// - A byte 00..7F is itself.
// - A byte that cannot begin a sequence (80..C1, F5..FF) is one U+FFFD.
// - A lead byte (C2..DF takes one trail byte, E0..EF two, F0..F4 three) with
//   fewer bytes after it than it takes: the rest of the input, lead byte
//   included, is one U+FFFD, even when those bytes are not trail bytes.
// - The first trail byte must lie in the lead byte's range: A0..BF after E0,
//   80..9F after ED, 90..BF after F0, 80..8F after F4, else 80..BF. Outside
//   it, the lead byte is one U+FFFD, together with that byte when it is some
//   other trail byte (80..BF), alone otherwise.
// - Every further trail byte must be 80..BF; at the first that is not, the
//   bytes before it are one U+FFFD and it is read anew.
// - A complete sequence is its code point: one unit, or a surrogate pair
//   above U+FFFF.

#include <cstdint>
#include <string_view>

namespace orlecta {

// DecodeUtf8()
//
// Decodes `utf8` by the rules above. With `units` null it only counts the
// units; otherwise it writes them and returns 0 when more than `capacity`
// would be needed. Returns the number of units.
int32_t DecodeUtf8(std::string_view utf8, char16_t* units, int32_t capacity);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_UTF8_DECODER_H_
