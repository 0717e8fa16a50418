#ifndef ORLECTA_APP_QUERY_LOOP_H_
#define ORLECTA_APP_QUERY_LOOP_H_

namespace orlecta {

// RunQueryLoop()
//
// The program's conversation with its user: greets once, then for each line
// of standard input prompts, reads the IMEI, announces the query, looks the
// phone up and prints the answer, or one failure line when the store could
// not be reached. Returns when standard input ends.
void RunQueryLoop();

}  // namespace orlecta

#endif  // ORLECTA_APP_QUERY_LOOP_H_
