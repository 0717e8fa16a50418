/*
 * On POSIX systems, preparing the streams only reads the terminal's character set.
 */
#include "app/standard_streams.h"

#include "app/terminal_charset.h"

namespace orlecta {

void PrepareStandardStreams() { PrepareTerminalCharset(); }

}  // namespace orlecta
