#ifndef ORLECTA_APP_INTERRUPT_H_
#define ORLECTA_APP_INTERRUPT_H_

// Ctrl-C during a batch: the program notices it and ends on its own terms
// (what was printed stays printed, exit code 130) rather than being killed
// in the middle of a write.

namespace orlecta {

// The exit code of a run that Ctrl-C ended, as a shell reports a process
// that SIGINT ended.
inline constexpr int kInterruptedExitCode = 130;

// CatchInterrupts()
//
// From now on Ctrl-C (SIGINT; on Windows the console's Ctrl+C and
// Ctrl+Break) no longer ends the process: it is only noted, for
// Interrupted() to tell. Blocking reads and writes go on as before.
//
// Example:
//   CatchInterrupts();
//   while (!Interrupted()) DoALittleMore();
void CatchInterrupts();

// Interrupted()
//
// Whether Ctrl-C came since CatchInterrupts(). Safe from any thread.
bool Interrupted();

}  // namespace orlecta

#endif  // ORLECTA_APP_INTERRUPT_H_
