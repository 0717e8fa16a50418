#ifndef ORLECTA_LEDGER_ONE_LINE_H_
#define ORLECTA_LEDGER_ONE_LINE_H_

#include <string>
#include <string_view>

namespace orlecta {

// OneLine()
//
// `text` on one line, for a message the program prints as one: each run of
// line breaks and tabs becomes "; " when text follows, and nothing at the
// end.
//
// Example:
//   OneLine("*** in database main ***\nPage 7: btreeInitPage() returns "
//           "error code 11")
//   // "*** in database main ***; Page 7: btreeInitPage() returns ..."
inline std::string OneLine(std::string_view text) {
  std::string line;
  bool broken = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      broken = true;
      continue;
    }
    if (broken && !line.empty()) line += "; ";
    broken = false;
    line += c;
  }
  return line;
}

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_ONE_LINE_H_
