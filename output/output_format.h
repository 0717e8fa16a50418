#ifndef ORLECTA_OUTPUT_OUTPUT_FORMAT_H_
#define ORLECTA_OUTPUT_OUTPUT_FORMAT_H_

namespace orlecta {

// How the answers are written.
enum class OutputFormat {
  kText,  // the prompts and answers, as on the console
  kCsv,   // RFC 4180 with a header line, UTF-8, LF
  kJson,  // JSON Lines, one object per input line, UTF-8, LF
  kXlsx,  // an Excel workbook: a header row, then a row per input line
};

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_OUTPUT_FORMAT_H_
