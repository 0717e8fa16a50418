#include <windows.h>

#include <cstdio>
#include <string>

#include "app/console.h"

namespace orlecta {

struct Console::State {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

Console::Console() : state_(std::make_unique<State>()) {
  state_->input = GetStdHandle(STD_INPUT_HANDLE);
  state_->output = GetStdHandle(STD_OUTPUT_HANDLE);
}

Console::~Console() = default;

namespace {

// Writes `text` through the C runtime's formatted print, each byte as it
// is: every "%" of a private copy is doubled so that none is read as a
// directive. The stream is flushed so the bytes reach the console before
// its attribute changes again.
bool PrintUnchanged(std::string_view text) {
  std::string format;
  format.reserve(text.size() + 8);
  for (char c : text) {
    format.push_back(c);
    if (c == '%') format.push_back('%');
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  const bool printed = std::printf(format.c_str()) >= 0;
#pragma GCC diagnostic pop
  return (std::fflush(stdout) == 0) && printed;
}

}  // namespace

bool Console::PrintColored(std::optional<int32_t> x, std::optional<int32_t> y,
                           bool restoreCursor, ConsoleColor foreground,
                           ConsoleColor background, std::string_view text) {
  if (text.empty()) return true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(state_->output, &info)) {
    // No console behind standard output (a file or a pipe): the text goes
    // out as it is, without colour.
    return PrintUnchanged(text);
  }
  if (x && y) {
    const COORD cell = {static_cast<SHORT>(*x), static_cast<SHORT>(*y)};
    if (!SetConsoleCursorPosition(state_->output, cell)) return false;
  }
  if (!SetConsoleTextAttribute(state_->output,
                               ConsoleAttribute(foreground, background))) {
    return false;
  }
  PrintUnchanged(text);
  if (restoreCursor &&
      !SetConsoleCursorPosition(state_->output, info.dwCursorPosition)) {
    return false;
  }
  return SetConsoleTextAttribute(state_->output, info.wAttributes) != 0;
}

}  // namespace orlecta
