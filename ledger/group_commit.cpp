#include "ledger/group_commit.h"

#include <utility>
#include <vector>

namespace orlecta {

GroupCommit::GroupCommit(Commit commit,
                         std::function<Clock::time_point()> now,
                         Clock::duration window)
    : commit_(std::move(commit)), now_(std::move(now)), window_(window) {}

std::optional<LedgerReason> GroupCommit::Submit(const LedgerRecord& record) {
  std::unique_lock lock(mutex_);
  Waiting mine{.record = &record, .arrived = now_(), .failure = {}};
  queue_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      ended_.wait(lock);
      continue;
    }
    // No transaction under way: this thread runs the next one, for the
    // records at the front of the queue (its own among them, or in a later
    // one when more than a window's worth waits before it).
    committing_ = true;
    std::vector<Waiting*> group;
    std::vector<const LedgerRecord*> records;
    Clock::time_point first = queue_.front()->arrived;
    while (!queue_.empty() && queue_.front()->arrived - first <= window_) {
      group.push_back(queue_.front());
      records.push_back(queue_.front()->record);
      queue_.pop_front();
    }
    lock.unlock();
    std::optional<LedgerReason> failure = commit_(records);
    lock.lock();
    for (Waiting* waiting : group) {
      waiting->failure = failure;
      waiting->done = true;
    }
    committing_ = false;
    ended_.notify_all();
  }
  return std::move(mine.failure);
}

}  // namespace orlecta
