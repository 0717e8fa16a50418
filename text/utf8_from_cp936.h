#ifndef ORLECTA_TEXT_UTF8_FROM_CP936_H_
#define ORLECTA_TEXT_UTF8_FROM_CP936_H_

#include <string_view>

#include "text/text.h"

namespace orlecta {

// Utf8FromCp936()
//
// Code page 936 text as UTF-8, for output that scripts read. A byte
// sequence that is no character of the code page becomes a question mark.
//
// Example:
//   EXPECT_EQ(Utf8FromCp936("\xD0\xA1\xC3\xD7"), "小米");
//   EXPECT_EQ(Utf8FromCp936("a\x81"), "a?");
Text Utf8FromCp936(std::string_view cp936);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_UTF8_FROM_CP936_H_
