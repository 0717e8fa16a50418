#ifndef ORLECTA_APP_STANDARD_STREAMS_H_
#define ORLECTA_APP_STANDARD_STREAMS_H_

namespace orlecta {

// PrepareStandardStreams()
//
// Readies standard input and output before the first read or write. On
// Windows standard output is put in binary mode, so that the program's
// "\r\n" reaches a file or pipe as it is and not as "\r\r\n". Elsewhere
// the terminal's character set is read from the locale.
void PrepareStandardStreams();

}  // namespace orlecta

#endif  // ORLECTA_APP_STANDARD_STREAMS_H_
