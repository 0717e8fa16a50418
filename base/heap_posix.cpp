#include "base/heap.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orlecta {

void KeepHeapCompact() {
#if defined(__GLIBC__)
  // Two arenas: the main thread's and one the others share.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 128 KiB and more (a reply's body, a piece of the page's
  // progress) are mapped for themselves and given back when freed. Setting
  // the threshold keeps glibc from raising it after each such free, which
  // would leave the next ones in the heap, resident after they are freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace orlecta
