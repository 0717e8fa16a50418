// cp936_best_fit: writes text/cp936_best_fit.inc, the best-fit characters of
// Windows' code page 936, to standard output. It asks the Windows build's
// codepage_probe.exe under Wine for the bytes of every UTF-16 unit outside
// the surrogates and keeps those where iconv's CP936 has no mapping but
// Windows gives something other than "?". Stops with an error when iconv and
// Windows disagree anywhere else, since the native converter relies on them
// agreeing. Run by tools/regenerate-cp936-best-fit:
//
//   cp936_best_fit build/windows/tests/support/codepage_probe.exe > best_fit.inc

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "text/cp936_iconv.h"
#include "tests/support/windows_probe.h"

namespace orlecta {
namespace {

// The code of a result line "<a>:<bytes>" of one or two bytes.
std::optional<Cp936Code> ParseResult(const std::string& line) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string hex = line.substr(colon + 1);
  if (hex.size() != 2 && hex.size() != 4) return std::nullopt;
  return static_cast<Cp936Code>(std::stoul(hex, nullptr, 16));
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%0*X", digits, value);
  return buffer;
}

int Run(const std::string& probePath) {
  std::vector<char16_t> units;
  std::vector<std::string> caseLines;
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    char line[16];
    std::snprintf(line, sizeof(line), "16 %04X", unit);
    units.push_back(static_cast<char16_t>(unit));
    caseLines.push_back(line);
  }
  std::string error;
  auto results = RunWindowsProbe(probePath, caseLines, &error);
  if (!results) {
    std::cerr << "cp936_best_fit: " << error << "\n";
    return 1;
  }
  IconvCp936 iconvCp936;
  if (!iconvCp936.valid()) {
    std::cerr << "cp936_best_fit: iconv lacks CP936\n";
    return 1;
  }
  std::vector<std::string> entries;
  int agreeing = 0;
  int unmappedBoth = 0;
  int conflicts = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::optional<Cp936Code> windows = ParseResult((*results)[i]);
    if (!windows) {
      std::cerr << "cp936_best_fit: U+" << Hex(units[i], 4).substr(2)
                << ": cannot read \"" << (*results)[i] << "\"\n";
      return 1;
    }
    std::optional<Cp936Code> iconvCode = iconvCp936.Map(units[i]);
    if (iconvCode == windows) {
      ++agreeing;
    } else if (!iconvCode && *windows == '?') {
      ++unmappedBoth;
    } else if (!iconvCode) {
      std::string entry = "{";
      entry += Hex(units[i], 4);
      entry += ", ";
      entry += Hex(*windows, *windows < 0x100 ? 2 : 4);
      entry += "},";
      entries.push_back(entry);
    } else {
      ++conflicts;
      std::cerr << "cp936_best_fit: U+" << Hex(units[i], 4).substr(2)
                << ": iconv gives " << Hex(*iconvCode, 4) << ", Windows "
                << Hex(*windows, 4) << "\n";
    }
  }
  std::cerr << "cp936_best_fit: " << units.size() << " units: " << agreeing
            << " agree, " << unmappedBoth << " unmapped in both, "
            << entries.size() << " best fits, " << conflicts
            << " conflicts\n";
  if (conflicts != 0) return 1;
  std::cout
      << "// Best-fit characters of Windows' code page 936: each UTF-16 unit\n"
         "// that iconv's CP936 cannot convert but WideCharToMultiByte(936, "
         "0, ...)\n"
         "// turns into bytes other than \"?\", with those bytes (one byte "
         "below\n"
         "// 0x100, else lead byte and trail byte), as measured from the "
         "Windows\n"
         "// build under Wine by tools/cp936_best_fit. Generated; do not "
         "edit.\n"
         "// Regenerate with tools/regenerate-cp936-best-fit.\n"
         "// "
      << entries.size() << " entries.\n";
  for (const std::string& entry : entries) std::cout << entry << "\n";
  return std::cout ? 0 : 1;
}

}  // namespace
}  // namespace orlecta

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: cp936_best_fit WINDOWS_BUILD/tests/support/codepage_probe.exe"
                 " > text/cp936_best_fit.inc\n";
    return 2;
  }
  return orlecta::Run(argv[1]);
}
