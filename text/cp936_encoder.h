#ifndef ORLECTA_TEXT_CP936_ENCODER_H_
#define ORLECTA_TEXT_CP936_ENCODER_H_

// A UTF-16 to code page 936 encoder that gives exactly the bytes that
// WideCharToMultiByte(936, 0, ..., NULL, NULL) gives, as measured under Wine.
// Windows maps each unit on its own: the bytes iconv's CP936 gives, else a
// best-fit character where Windows has one (cp936_best_fit.inc), else the
// question mark; so a lone surrogate becomes "?" and a surrogate pair "??".

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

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

// EncodeCp936()
//
// Encodes `units` to code page 936. With `bytes` null it only counts the
// bytes; otherwise it writes them and returns 0 when more than `capacity`
// would be needed. Returns the number of bytes.
int32_t EncodeCp936(std::u16string_view units, char* bytes, int32_t capacity);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_CP936_ENCODER_H_
