#ifndef ORLECTA_BATCH_LINE_LOOKUPS_H_
#define ORLECTA_BATCH_LINE_LOOKUPS_H_

// What every front end does with a line (the typed session, a batch, the
// page): the answer the ledger has, else the store's, recorded before it is
// shown; a record that fails ends the run; each answer shown is counted.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "batch/answer_counts.h"
#include "batch/answer_ledger.h"
#include "batch/batch_run.h"
#include "lookup/backoff.h"

namespace orlecta {

// LineLookups
//
// The lookups of one run. With `ledger` (may be null), a line it has an
// answer for is answered from it; every other line is asked (`ask`; by
// default the store, LookupActivation()) and its answer recorded before it
// is shown (a lookup stopped midway asked nothing, and is not recorded).
// The first record that fails ends the run: from then on Failed() says so,
// and FailureMessage() says why. An answer whose record failed is not
// shown, nor any answer after it; those before it are (a batch gives them
// in input order, and a later line's record may fail first). Every answer
// shown is counted (Counts()).
//
// One line at a time: Look(). Many at once: Fill() sets a batch's calls;
// the batch is then to end once Failed() says so (add it to its
// `interrupted` or `stopped`).
//
// Example:
//   LineLookups lookups(backoff, ledger);
//   while (std::optional<Text> line = ReadStandardInput()) {
//     std::optional<LookupResult> result = lookups.Look(*line);
//     if (!result) return Fail(lookups.FailureMessage());
//     Print(*line, *result);
//   }
class LineLookups {
 public:
  using Ask = std::function<LookupResult(const Text&, std::stop_token)>;
  using Show = std::function<void(Text, const LookupResult&)>;

  LineLookups(Backoff& backoff, AnswerLedger* ledger);
  LineLookups(Ask ask, AnswerLedger* ledger);
  LineLookups(const LineLookups&) = delete;
  LineLookups& operator=(const LineLookups&) = delete;

  // Look()
  //
  // The answer to `imei`, known or asked and recorded, and counted; nothing
  // when a record has failed (this one or an earlier one).
  std::optional<LookupResult> Look(const Text& imei);

  // Fill()
  //
  // Sets calls.known (with a ledger), calls.lookUp and calls.answer: each
  // answer the batch gives is counted and handed to `show`, up to the first
  // whose record failed; from there on none is. This object must outlive
  // the batch.
  void Fill(BatchCalls& calls, Show show);

  bool Failed() const { return failed_; }
  std::string FailureMessage() const;

  // The answers shown so far. Read on the thread that shows them.
  const AnswerCounts& Counts() const { return counts_; }

 private:
  std::optional<LookupResult> Known(const Text& imei) const;
  LookupResult AskAndRecord(const Text& imei, std::stop_token stop);
  // Counts `result`, the answer to `imei`, and says to show it; false for
  // an answer whose record failed and every one after it.
  bool Shown(const Text& imei, const LookupResult& result);

  const Ask ask_;
  AnswerLedger* const ledger_;
  AnswerCounts counts_;
  std::atomic<bool> failed_{false};
  // Whether answers are no longer shown; on the thread that shows them.
  bool hidden_ = false;
  mutable std::mutex mutex_;
  std::string failure_;
  // The lines whose records failed.
  std::set<Text> unrecorded_;
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_LINE_LOOKUPS_H_
