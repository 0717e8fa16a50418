#include "console/terminal_charset.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <mutex>
#include <string>

#include "text/gbk_charsets.h"
#include "text/iconv_converter.h"
#include "text/utf8_from_cp936.h"

namespace orlecta {
namespace {

constexpr char kCodePage936[] = "CP936";

// The terminal's character set; empty when it is code page 936 already, so
// that nothing needs converting.
std::string& TerminalCharset() {
  static std::string charset = "UTF-8";
  return charset;
}

}  // namespace

void PrepareTerminalCharset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' ||
      EqualsIgnoringAsciiCase(codeset, "ANSI_X3.4-1968")) {
    // No locale set (the C locale says ASCII): terminals speak UTF-8 in
    // practice, so show Chinese as UTF-8 rather than as question marks.
    TerminalCharset() = "UTF-8";
  } else if (IsGbkCharset(codeset)) {
    TerminalCharset().clear();
  } else {
    TerminalCharset() = codeset;
  }
}

Text ToTerminalCharset(std::string_view cp936) {
  if (TerminalCharset().empty()) return Text(cp936);
  // One converter, used by one thread at a time: standard error is written
  // from other threads too.
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static IconvConverter converter(kCodePage936, TerminalCharset().c_str());
  return converter.Convert(cp936);
}

Text InputLineToCp936(std::string_view line) {
  // Standard input stays what it was: asked once, not for every line.
  static const bool fromTerminal = isatty(STDIN_FILENO) == 1;
  if (TerminalCharset().empty() || !fromTerminal) return Text(line);
  static IconvConverter converter(TerminalCharset().c_str(), kCodePage936);
  static std::string pending;
  return converter.Convert(line, &pending);
}

Text ArgumentToCp936(std::string_view argument) {
  if (TerminalCharset().empty()) return Text(argument);
  IconvConverter converter(TerminalCharset().c_str(), kCodePage936);
  return converter.Convert(argument);
}

Text ArgumentToUtf8(std::string_view argument) {
  return Utf8FromCp936(ArgumentToCp936(argument));
}

}  // namespace orlecta
