/*
 * Prefixes the message with the program name, adds the newline, converts the UTF-8 line to code
 * page 936 and writes it to standard error.
 */
#include "messages/complain.h"

#include <cstdio>
#include <string>

#include "console/error_stream.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {

void Complain(std::string_view message) {
  std::string line = "orlecta: ";
  line.append(message);
  line.push_back('\n');
  WriteToStream(stderr, Utf8ToAnsi(BytesFromText(line)));
}

}  // namespace orlecta
