#include "console/read_input.h"
#include "console/standard_streams.h"

namespace orlecta {

std::size_t LinesIn(std::string_view bytes, std::size_t& pending) {
  if (bytes.empty()) {
    const std::size_t last = pending > 0 ? 1 : 0;
    pending = 0;
    return last;
  }
  std::size_t lines = 0;
  for (const char byte : bytes) {
    ++pending;
    // A read ends at a line feed, or when it holds kMaxReadBytes bytes.
    if (byte == '\n' || pending == static_cast<std::size_t>(kMaxReadBytes)) {
      ++lines;
      pending = 0;
    }
  }
  return lines;
}

}  // namespace orlecta
