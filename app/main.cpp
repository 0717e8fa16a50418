// Orlecta: looks up a phone's model and activation date by its IMEI.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/query_loop.h"
#include "console/console.h"
#include "console/error_stream.h"
#include "console/standard_streams.h"
#include "base/fatal.h"
#include "base/heap.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"

int main(int argc, char** argv) {
  orlecta::KeepHeapCompact();
  orlecta::InstallOutOfMemoryHandler();
  orlecta::PrepareStandardStreams();
  const auto parsed =
      orlecta::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (const auto* exit = std::get_if<orlecta::CommandLineExit>(&parsed)) {
    // The texts are UTF-8; the console takes code page 936, as for every
    // other text of the program.
    const orlecta::Text text =
        orlecta::Utf8ToAnsi(orlecta::BytesFromText(exit->text));
    if (exit->toStandardError) {
      orlecta::WriteToStream(stderr, text);
    } else {
      orlecta::Console().Write(text);
    }
    return exit->exitCode;
  }
  return orlecta::RunQueryLoop(std::get<orlecta::ProgramOptions>(parsed));
}
