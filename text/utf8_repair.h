#ifndef ORLECTA_TEXT_UTF8_REPAIR_H_
#define ORLECTA_TEXT_UTF8_REPAIR_H_

#include <string_view>

#include "text/text.h"

namespace orlecta {

// RepairUtf8()
//
// `bytes` as well-formed UTF-8: every valid sequence as it stands, and each
// maximal part of an invalid one (a byte that cannot begin a sequence, or a
// lead byte with the trail bytes that fit it before the sequence breaks)
// replaced by U+FFFD, as the Unicode standard recommends. Surrogates and
// overlong forms are invalid.
//
// Example:
//   EXPECT_EQ(RepairUtf8("a\xE5\x95\x9F"), "a\xE5\x95\x9F");
//   EXPECT_EQ(RepairUtf8("a\xE5\x95z"), "a\xEF\xBF\xBDz");
//   EXPECT_EQ(RepairUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
Text RepairUtf8(std::string_view bytes);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_UTF8_REPAIR_H_
