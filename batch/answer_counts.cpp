/*
 * Tallies one line's answer into the run's counters: every line answered, its status, and whether
 * the ledger supplied it.
 */
#include "batch/answer_counts.h"

namespace orlecta {

void AnswerCounts::Count(const LookupResult& result) {
  ++answered;
  switch (result.status) {
    case LookupStatus::kAnswered: ++answeredCount; break;
    case LookupStatus::kNoRecord: ++noRecord; break;
    case LookupStatus::kFailed: ++failed; break;
    case LookupStatus::kBlank: ++blank; break;
  }
  // Counted apart from the status, so a ledger answer also adds to its status counter above.
  if (result.fromLedger) ++fromLedger;
}

}  // namespace orlecta
