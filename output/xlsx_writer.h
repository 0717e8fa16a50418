#ifndef ORLECTA_OUTPUT_XLSX_WRITER_H_
#define ORLECTA_OUTPUT_XLSX_WRITER_H_

// An Excel workbook written a row at a time, in constant memory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output/civil_time.h"

namespace orlecta {

// How the texts of a column become cells. Whatever the text, it never
// becomes a formula: a text that begins with "=", "+", "-", "@", a tab or a
// carriage return is a text cell like any other.
enum class XlsxCellKind {
  // A text cell, whatever the text (an IMEI "012345678901237" keeps its 0
  // and all 15 digits), in the Text number format, so that a cell edited
  // in Excel stays text.
  kText,
  // A calendar date as the store writes it (StoreCalendarDate():
  // "2023-05-06", "2023年4月18日") as a date cell shown as 2023-05-06; any
  // other text as a text cell.
  kStoreDate,
  // A UTC time as the ledger keeps it ("2026-12-13T12:36:29Z") as a date
  // and time cell in the computer's time zone (LocalCivilTime()), shown as
  // 2026-12-13 20:36:29; any other text as a text cell.
  kLocalTime,
  // "true" and "false" as TRUE and FALSE; any other text as a text cell.
  kBoolean,
  // A whole number of at most 15 digits as a number cell; any other text
  // as a text cell.
  kNumber,
};

// One column: the header's text (UTF-8), the width in characters of the
// default font, and how its texts become cells.
struct XlsxColumn {
  std::string_view header;
  double width = 10;
  XlsxCellKind kind = XlsxCellKind::kText;
};

// The most rows of records a sheet holds: Excel's 1,048,576 rows, less the
// header.
inline constexpr std::size_t kXlsxMaxRecordsPerSheet = 1048575;

// What a cell of a row is, as XlsxCellOf() decides it.
struct XlsxText {
  std::string text;  // UTF-8, as the cell holds it
  friend bool operator==(const XlsxText&, const XlsxText&) = default;
};
struct XlsxDate {
  CivilTime date;
  friend bool operator==(const XlsxDate&, const XlsxDate&) = default;
};
struct XlsxDateTime {
  CivilTime time;
  friend bool operator==(const XlsxDateTime&, const XlsxDateTime&) = default;
};
using XlsxCell = std::variant<std::monostate, XlsxText, XlsxDate,
                              XlsxDateTime, bool, double>;

// XlsxCellOf()
//
// The cell that `text` (UTF-8) makes in a column of `kind`: nothing for an
// empty text; a text cell's text made fit for a workbook (invalid UTF-8 as
// U+FFFD, as are a NUL and U+FFFE and U+FFFF, which a workbook cannot hold;
// a "_x0041_" that Excel would read as an escape kept as written; cut to
// Excel's 32,767 characters).
//
// Example:
//   XlsxCellOf(XlsxCellKind::kText, "012345678901237")
//       // XlsxText{"012345678901237"}
//   XlsxCellOf(XlsxCellKind::kStoreDate, "2023年4月18日")
//       // XlsxDate{{2023, 4, 18}}
//   XlsxCellOf(XlsxCellKind::kStoreDate, "unknown")  // XlsxText{"unknown"}
XlsxCell XlsxCellOf(XlsxCellKind kind, std::string_view text);

// XlsxWriter
//
// Writes one workbook to a temporary file of its own (TempFile), removed
// when the writer goes: a sheet whose first row holds the columns' headers
// (bold, frozen when scrolling), then one row per AddRow(). Constant
// memory: each row goes to the file once the next one begins, so a
// workbook of a million rows takes no more memory than one of ten.
// Should there be more rows than a sheet holds (`recordsPerSheet`), they go
// on in a second sheet of the same columns, and so on.
//
// Once Finish() has made the workbook whole, CopyTo() writes it to a file
// or a pipe, Read() gives it a piece at a time (to send it, or to keep it
// in memory), and Path() names the file. One writer is used from one
// thread; several writers may be used at once from different threads.
// Why something failed is said in the user's language (UTF-8).
//
// Example:
//   constexpr XlsxColumn kColumns[] = {
//       {"IMEI", 17, XlsxCellKind::kText},
//       {"激活日期 activated", 18, XlsxCellKind::kStoreDate}};
//   auto made = XlsxWriter::Create(kColumns, "查询结果");
//   auto& writer = *std::get<std::unique_ptr<XlsxWriter>>(made);
//   const std::string_view row[] = {"012345678901237", "2023-05-06"};
//   writer.AddRow(row);
//   if (auto error = writer.Finish()) { /* *error says why */ }
//   writer.CopyTo(stdout);
class XlsxWriter {
 public:
  // Create(): a new workbook with a sheet named `sheetName` (UTF-8, at most
  // 31 characters, none of []:*?/\), or why it could not be begun ("cannot
  // make a temporary file in /tmp: ...").
  static std::variant<std::unique_ptr<XlsxWriter>, std::string> Create(
      std::span<const XlsxColumn> columns, std::string_view sheetName,
      std::size_t recordsPerSheet = kXlsxMaxRecordsPerSheet);

  struct State;
  // Made by Create().
  explicit XlsxWriter(std::unique_ptr<State> state);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // AddRow(): the next row, a text (UTF-8) for each column, cells as
  // XlsxCellOf() makes them; missing texts at the end are empty cells,
  // texts beyond the columns are left out. Once a row could not be
  // written, every later AddRow() and Finish() give the same message.
  std::optional<std::string> AddRow(std::span<const std::string_view> texts);

  // Finish(): writes what is held back and closes the workbook; nothing
  // when it is whole, else why not. Once only; AddRow() may not follow.
  std::optional<std::string> Finish();

  // Rows(): the rows of records added so far.
  std::size_t Rows() const { return rows_; }

  // After a Finish() that succeeded: the workbook's file, its size in
  // bytes, all of it written to `out` and flushed (nothing when that went
  // well, else why not), and up to `most` of its bytes from `offset` on
  // (fewer at its end; nothing when it cannot be read).
  const std::string& Path() const;
  std::uint64_t Size() const { return size_; }
  std::optional<std::string> CopyTo(std::FILE* out) const;
  std::optional<std::string> Read(std::uint64_t offset,
                                  std::size_t most) const;

 private:
  std::optional<std::string> StartSheet();

  std::unique_ptr<State> state_;
  std::size_t rows_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_XLSX_WRITER_H_
