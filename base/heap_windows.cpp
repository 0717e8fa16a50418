#include "base/heap.h"

namespace orlecta {

void KeepHeapCompact() {}

}  // namespace orlecta
