#ifndef ORLECTA_CONSOLE_ANSI_COLOR_H_
#define ORLECTA_CONSOLE_ANSI_COLOR_H_

#include <cstdint>
#include <string>

namespace orlecta {

// AnsiColorSequence()
//
// The ANSI SGR sequence that shows a Windows console character attribute on
// a terminal: the foreground colour from the low four bits (blue 0x01,
// green 0x02, red 0x04, intensity 0x08), the background colour from the
// next four. Intensity selects the bright colours (90-97, 100-107).
//
// Example:
//   EXPECT_EQ(AnsiColorSequence(0x02), "\x1b[32;40m");   // green on black
//   EXPECT_EQ(AnsiColorSequence(0x77), "\x1b[37;47m");   // grey on grey
std::string AnsiColorSequence(uint16_t attribute);

// The SGR sequence that puts the terminal's default colours and rendition
// back.
inline constexpr char kAnsiReset[] = "\x1b[0m";

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_ANSI_COLOR_H_
