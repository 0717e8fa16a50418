#ifndef ORLECTA_OUTPUT_ANSWER_WORKBOOK_H_
#define ORLECTA_OUTPUT_ANSWER_WORKBOOK_H_

// The answers as an Excel workbook: --format xlsx, and the page's export.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lookup/activation_lookup.h"
#include "output/answer_writer.h"
#include "output/xlsx_writer.h"

namespace orlecta {

// The sheet's columns: the fields of a CSV record, in its order
// (kCsvHeader; kCsvLedgerHeader adds the last two), each headed in Chinese
// and English. `activated` is a date cell where the store gave a calendar
// date; `asked_at`, kept in UTC, is shown in the computer's time zone.
inline constexpr XlsxColumn kAnswerColumns[] = {
    {"IMEI imei", 18, XlsxCellKind::kText},
    {"状态 status", 12, XlsxCellKind::kText},
    {"型号 model", 30, XlsxCellKind::kText},
    {"激活日期 activated", 19, XlsxCellKind::kStoreDate},
    {"IMEI 有效 imei_valid", 21, XlsxCellKind::kBoolean},
    {"错误 error", 14, XlsxCellKind::kText},
    {"来源 source", 12, XlsxCellKind::kText},
    {"查询时间 asked_at", 21, XlsxCellKind::kLocalTime},
};
inline constexpr std::size_t kAnswerFieldCount = 6;
inline constexpr std::size_t kAnswerLedgerFieldCount = 8;

// The sheet's name.
inline constexpr char kAnswerSheetName[] = "查询结果";

// AnswerColumns()
//
// The columns of the answers, with the ledger's two when `ledgerFields`.
std::span<const XlsxColumn> AnswerColumns(bool ledgerFields);

// AnswerWorkbook()
//
// A new workbook for answers (XlsxWriter), or why it could not be begun.
// Its rows take the fields of a CSV record as they stand, in order: a
// record the page keeps as CSV goes in as its fields, a lookup's as
// AnswerRow() gives them.
//
// Example:
//   auto made = AnswerWorkbook(/*ledgerFields=*/false);
//   auto& workbook = *std::get<std::unique_ptr<XlsxWriter>>(made);
//   const auto row = AnswerRow("012345678901237", false, result, false);
//   workbook.AddRow(AnswerRowView(row));
std::variant<std::unique_ptr<XlsxWriter>, std::string> AnswerWorkbook(
    bool ledgerFields);

// AnswerRow(), AnswerRowView()
//
// The fields of one lookup's row, as CsvRecord() writes them (UTF-8;
// `imeiUtf8` the line as typed), and a view of them for AddRow(); without
// `ledgerFields` the last two are empty.
using AnswerFields = std::array<std::string, kAnswerLedgerFieldCount>;
AnswerFields AnswerRow(std::string_view imeiUtf8, bool imeiValid,
                       const LookupResult& result, bool ledgerFields);
std::array<std::string_view, kAnswerLedgerFieldCount> AnswerRowView(
    const AnswerFields& fields);

// MakeWorkbookAnswerWriter()
//
// The AnswerWriter of --format xlsx: each answer a row of a workbook as
// AnswerWorkbook() makes it, the whole workbook written to standard output
// by End(); or why the workbook could not be begun.
std::variant<std::unique_ptr<AnswerWriter>, std::string>
MakeWorkbookAnswerWriter(bool ledgerFields);

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_ANSWER_WORKBOOK_H_
