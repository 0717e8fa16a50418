#ifndef ORLECTA_APP_HISTORY_H_
#define ORLECTA_APP_HISTORY_H_

// --history: what the ledger holds, printed in the chosen format.

#include <vector>

#include "console/console.h"
#include "ledger/ledger.h"
#include "output/output_format.h"
#include "text/text.h"

namespace orlecta {

// PrintHistory()
//
// Prints every record of `ledger`, or those of the IMEIs in `imeis` (code
// page 936) when there are any, oldest first, in `format` on `console` (a
// workbook: kHistoryColumns, written whole at the end). Returns the exit
// code: 0, 2 when the ledger could not be read, 1 when the workbook could
// not be written (a line on standard error says why).
int PrintHistory(const Ledger& ledger, const std::vector<Text>& imeis,
                 OutputFormat format, Console& console);

}  // namespace orlecta

#endif  // ORLECTA_APP_HISTORY_H_
