#ifndef ORLECTA_TEXT_CP936_TABLE_H_
#define ORLECTA_TEXT_CP936_TABLE_H_

// The code page 936 bytes of every UTF-16 unit, exactly as
// WideCharToMultiByte(936, 0, ..., NULL, NULL) gives them, as measured under
// Wine: the native converter (text/codepage_posix.cpp) encodes from it.
// Windows maps each unit on its own: the bytes iconv's CP936 gives, else a
// best-fit character where Windows has one (cp936_best_fit.inc), else the
// question mark; so a lone surrogate becomes "?" and a surrogate pair "??".

#include <array>
#include <cstdint>
#include <memory>

#include "text/cp936_iconv.h"

namespace orlecta {

// Cp936Table
//
// The bytes of every UTF-16 unit, indexed by the unit.
using Cp936Table = std::array<Cp936Code, 0x10000>;

// BuildCp936Table()
//
// Builds the table: 63,488 calls of iconv and the best-fit list. Ends the
// process through FatalError() when iconv lacks CP936.
std::unique_ptr<const Cp936Table> BuildCp936Table();

// SharedCp936Table()
//
// The table, built the first time it is asked for and kept for the life of
// the process.
const Cp936Table& SharedCp936Table();

}  // namespace orlecta

#endif  // ORLECTA_TEXT_CP936_TABLE_H_
