#include <cstdio>

#include "base/fatal.h"

int main() {
  orlecta::InstallOutOfMemoryHandler();
  std::fputs("\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3Orlecta\r\n", stdout);
  return 0;
}
