#ifndef ORLECTA_OUTPUT_HISTORY_RECORDS_H_
#define ORLECTA_OUTPUT_HISTORY_RECORDS_H_

// The ledger's records as --history writes them, in each output format.

#include <array>
#include <string>

#include "ledger/ledger_record.h"
#include "output/xlsx_writer.h"
#include "text/text.h"

namespace orlecta {

// HistoryLine(), HistoryCsvRecord(), HistoryJsonRecord()
//
// One record of the ledger: as a readable line for the text output (code
// page 936, CRLF: the time the store answered, the IMEI, the status, then
// the model, the date and why no page came, those that are not empty), or
// as a line of CSV
// (fields as kHistoryCsvHeader) or JSON Lines, UTF-8, LF.
//
// Example:
//   HistoryLine(record)
//     // "2026-12-13T12:36:29Z  860000000000001  answered  Mi 11  2023-05-06\r\n"
inline constexpr char kHistoryCsvHeader[] =
    "imei,status,model,activated,imei_valid,error,asked_at,http_status,run\n";
Text HistoryLine(const LedgerRecord& record);
Text HistoryCsvRecord(const LedgerRecord& record);
Text HistoryJsonRecord(const LedgerRecord& record);

// The history as a workbook (XlsxWriter): a column for each field of
// kHistoryCsvHeader, in its order, headed in Chinese and English; the time
// the store answered (UTC in the ledger) shown in the computer's time zone.
inline constexpr XlsxColumn kHistoryColumns[] = {
    {"IMEI imei", 18, XlsxCellKind::kText},
    {"状态 status", 12, XlsxCellKind::kText},
    {"型号 model", 30, XlsxCellKind::kText},
    {"激活日期 activated", 19, XlsxCellKind::kStoreDate},
    {"IMEI 有效 imei_valid", 21, XlsxCellKind::kBoolean},
    {"错误 error", 14, XlsxCellKind::kText},
    {"查询时间 asked_at", 21, XlsxCellKind::kLocalTime},
    {"HTTP 状态 http_status", 22, XlsxCellKind::kNumber},
    {"批次 run", 10, XlsxCellKind::kNumber},
};
inline constexpr char kHistorySheetName[] = "账本记录";

// HistoryRow()
//
// The fields of one record for a row of kHistoryColumns, as
// HistoryCsvRecord() writes them.
//
// Example:
//   HistoryRow(record)[6]  // "2026-12-13T12:36:29Z"
std::array<std::string, std::size(kHistoryColumns)> HistoryRow(
    const LedgerRecord& record);

// ScreenSafeRecord()
//
// `record` with each of its texts as ScreenSafe() gives it, for a terminal:
// a ledger is a file anyone may have written, and none of its bytes may
// set the window title, clear the screen or move the cursor when its
// history is shown as text or CSV (JSON escapes control bytes itself). A
// file or a pipe gets the records as they are.
//
// Example:
//   record.imei = "86\x1b]0;x\x07";
//   ScreenSafeRecord(record).imei  // "86?]0;x?"
LedgerRecord ScreenSafeRecord(LedgerRecord record);

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_HISTORY_RECORDS_H_
