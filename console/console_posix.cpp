// The terminal layer that stands in for the Windows console: attributes
// become ANSI colour sequences, the cursor moves by escape sequences, and
// code page 936 text is converted to the terminal's character set.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/ansi_color.h"
#include "console/console.h"
#include "console/terminal_charset.h"

namespace orlecta {

struct Console::State {
  bool terminal = false;
  bool hold = false;
};

Console::Console() : state_(std::make_unique<State>()) {
  state_->terminal = isatty(STDOUT_FILENO) == 1;
}

Console::~Console() = default;

bool Console::ShowsOnScreen() const { return state_->terminal; }

// A screen always gets its text at once.
void Console::HoldOutput(bool hold) {
  if (!hold) Flush();
  state_->hold = hold && !state_->terminal;
}

bool Console::Flush() { return std::fflush(stdout) == 0; }

namespace {

// Writes `bytes` to standard output, and flushes them unless `hold`: then
// stdout's own buffer keeps them until it is full or flushed.
bool WriteAll(std::string_view bytes, bool hold) {
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return (hold || std::fflush(stdout) == 0) && written;
}

}  // namespace

bool Console::Write(std::string_view text) {
  if (text.empty()) return true;
  return WriteAll(state_->terminal ? ToTerminalCharset(text) : Text(text),
                  state_->hold);
}

bool Console::PrintColored(std::optional<int32_t> x, std::optional<int32_t> y,
                           bool restoreCursor, ConsoleColor foreground,
                           ConsoleColor background, std::string_view text) {
  if (text.empty()) return true;
  // A file or a pipe gets the code page 936 bytes as they are, no colour.
  if (!state_->terminal) return WriteAll(text, state_->hold);

  std::string out;
  if (restoreCursor) out += "\x1b" "7";  // save the cursor (DECSC)
  if (x && y) {
    out += "\x1b[" + std::to_string(*y + 1) + ";" + std::to_string(*x + 1) +
           "H";
  }
  out += AnsiColorSequence(ConsoleAttribute(foreground, background));
  out += ToTerminalCharset(text);
  if (restoreCursor) out += "\x1b" "8";  // back to the saved cursor (DECRC)
  // The terminal's colours before the call were its defaults: the layer
  // sets no colour that outlives a call.
  out += kAnsiReset;
  return WriteAll(out, false);
}

}  // namespace orlecta
