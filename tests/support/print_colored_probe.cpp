// A small program for the console tests: prints with each of the cursor
// options of Console::PrintColored(), then waits for one line of input so
// that the screen can be read while it still runs.

#include <optional>

#include "console/console.h"
#include "console/read_input.h"
#include "console/standard_streams.h"

int main() {
  using orlecta::Console;
  using enum orlecta::ConsoleColor;
  orlecta::PrepareStandardStreams();
  Console console;
  const auto none = std::nullopt;
  console.Print(kLightGrey, "A");
  // Blue, at column 10 of row 3; the cursor goes back behind the "A".
  console.PrintColored(10, 3, true, kBlue, kBlack, "XY");
  // Colour numbers outside the palette: light grey on light grey.
  console.PrintColored(none, none, false, static_cast<orlecta::ConsoleColor>(0),
                       static_cast<orlecta::ConsoleColor>(17), "Z");
  // Bright white on blue at column 2 of row 5; the cursor stays behind it.
  console.PrintColored(2, 5, false, kBrightWhite, kBlue, "W");
  // An empty text writes nothing and changes nothing.
  console.PrintColored(0, 0, true, kRed, kRed, "");
  orlecta::ReadStandardInput();
  return 0;
}
