#include <io.h>

#include "console/error_stream.h"

namespace orlecta {

bool WriteToStream(std::FILE* stream, std::string_view cp936) {
  std::fflush(stream);
  const int descriptor = _fileno(stream);
  while (!cp936.empty()) {
    const int written =
        _write(descriptor, cp936.data(), static_cast<unsigned>(cp936.size()));
    if (written <= 0) return false;
    cp936.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace orlecta
