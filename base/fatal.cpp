/*
 * Flushes standard output, prints the message on standard error and ends the process with exit
 * code -1; the out-of-memory handler sends failed allocations through it.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace orlecta {

void FatalError(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::_Exit(-1);
}

namespace {
void OnOutOfMemory() { FatalError("out of memory"); }
}  // namespace

void InstallOutOfMemoryHandler() { std::set_new_handler(OnOutOfMemory); }

}  // namespace orlecta
