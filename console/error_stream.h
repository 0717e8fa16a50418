#ifndef ORLECTA_CONSOLE_ERROR_STREAM_H_
#define ORLECTA_CONSOLE_ERROR_STREAM_H_

#include <cstdio>
#include <string_view>

namespace orlecta {

// WriteToStream()
//
// Writes `cp936` (code page 936 text, as all the program's text) to
// `stream`, standard error, as a person reads it there, and flushes it: on
// a POSIX terminal in the terminal's character set; on a Windows console,
// and to a file or a pipe on either platform, the bytes as they are (on
// Windows through the stream's descriptor in binary mode, as Console
// writes, since Wine's C runtime garbles such bytes written to a console
// in text mode; each LF with a CR before it, as text mode writes it).
// Safe from several threads at once. Gives false when the write failed.
//
// Example:
//   WriteToStream(stderr, Utf8ToAnsi(BytesFromText("orlecta: 没有文件名\n")));
bool WriteToStream(std::FILE* stream, std::string_view cp936);

}  // namespace orlecta

#endif  // ORLECTA_CONSOLE_ERROR_STREAM_H_
