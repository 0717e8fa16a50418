#ifndef ORLECTA_APP_QUERY_LOOP_H_
#define ORLECTA_APP_QUERY_LOOP_H_

#include "app/command_line.h"

namespace orlecta {

// RunQueryLoop()
//
// The program's work, as `options` ask: the IMEIs given as arguments, or
// else each line of standard input, looked up and answered in the chosen
// format.
//
// - Typed at a terminal: the classic conversation, one line at a time:
//   greets once, then prompts, reads the IMEI, announces the query, looks
//   the phone up and prints the answer, or one red failure line.
// - From a file or a pipe, or as arguments: up to `options.jobs` lookups at
//   once, the answers in input order, each as soon as it and all before it
//   are done; the text is byte for byte what one lookup at a time prints.
//
// Returns the exit code: 0 when every lookup got a page, 1 when at least
// one failed.
int RunQueryLoop(const ProgramOptions& options);

}  // namespace orlecta

#endif  // ORLECTA_APP_QUERY_LOOP_H_
