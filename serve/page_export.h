#ifndef ORLECTA_SERVE_PAGE_EXPORT_H_
#define ORLECTA_SERVE_PAGE_EXPORT_H_

// The page's exports, files for people: a CSV file that Excel opens as it
// is, or an Excel workbook. Each is written to a temporary file first and
// sent from it a piece at a time, so that a large run's export is never
// held whole in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orlecta {

enum class ExportFormat { kCsv, kXlsx };

// The status a line has in an export when its run ended before it was
// asked (Stop).
inline constexpr char kNotAskedStatus[] = "not-asked";

// SpreadsheetSafe()
//
// `field` as the page's CSV writes a text that did not come from the
// program (the store's model and date, the line as the list gave it): with
// a leading apostrophe when it begins with "=", "+", "-", "@", a tab or a
// carriage return, which a spreadsheet would take for a formula (OWASP's
// advice on CSV injection); as it is otherwise.
//
// Example:
//   SpreadsheetSafe("=HYPERLINK(\"x\")")  // "'=HYPERLINK(\"x\")"
//   SpreadsheetSafe("Mi 11")              // "Mi 11"
std::string SpreadsheetSafe(std::string_view field);

// SplitCsvRecord()
//
// The fields of one CSV record as CsvRecord() writes it (RFC 4180: a field
// in double quotes may hold commas, doubled quotes and line breaks), its
// line end left out.
//
// Example:
//   SplitCsvRecord("\"a,b\",answered,,\n")  // {"a,b", "answered", "", ""}
std::vector<std::string> SplitCsvRecord(std::string_view record);

// PageExport
//
// One export being written: Begin() it, AddRow() each row, Finish(), then
// Size() and Read() give the file to send. Rows take the fields of a CSV
// record (kCsvHeader's, with kCsvLedgerHeader's two more when the export
// was begun with `ledgerFields`), in order. The file is removed when the
// export goes. Used from one thread.
//
// - kCsv: a UTF-8 byte order mark (so that Excel on a Chinese Windows reads
//   it as UTF-8, not in code page 936), the header line, then a record per
//   row as --format csv writes it, but for the texts that did not come
//   from the program (the IMEI as the list gave it, the model, the date),
//   made SpreadsheetSafe(). --format csv stays byte-exact for scripts.
// - kXlsx: the workbook of --format xlsx (AnswerWorkbook()).
//
// Example:
//   auto begun = PageExport::Begin(ExportFormat::kXlsx, /*ledgerFields=*/false);
//   auto& file = *std::get<std::unique_ptr<PageExport>>(begun);
//   const std::string_view row[] = {"012345678901237", "answered", "Mi 11",
//                                   "2023-05-06", "true", ""};
//   file.AddRow(row);
//   if (auto error = file.Finish()) { /* *error says why */ }
//   std::optional<std::string> piece = file.Read(0, 65536);
class PageExport {
 public:
  static std::variant<std::unique_ptr<PageExport>, std::string> Begin(
      ExportFormat format, bool ledgerFields);

  virtual ~PageExport() = default;

  // Nothing when the row was written, else why not; once one failed,
  // every later call gives the same.
  virtual std::optional<std::string> AddRow(
      std::span<const std::string_view> fields) = 0;
  // Makes the file whole; nothing when it is, else why not.
  virtual std::optional<std::string> Finish() = 0;

  // After a Finish() that succeeded: the file's size, and up to `most` of
  // its bytes from `offset` on (nothing when it cannot be read).
  virtual std::uint64_t Size() const = 0;
  virtual std::optional<std::string> Read(std::uint64_t offset,
                                          std::size_t most) const = 0;
};

// ExportContentType(), ExportExtension()
//
// The Content-Type of an export, and its file name's extension: "csv" or
// "xlsx".
std::string_view ExportContentType(ExportFormat format);
std::string_view ExportExtension(ExportFormat format);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PAGE_EXPORT_H_
