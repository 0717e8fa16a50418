#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "console/console.h"

namespace orlecta {

struct Console::State {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  // What HoldOutput() keeps back for a file or a pipe.
  bool hold = false;
  std::string held;
};

Console::Console() : state_(std::make_unique<State>()) {
  state_->input = GetStdHandle(STD_INPUT_HANDLE);
  state_->output = GetStdHandle(STD_OUTPUT_HANDLE);
}

Console::~Console() = default;

bool Console::ShowsOnScreen() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return GetConsoleScreenBufferInfo(state_->output, &info) != 0;
}

namespace {

// Writes `text` to standard output byte for byte, through the C runtime's
// descriptor of stdout (in binary mode since start-up), and only returns
// once all of it is out, so the console has it before its attribute
// changes again. The runtime's buffered stream is flushed first. Not
// printf: Wine's runtime turns code page 936 bytes printed to a console
// through the stream into question marks.
bool WriteUnchanged(std::string_view text) {
  std::fflush(stdout);
  const int descriptor = _fileno(stdout);
  while (!text.empty()) {
    const int written =
        _write(descriptor, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool Console::Write(std::string_view text) {
  if (state_->hold) {
    state_->held.append(text);
    return true;
  }
  return WriteUnchanged(text);
}

// A console always gets its text at once.
void Console::HoldOutput(bool hold) {
  if (!hold) Flush();
  state_->hold = hold && !ShowsOnScreen();
}

bool Console::Flush() {
  const bool written = WriteUnchanged(state_->held);
  state_->held.clear();
  return written;
}

bool Console::PrintColored(std::optional<int32_t> x, std::optional<int32_t> y,
                           bool restoreCursor, ConsoleColor foreground,
                           ConsoleColor background, std::string_view text) {
  if (text.empty()) return true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(state_->output, &info)) {
    // No console behind standard output (a file or a pipe): the text goes
    // out as it is, without colour.
    return Write(text);
  }
  if (x && y) {
    const COORD cell = {static_cast<SHORT>(*x), static_cast<SHORT>(*y)};
    if (!SetConsoleCursorPosition(state_->output, cell)) return false;
  }
  if (!SetConsoleTextAttribute(state_->output,
                               ConsoleAttribute(foreground, background))) {
    return false;
  }
  // The write's own result is not tested: the cursor and the colours are
  // put back whatever it did, and whether that worked is what is reported.
  WriteUnchanged(text);
  if (restoreCursor &&
      !SetConsoleCursorPosition(state_->output, info.dwCursorPosition)) {
    return false;
  }
  return SetConsoleTextAttribute(state_->output, info.wAttributes) != 0;
}

}  // namespace orlecta
