#ifndef ORLECTA_BASE_HEAP_H_
#define ORLECTA_BASE_HEAP_H_

namespace orlecta {

// KeepHeapCompact()
//
// Asks the C library's allocator to stay small over a long run: to share
// its heaps among the threads rather than give each thread one of its own
// (the threads of a batch or of the page server spend their time waiting
// on the network, not in malloc), and to give large blocks back to the
// system when they are freed. Call it once, first thing in main(), before
// any thread starts. Nothing to do on Windows, whose process heap is one
// already.
//
// Example:
//   int main() { orlecta::KeepHeapCompact(); ... }
void KeepHeapCompact();

}  // namespace orlecta

#endif  // ORLECTA_BASE_HEAP_H_
