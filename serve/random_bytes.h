#ifndef ORLECTA_SERVE_RANDOM_BYTES_H_
#define ORLECTA_SERVE_RANDOM_BYTES_H_

#include <cstddef>

namespace orlecta {

// FillRandomBytes()
//
// Fills `size` bytes at `bytes` from the system's source of randomness
// (getrandom() on Linux, rand_s() on Windows); false when it gives none.
bool FillRandomBytes(unsigned char* bytes, std::size_t size);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_RANDOM_BYTES_H_
