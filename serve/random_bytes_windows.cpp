// rand_s() is the C runtime's (msvcrt) front to the system's generator.
#define _CRT_RAND_S
#include <stdlib.h>

#include "serve/random_bytes.h"

namespace orlecta {

bool FillRandomBytes(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) return false;
    for (int i = 0; i < 4 && size > 0; ++i, --size) {
      *bytes++ = static_cast<unsigned char>(word >> (8 * i));
    }
  }
  return true;
}

}  // namespace orlecta
