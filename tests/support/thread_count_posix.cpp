/*
 * Counts this process's threads as the entries of /proc/self/task, and returns -1 when that folder
 * cannot be opened or read.
 */
#include <filesystem>
#include <system_error>

#include "tests/support/thread_count.h"

int CountProcessThreads() {
  std::error_code error;
  std::filesystem::directory_iterator task("/proc/self/task", error);
  if (error) return -1;
  int count = 0;
  for (auto it = task; it != std::filesystem::directory_iterator();
       it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}
