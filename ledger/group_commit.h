#ifndef ORLECTA_LEDGER_GROUP_COMMIT_H_
#define ORLECTA_LEDGER_GROUP_COMMIT_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "ledger/ledger_error.h"
#include "ledger/ledger_record.h"

namespace orlecta {

// GroupCommit
//
// Puts the records that several threads hand in at about the same time into
// shared transactions, so that a commit (and its wait for the disk) is paid
// once for many records. A record goes into the next transaction to begin,
// with every record that arrived while the one before was being committed,
// but never with records that arrived more than `window` (a second) after
// the first of them: those wait for the transaction after. The transactions
// run one at a time, in the order the records arrived, on the thread of one
// of the callers waiting; there is no thread of its own.
//
// Submit() returns once its record's transaction has ended, with that
// transaction's outcome: nothing when it committed, else the reason it did
// not. Safe to call from several threads at once.
//
// Example:
//   GroupCommit commits([&](std::span<const LedgerRecord* const> records) {
//     return WriteInOneTransaction(records);  // nothing once committed
//   });
//   std::optional<LedgerReason> failure = commits.Submit(record);
class GroupCommit {
 public:
  using Clock = std::chrono::steady_clock;
  using Commit = std::function<std::optional<LedgerReason>(
      std::span<const LedgerRecord* const> records)>;

  explicit GroupCommit(Commit commit,
                       std::function<Clock::time_point()> now = Clock::now,
                       Clock::duration window = std::chrono::seconds(1));
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  std::optional<LedgerReason> Submit(const LedgerRecord& record);

 private:
  // A record waiting for its transaction, on its caller's stack.
  struct Waiting {
    const LedgerRecord* record;
    Clock::time_point arrived;
    bool done = false;
    std::optional<LedgerReason> failure;
  };

  Commit commit_;
  std::function<Clock::time_point()> now_;
  Clock::duration window_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::deque<Waiting*> queue_;
  bool committing_ = false;
};

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_GROUP_COMMIT_H_
