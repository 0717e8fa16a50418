#ifndef ORLECTA_APP_HISTORY_H_
#define ORLECTA_APP_HISTORY_H_

// --history: what the ledger holds, printed in the chosen format.

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "ledger/ledger.h"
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

// PrintHistory()
//
// Prints every record of `ledger`, or those of the IMEIs in `imeis` (code
// page 936) when there are any, oldest first, in `format` on `console`.
// Returns the exit code: 0, or 2 when the ledger could not be read (a line
// on standard error says why).
int PrintHistory(const Ledger& ledger, const std::vector<Text>& imeis,
                 OutputFormat format, Console& console);

}  // namespace orlecta

#endif  // ORLECTA_APP_HISTORY_H_
