#include "console/terminal_charset.h"

#include "text/utf8_from_cp936.h"

namespace orlecta {

// The console converts between its code page and the screen by itself.

void PrepareTerminalCharset() {}

Text ToTerminalCharset(std::string_view cp936) { return Text(cp936); }

Text InputLineToCp936(std::string_view line) { return Text(line); }

Text ArgumentToCp936(std::string_view argument) { return Text(argument); }

Text ArgumentToUtf8(std::string_view argument) {
  return Utf8FromCp936(ArgumentToCp936(argument));
}

}  // namespace orlecta
