#ifndef ORLECTA_TOOLS_WINDOWS_PROBE_H_
#define ORLECTA_TOOLS_WINDOWS_PROBE_H_

// Runs the Windows build's codepage_probe.exe under Wine (scripts/wine-exec,
// with the caller's WINEPREFIX) from the native build.

#include <optional>
#include <string>
#include <vector>

namespace orlecta {

// RunWindowsProbe()
//
// Hands `caseLines` (tests/support/codepage_case.h) to the probe at `probePath` and
// returns its result lines, one for each case line. On failure returns
// nothing and says why in `*error`.
std::optional<std::vector<std::string>> RunWindowsProbe(
    const std::string& probePath, const std::vector<std::string>& caseLines,
    std::string* error);

}  // namespace orlecta

#endif  // ORLECTA_TOOLS_WINDOWS_PROBE_H_
