// The Windows build's GoogleTest main: the tests run on a thread of their
// own, which ends, and GoogleTest's thread that watches it with it, before
// the process does.
//
// Built with MinGW, GoogleTest keeps its thread-local values with a Win32
// watcher thread for each thread that uses them, which waits for that
// thread's end. Run on the main thread, the tests leave that watcher
// waiting when the process exits, and Wine (8.0) now and then faults while
// it kills such a thread at exit: the test, passed, ends with SIGSEGV.

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/thread_count.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result = 1;
  // The threads while the tests' thread and its watcher still run.
  int atEnd = -1;
  std::thread tests([&] {
    result = RUN_ALL_TESTS();
    atEnd = CountProcessThreads();
  });
  tests.join();
  // Both gone: up to two seconds for the watcher to see its thread end.
  for (int i = 0; i < 200 && atEnd > 0 && CountProcessThreads() > atEnd - 2;
       ++i) {
    Sleep(10);
  }
  return result;
}
