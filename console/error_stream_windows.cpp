#include <fcntl.h>
#include <io.h>

#include <mutex>
#include <string>

#include "console/error_stream.h"

namespace orlecta {

bool WriteToStream(std::FILE* stream, std::string_view cp936) {
  // The stream's descriptor is in text mode, in which Wine's C runtime
  // gives a console each byte as a character of Latin-1, so that code page
  // 936 shows as the wrong characters: the bytes go out in binary mode,
  // with the CR before each LF that text mode would have put there.
  std::string bytes;
  bytes.reserve(cp936.size() + 2);
  for (std::size_t i = 0; i < cp936.size(); ++i) {
    if (cp936[i] == '\n' && (i == 0 || cp936[i - 1] != '\r')) {
      bytes.push_back('\r');
    }
    bytes.push_back(cp936[i]);
  }
  // One write at a time, as the mode is the descriptor's.
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  std::fflush(stream);
  const int descriptor = _fileno(stream);
  const int mode = _setmode(descriptor, _O_BINARY);
  std::string_view rest = bytes;
  bool written = true;
  while (!rest.empty()) {
    const int count =
        _write(descriptor, rest.data(), static_cast<unsigned>(rest.size()));
    if (count <= 0) {
      written = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
  if (mode != -1) _setmode(descriptor, mode);
  return written;
}

}  // namespace orlecta
