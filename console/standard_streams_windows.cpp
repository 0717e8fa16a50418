#include "console/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <memory>

namespace orlecta {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

}  // namespace

void PrepareStandardStreams() { _setmode(_fileno(stdout), _O_BINARY); }

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::size_t> InputLineCount() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(input, LARGE_INTEGER{}, &start, FILE_CURRENT)) {
    return std::nullopt;
  }
  // A handle of its own, with its own file pointer, so that standard input
  // reads on from where it stands.
  const HANDLE reopened = ReOpenFile(input, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (reopened == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::unique_ptr<void, HandleCloser> owner(reopened);
  const HANDLE file = owner.get();
  std::size_t lines = 0, pending = 0;
  bool ok = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
  std::array<char, 65536> buffer;
  while (ok) {
    DWORD count = 0;
    ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                  &count, nullptr) != 0;
    if (!ok || count == 0) break;
    lines += LinesIn(std::string_view(buffer.data(), count), pending);
  }
  if (!ok) return std::nullopt;
  return lines + LinesIn({}, pending);
}

}  // namespace orlecta
