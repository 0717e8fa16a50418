#include <unistd.h>

#include "console/error_stream.h"
#include "console/terminal_charset.h"

namespace orlecta {

bool WriteToStream(std::FILE* stream, std::string_view cp936) {
  const bool terminal = isatty(fileno(stream)) == 1;
  const Text shown = terminal ? ToTerminalCharset(cp936) : Text(cp936);
  const bool written =
      std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace orlecta
