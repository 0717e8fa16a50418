#ifndef ORLECTA_BASE_FATAL_H_
#define ORLECTA_BASE_FATAL_H_

#include <string_view>

namespace orlecta {

// FatalError()
//
// Shows `message` on standard error and ends the process with exit code -1.
// Used for the conditions the program cannot go on from: memory for a value
// cannot be had (InstallOutOfMemoryHandler()), a library or a platform
// function bound by name is missing (base/bind_*.cpp), the C library's iconv
// lacks code page 936 for the table the converter is built on
// (text/cp936_table.cpp), and a text array is read outside its members
// (text/text.cpp).
[[noreturn]] void FatalError(std::string_view message);

// InstallOutOfMemoryHandler()
//
// Makes every failed allocation of the standard library end the process
// through FatalError() instead of throwing std::bad_alloc. Called once at
// start-up; calling it again does no harm.
void InstallOutOfMemoryHandler();

}  // namespace orlecta

#endif  // ORLECTA_BASE_FATAL_H_
