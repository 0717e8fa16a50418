#ifndef ORLECTA_OUTPUT_HISTORY_RECORDS_H_
#define ORLECTA_OUTPUT_HISTORY_RECORDS_H_

// The ledger's records as --history writes them, in each output format.

#include "ledger/ledger_record.h"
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

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_HISTORY_RECORDS_H_
