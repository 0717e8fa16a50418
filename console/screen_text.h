#ifndef ORLECTA_CONSOLE_SCREEN_TEXT_H_
#define ORLECTA_CONSOLE_SCREEN_TEXT_H_

#include <string_view>

#include "text/text.h"

namespace orlecta {

// ScreenSafe()
//
// `field` (code page 936 text that came from the network) with every control
// byte, below 0x20 or 0x7F, replaced by a question mark, so that what a page
// holds cannot move the cursor, clear the screen, set the window title or
// reach the clipboard when it is shown on a terminal or console. No byte of
// a double-byte character is touched: a trail byte is never below 0x40 nor
// 0x7F.
//
// Example:
//   EXPECT_EQ(ScreenSafe("Mi\x1b]0;x\x07 11"), "Mi?]0;x? 11");
//   EXPECT_EQ(ScreenSafe("\xD0\xA1\xC3\xD7"), "\xD0\xA1\xC3\xD7");
Text ScreenSafe(std::string_view field);

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_SCREEN_TEXT_H_
