#ifndef ORLECTA_FUZZ_FUZZ_DRIVER_H_
#define ORLECTA_FUZZ_FUZZ_DRIVER_H_

// The libFuzzer loop every fuzz target shares: libFuzzer hands each input to
// LLVMFuzzerTestOneInput() (fuzz_driver.cpp), which reads it through a
// FuzzedDataProvider and passes it to the target's FuzzOne(). A target is
// its FuzzOne() and the properties it checks with FUZZ_CHECK()
// (fuzz_check.h); a failed property ends the process, and libFuzzer keeps
// the input as a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"

namespace orlecta::fuzz {

// FuzzOne()
//
// The checks of one target on one input. Each target defines it once.
//
// Example:
//   void FuzzOne(FuzzedDataProvider& input) {
//     const std::string text = input.ConsumeRemainingBytesAsString();
//     FUZZ_CHECK(TextTrim(TextTrim(text)) == TextTrim(text));
//   }
void FuzzOne(FuzzedDataProvider& input);

}  // namespace orlecta::fuzz

#endif  // ORLECTA_FUZZ_FUZZ_DRIVER_H_
