// A small program for the console tests: prints with each of the cursor
// options of Console::PrintColored(), then waits for one line of input so
// that the screen can be read while it still runs.

#include <optional>

#include "app/console.h"
#include "app/read_input.h"
#include "app/standard_streams.h"

int main() {
  using orlecta::Console;
  orlecta::PrepareStandardStreams();
  Console console;
  const auto none = std::nullopt;
  console.PrintColored(none, none, false, 8, 1, "A");
  // Blue, at column 10 of row 3; the cursor goes back behind the "A".
  console.PrintColored(10, 3, true, 5, 1, "XY");
  // A colour number outside the palette: light grey on light grey.
  console.PrintColored(none, none, false, 0, 17, "Z");
  // Bright white on blue at column 2 of row 5; the cursor stays behind it.
  console.PrintColored(2, 5, false, 16, 5, "W");
  // An empty text writes nothing and changes nothing.
  console.PrintColored(0, 0, true, 2, 2, "");
  orlecta::ReadStandardInput();
  return 0;
}
