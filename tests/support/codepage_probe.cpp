// codepage_probe: reads case lines (tests/support/codepage_case.h) from standard
// input and writes one result line for each to standard output, through this
// build's code-page conversions. The Windows build's probe, run under Wine,
// is the reference that the native converter is compared with.
//
//   printf '8 E5959F\n16 D800\n' | scripts/wine-exec codepage_probe.exe

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tests/support/codepage_case.h"

int main() {
#ifdef _WIN32
  // Lines end in "\n" alone both ways.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += orlecta::RunCodepageCase(line);
    out += '\n';
  }
  std::cout << out;
  std::cout.flush();
  return std::cout ? 0 : 1;
}
