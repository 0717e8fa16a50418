#ifndef ORLECTA_BATCH_ANSWER_LEDGER_H_
#define ORLECTA_BATCH_ANSWER_LEDGER_H_

#include <optional>
#include <string>

#include "lookup/activation_lookup.h"
#include "text/text.h"

namespace orlecta {

// AnswerLedger
//
// Where a run finds the answers it has and keeps the store's new ones: the
// ledger (LedgerAnswers), or a stand-in in a test. Both calls are safe from
// several threads at once.
//
// Example:
//   if (std::optional<LookupResult> known = ledger.Known(imei)) return *known;
//   if (std::optional<std::string> error = ledger.Record(imei, result)) {
//     Stop(*error);
//   }
class AnswerLedger {
 public:
  virtual ~AnswerLedger() = default;

  // The answer kept for the line `imei` (code page 936), if any.
  virtual std::optional<LookupResult> Known(const Text& imei) const = 0;

  // Keeps `result`, the store's answer to `imei` (and may set its
  // `answeredAt`); returns once it is kept, or the one line that says why
  // it could not be, in the user's language (UTF-8).
  virtual std::optional<std::string> Record(const Text& imei,
                                            LookupResult& result) = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_ANSWER_LEDGER_H_
