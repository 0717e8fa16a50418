#include "app/interrupt.h"

#include <windows.h>

#include <atomic>

namespace orlecta {
namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted.store(true);
  return TRUE;  // handled: the process is not ended for it
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(&OnControl, TRUE); }

bool Interrupted() { return interrupted.load(); }

}  // namespace orlecta
