/*
 * Always returns 0, so only a failed FUZZ_CHECK ends a run.
 */
#include "fuzz/fuzz_driver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  orlecta::fuzz::FuzzOne(input);
  return 0;
}
