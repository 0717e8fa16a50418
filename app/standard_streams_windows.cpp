/*
 * Puts standard output in binary mode so that line endings pass through unchanged.
 */
#include "app/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace orlecta {

void PrepareStandardStreams() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace orlecta
