#ifndef ORLECTA_CONSOLE_CONSOLE_H_
#define ORLECTA_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace orlecta {

// ConsoleColor
//
// A colour of the console palette, numbered 1 to 16 as the console program
// has always numbered them. A value outside the palette (only made with
// static_cast) shows as light grey.
enum class ConsoleColor : int32_t {
  kBlack = 1,
  kRed = 2,
  kGreen = 3,
  kYellow = 4,
  kBlue = 5,
  kMagenta = 6,
  kCyan = 7,
  kLightGrey = 8,
  kDarkGrey = 9,
  kBrightRed = 10,
  kBrightGreen = 11,
  kBrightYellow = 12,
  kBrightBlue = 13,
  kBrightMagenta = 14,
  kBrightCyan = 15,
  kBrightWhite = 16,
};

// ConsoleAttribute()
//
// The Windows console character attribute for `foreground` on `background`:
// the foreground bits (blue 0x01, green 0x02, red 0x04, intensity 0x08) of
// the one, OR the same bits shifted left by four of the other.
//
// Example:
//   EXPECT_EQ(ConsoleAttribute(ConsoleColor::kGreen, ConsoleColor::kBlack),
//             0x02);
//   EXPECT_EQ(ConsoleAttribute(static_cast<ConsoleColor>(0),
//                              static_cast<ConsoleColor>(99)),
//             0x77);  // outside the palette: light grey
uint16_t ConsoleAttribute(ConsoleColor foreground, ConsoleColor background);

// Console
//
// The program's console: coloured output to standard output. On Windows it
// is the console screen buffer behind the standard output handle. Elsewhere
// a terminal layer takes its place: colours become ANSI colour sequences and
// code page 936 text is converted to the terminal's character set.
//
// When standard output is no console (a file or a pipe) the text is written
// as it is, without colour.
//
// Example:
//   Console console;
//   console.Print(ConsoleColor::kGreen, "hello\r\n");
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // PrintColored()
  //
  // Writes `text` (code page 936 bytes, written unchanged) in `foreground`
  // on `background`, and puts the colours that were in force back
  // afterwards. When both `x` and `y` are given the text goes to that cell
  // (column, row, counted from 0). With `restoreCursor` the cursor returns
  // to where it stood before the call. An empty text writes nothing.
  // Returns false when a console call failed.
  bool PrintColored(std::optional<int32_t> x, std::optional<int32_t> y,
                    bool restoreCursor, ConsoleColor foreground,
                    ConsoleColor background, std::string_view text);

  // Print()
  //
  // Writes `text` in `foreground` on black: PrintColored() where the
  // program's own texts go, after whatever was written before.
  bool Print(ConsoleColor foreground, std::string_view text);

  // Write()
  //
  // Writes `text` (code page 936) in the colours in force, converted to the
  // terminal's character set as PrintColored() converts it.
  bool Write(std::string_view text);

  // ShowsOnScreen()
  //
  // Whether standard output is a terminal or console, where text is shown,
  // rather than a file or a pipe, where it is kept as it is.
  bool ShowsOnScreen() const;

  // HoldOutput(), Flush()
  //
  // With `hold`, what is written to a file or a pipe (never to a screen) may
  // be kept back until Flush(), so that many answers go out in a few
  // writes rather than a write each; without, each write goes out at once.
  //
  // Example:
  //   console.HoldOutput(true);
  //   for (const Text& answer : ready) console.Print(kAnswerColor, answer);
  //   console.Flush();
  void HoldOutput(bool hold);
  bool Flush();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_CONSOLE_H_
