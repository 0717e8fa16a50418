// Orlecta: looks up a phone's model and activation date by its IMEI.

#include "app/query_loop.h"
#include "app/standard_streams.h"
#include "base/fatal.h"

int main() {
  orlecta::InstallOutOfMemoryHandler();
  orlecta::PrepareStandardStreams();
  orlecta::RunQueryLoop();
  return 0;
}
