/*
 * Fills the buffer from getrandom, which may return fewer bytes than asked. The loop moves past
 * the bytes it got and retries on EINTR.
 */
#include <sys/random.h>

#include <cerrno>

#include "serve/random_bytes.h"

namespace orlecta {

bool FillRandomBytes(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace orlecta
