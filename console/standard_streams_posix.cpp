#include "console/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "console/terminal_charset.h"

namespace orlecta {

void PrepareStandardStreams() { PrepareTerminalCharset(); }

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::size_t> InputLineCount() {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const off_t start = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (start < 0) return std::nullopt;
  // pread reads without moving the file offset that stdin reads from.
  std::array<char, 65536> buffer;
  std::size_t lines = 0, pending = 0;
  for (off_t at = start;;) {
    const ssize_t count = pread(STDIN_FILENO, buffer.data(), buffer.size(), at);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    lines += LinesIn(std::string_view(buffer.data(), count), pending);
    at += count;
  }
  return lines + LinesIn({}, pending);
}

}  // namespace orlecta
