#ifndef ORLECTA_OUTPUT_ANSWER_WRITER_H_
#define ORLECTA_OUTPUT_ANSWER_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "lookup/activation_lookup.h"
#include "messages/language.h"
#include "output/output_format.h"
#include "text/text.h"

namespace orlecta {

// AnswerWriter
//
// Writes what the program has to say, in one of the output formats: the
// text the console shows (welcome, prompts and coloured answers), or one
// record per lookup in CSV or JSON Lines for scripts. Used from one thread.
class AnswerWriter {
 public:
  virtual ~AnswerWriter() = default;

  // Begin(): once, before the first line is read.
  virtual void Begin() = 0;
  // Querying(): a line was read, and its lookup starts (not for a blank
  // line, which is not looked up).
  virtual void Querying() = 0;
  // Answer(): the line `imei` (code page 936) got `result`; in the text
  // format a blank line (LookupStatus::kBlank) is an empty line.
  virtual void Answer(std::string_view imei, const LookupResult& result) = 0;

  // HoldOutput(), Flush(): with `hold`, what goes to a file or a pipe may
  // wait for Flush() (as Console::HoldOutput()), so that answers that are
  // ready together go out together.
  virtual void HoldOutput(bool hold) = 0;
  virtual void Flush() = 0;

  // End(): once, after the last answer: writes what a format can only
  // write at the end (the workbook of --format xlsx). Nothing when that
  // went well, else why not.
  virtual std::optional<std::string> End() { return std::nullopt; }

  // Failure(): why the answers can no longer be written (the workbook's
  // temporary file on a full disk), so that a batch need not look up more;
  // nothing while they can.
  virtual std::optional<std::string> Failure() const { return std::nullopt; }
};

// The colours of the console program's texts, each on black
// (Console::Print()): the welcome, the prompt and the line that a lookup has
// started, an answer, the line that says why a lookup failed, and the line
// under an answer whose page held neither field.
inline constexpr ConsoleColor kWelcomeColor = ConsoleColor::kGreen;
inline constexpr ConsoleColor kPromptColor = ConsoleColor::kYellow;
inline constexpr ConsoleColor kAnswerColor = ConsoleColor::kCyan;
inline constexpr ConsoleColor kFailureColor = ConsoleColor::kRed;
inline constexpr ConsoleColor kNoRecordColor = ConsoleColor::kLightGrey;

// MakeAnswerWriter()
//
// A writer for `format` on `console`. With `prompts` the text format greets
// and prompts for each line as the console program always has; without
// them (IMEIs given as arguments) it writes the answers alone, and with
// `namesLines` each after a line that names the IMEI it answers (the lines
// of --retry-failed come from the ledger, not from the user). On a screen
// the text format says "no record" (in the user's language) under an
// answer whose page held neither field. CSV and JSON never prompt; with
// `ledgerFields` their records end with the fields `source` and
// `asked_at`. When `console` shows on a screen, the text and CSV formats
// show the control bytes of what a page or a ledger holds as question
// marks (ScreenSafe()), JSON as the escapes it always writes; a file or a
// pipe gets them as they are.
// Not for kXlsx: MakeWorkbookAnswerWriter() (output/answer_workbook.h)
// makes its writer, which may fail.
std::unique_ptr<AnswerWriter> MakeAnswerWriter(OutputFormat format,
                                               Console& console, bool prompts,
                                               bool ledgerFields = false,
                                               bool namesLines = false);

// FailureText()
//
// The red line for a lookup that got no page, in `language`, in code page
// 936 and ended by CR LF: the HTTP status when the store answered with one
// other than 2xx; that the proxy could not be reached, or wants a user name
// and password (the errors "proxy" and "proxy auth"); else that the store
// could not be reached.
//
// Example:
//   LookupResult result;
//   result.error = "http 503";
//   result.httpStatus = 503;
//   EXPECT_EQ(FailureText(result, Language::kEnglish),
//             "Lookup failed: the store answered HTTP 503\r\n");
Text FailureText(const LookupResult& result,
                 Language language = UserLanguage());

// CsvRecord(), JsonRecord()
//
// One lookup as a line of CSV (RFC 4180 quoting, the fields in the order
// of kCsvHeader) or of JSON Lines, UTF-8, ended by LF. `imeiUtf8` is the
// line as typed, in UTF-8. With `ledgerFields`, two fields more at the end
// (kCsvLedgerHeader): `source`, "ledger" for an answer from an earlier run
// (LookupResult::fromLedger), "store" for the store's, empty for a blank
// line, and `asked_at`, when the store gave the answer
// (LookupResult::answeredAt).
//
// Example:
//   LookupResult result;
//   result.status = LookupStatus::kAnswered;
//   result.utf8Fields = {"Mi 11", "2023-05-06"};
//   EXPECT_EQ(CsvRecord("a,b", /*imeiValid=*/false, result),
//             "\"a,b\",answered,Mi 11,2023-05-06,false,\n");
inline constexpr char kCsvHeader[] =
    "imei,status,model,activated,imei_valid,error\n";
inline constexpr char kCsvLedgerHeader[] =
    "imei,status,model,activated,imei_valid,error,source,asked_at\n";
Text CsvRecord(std::string_view imeiUtf8, bool imeiValid,
               const LookupResult& result, bool ledgerFields = false);
Text JsonRecord(std::string_view imeiUtf8, bool imeiValid,
                const LookupResult& result, bool ledgerFields = false);

// AppendCsvField()
//
// Appends `field` to a CSV line: quoted, with its quotes doubled, when it
// holds a comma, a quote or a line break (RFC 4180); as it is otherwise.
//
// Example:
//   Text line;
//   AppendCsvField(line, "a,\"b\"");  // line == "\"a,\"\"b\"\"\""
void AppendCsvField(Text& line, std::string_view field);

// StatusName()
//
// A status as the csv and json records name it: "answered", "no-record",
// "failed" or "blank".
const char* StatusName(LookupStatus status);

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_ANSWER_WRITER_H_
