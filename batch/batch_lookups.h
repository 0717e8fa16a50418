#ifndef ORLECTA_BATCH_BATCH_LOOKUPS_H_
#define ORLECTA_BATCH_BATCH_LOOKUPS_H_

// What a batch does with a line: the answer the ledger has, else a lookup
// at the store, recorded in the ledger before it counts as answered. One
// engine for the command line and the page.

#include <atomic>
#include <mutex>
#include <string>

#include "batch/batch_run.h"
#include "batch/ledger_answers.h"
#include "lookup/backoff.h"

namespace orlecta {

// BatchLookups
//
// Sets the `known` and `lookUp` calls of a batch: with `ledger` (may be
// null), a line it has an answer for is answered from it, and the store's
// answer to every other is recorded before the line counts as answered
// (a lookup stopped midway asked nothing, and is not recorded). The first
// record that fails is kept: Failed() then says so, and from then on the
// batch should stop (add Failed() to its `interrupted`), print nothing more,
// and say FailureMessage().
//
// Example:
//   BatchLookups lookups(backoff, ledger);
//   lookups.Fill(calls);
//   calls.interrupted = [&] { return Interrupted() || lookups.Failed(); };
class BatchLookups {
 public:
  BatchLookups(Backoff& backoff, LedgerAnswers* ledger)
      : backoff_(backoff), ledger_(ledger) {}
  BatchLookups(const BatchLookups&) = delete;
  BatchLookups& operator=(const BatchLookups&) = delete;

  // Sets calls.known (with a ledger) and calls.lookUp; this object must
  // outlive the batch.
  void Fill(BatchCalls& calls);

  bool Failed() const { return failed_; }
  std::string FailureMessage() const;

 private:
  LookupResult LookUp(const Text& imei, std::stop_token stop);

  Backoff& backoff_;
  LedgerAnswers* const ledger_;
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string failure_;
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_BATCH_LOOKUPS_H_
