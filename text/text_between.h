#ifndef ORLECTA_TEXT_TEXT_BETWEEN_H_
#define ORLECTA_TEXT_TEXT_BETWEEN_H_

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// TextBetween()
//
// The part of `text` between the first `leftMarker` found at or after
// `startPosition` (0, 1 and below mean the beginning) and the first
// `rightMarker` after it; the empty text when either is missing. Inside the
// markers, and only there, "#引号" (in code page 936) stands for a double
// quote.
//
// Example:
//   EXPECT_EQ(TextBetween("<h4>A</h4><h4>B</h4>", "<h4>", "</h4>"), "A");
//   EXPECT_EQ(TextBetween("x</h4><h4>", "<h4>", "</h4>"), "");
Text TextBetween(std::string_view text, std::string_view leftMarker,
                 std::string_view rightMarker, int32_t startPosition = 0,
                 bool ignoreCase = false);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_TEXT_BETWEEN_H_
