#ifndef ORLECTA_BATCH_LEDGER_ANSWERS_H_
#define ORLECTA_BATCH_LEDGER_ANSWERS_H_

// The program's lookups against a ledger: answers taken from it, the
// store's answers put into it.

#include <optional>
#include <string>
#include <string_view>

#include "batch/answer_ledger.h"
#include "ledger/ledger.h"
#include "lookup/activation_lookup.h"
#include "text/text.h"

namespace orlecta {

// RecordOf()
//
// The ledger's record of `result`, the store's answer to the line `imei`
// (code page 936), given at `answeredAt` (LedgerTime()).
//
// Example:
//   LedgerRecord record = RecordOf("860000000000001", result,
//                                  LedgerTime(std::chrono::system_clock::now()));
LedgerRecord RecordOf(std::string_view imei, const LookupResult& result,
                      std::string answeredAt);

// AnswerOf()
//
// The answer a record holds, as the lookup gave it; `fromLedger` says
// whether it comes from an earlier run.
//
// Example:
//   LookupResult answer = AnswerOf(*ledger.Known(imeiUtf8), true);
LookupResult AnswerOf(const LedgerRecord& record, bool fromLedger);

// LedgerAnswers
//
// A run's lookups against `ledger`: Known() gives the answer the ledger has
// for a line (the latest answered one of any run, or what this run got; with
// `refresh` only what this run got), Record() puts the store's answer in.
// Both safe from several threads at once.
//
// Example:
//   LedgerAnswers answers(ledger, /*refresh=*/false);
//   if (auto known = answers.Known(imei)) return *known;
//   LookupResult result = LookupActivation(imei, backoff);
//   if (auto error = answers.Record(imei, result)) Fail(*error);
class LedgerAnswers : public AnswerLedger {
 public:
  LedgerAnswers(Ledger& ledger, bool refresh)
      : ledger_(ledger), refresh_(refresh) {}

  std::optional<LookupResult> Known(const Text& imei) const override;

  // Records `result`, the store's answer to `imei`, and sets its
  // `answeredAt`; returns once the record is committed, or the one line
  // that says why it could not be, in the user's language (UTF-8).
  std::optional<std::string> Record(const Text& imei,
                                    LookupResult& result) override;

 private:
  Ledger& ledger_;
  const bool refresh_;
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_LEDGER_ANSWERS_H_
