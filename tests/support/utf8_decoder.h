#ifndef ORLECTA_TESTS_SUPPORT_UTF8_DECODER_H_
#define ORLECTA_TESTS_SUPPORT_UTF8_DECODER_H_

// A UTF-8 to UTF-16 decoder that gives exactly the units that
// MultiByteToWideChar(65001, 0, ...) gives, as measured under Wine, also for
// invalid input, by the rules of text/utf8_decode_core.h. The program does
// not decode to UTF-16 (its converter encodes each character as it is
// decoded); this serves the probe and the tests that compare each step with
// Windows'.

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

#endif  // ORLECTA_TESTS_SUPPORT_UTF8_DECODER_H_
