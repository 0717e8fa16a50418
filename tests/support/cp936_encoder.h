#ifndef ORLECTA_TESTS_SUPPORT_CP936_ENCODER_H_
#define ORLECTA_TESTS_SUPPORT_CP936_ENCODER_H_

// WideCharToMultiByte(936, 0, ..., NULL, NULL) on its own, without Windows:
// the bytes of each unit from the table the native converter uses
// (text/cp936_table.h), counted or written. The program never converts
// UTF-16 (its converter goes from UTF-8 straight to code page 936); this
// serves the probe and the tests that compare each step with Windows'.

#include <cstdint>
#include <string_view>

namespace orlecta {

// EncodeCp936()
//
// Encodes `units` to code page 936. With `bytes` null it only counts the
// bytes; otherwise it writes them and returns 0 when more than `capacity`
// would be needed. Returns the number of bytes.
//
// Example:
//   EXPECT_EQ(EncodeCp936(u"a\u555F", nullptr, 0), 3);
int32_t EncodeCp936(std::u16string_view units, char* bytes, int32_t capacity);

}  // namespace orlecta

#endif  // ORLECTA_TESTS_SUPPORT_CP936_ENCODER_H_
