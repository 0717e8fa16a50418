#ifndef ORLECTA_BASE_FATAL_H_
#define ORLECTA_BASE_FATAL_H_

#include <string_view>

namespace orlecta {

// FatalError()
//
// Shows `message` on standard error and ends the process with exit code -1.
// Used for the two conditions the program cannot go on from: memory for a
// value cannot be had, or a platform function bound by name is missing.
[[noreturn]] void FatalError(std::string_view message);

// InstallOutOfMemoryHandler()
//
// Makes every failed allocation of the standard library end the process
// through FatalError() instead of throwing std::bad_alloc. Called once at
// start-up; calling it again does no harm.
void InstallOutOfMemoryHandler();

}  // namespace orlecta

#endif  // ORLECTA_BASE_FATAL_H_
