#ifndef ORLECTA_TESTS_SUPPORT_THREAD_COUNT_H_
#define ORLECTA_TESTS_SUPPORT_THREAD_COUNT_H_

// CountProcessThreads()
//
// The threads this process has now, as the platform counts them (Linux:
// the entries of /proc/self/task; Windows: a Toolhelp snapshot), so that a
// test can compare the count before and after something that starts or
// ends threads. -1 when they cannot be counted.
//
// Example:
//   const int before = CountProcessThreads();
//   ...
//   EXPECT_LE(CountProcessThreads() - before, 32);
int CountProcessThreads();

#endif  // ORLECTA_TESTS_SUPPORT_THREAD_COUNT_H_
