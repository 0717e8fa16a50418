/*
 * Counts the threads owned by this process in a Toolhelp snapshot, and returns -1 when no snapshot
 * can be taken.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "tests/support/thread_count.h"

namespace {

// A Toolhelp snapshot, closed on every path.
class Snapshot {
 public:
  Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

int CountProcessThreads() {
  Snapshot snapshot;
  if (snapshot.get() == INVALID_HANDLE_VALUE) return -1;
  const DWORD process = GetCurrentProcessId();
  THREADENTRY32 entry{};
  // Thread32First() fails unless dwSize is set first.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot holds the threads of every process, because the process argument of 0 is
    // ignored for TH32CS_SNAPTHREAD, so entries are filtered by owner.
    if (entry.th32OwnerProcessID == process) ++count;
  }
  return count;
}
