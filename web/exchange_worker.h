#ifndef ORLECTA_WEB_EXCHANGE_WORKER_H_
#define ORLECTA_WEB_EXCHANGE_WORKER_H_

// ExchangeWorker
//
// Runs the blocking steps of one exchange, one at a time, on a thread
// borrowed from an ExchangePool, all of them within one time budget that
// starts with the first step. The caller waits for each step until the
// budget is spent; a step still running then is left to end on its thread
// while the caller goes on, and the thread goes back to the pool when it
// does. A step therefore owns (by shared ownership) everything it uses.
//
// WinINet under Wine ends no blocking call when its handle is closed from
// another thread, so waiting with a deadline is the only bound there is.
// When the pool has no thread to lend (too many late steps hold theirs),
// the exchange fails at once, as a late one.
//
// A worker is used from one thread at a time.
//
// Example:
//   ExchangeWorker worker(std::chrono::seconds(90));
//   auto reply = std::make_shared<Reply>();
//   if (!worker.Run([reply] { reply->text = BlockingRead(); })) { ...late }

#include <chrono>
#include <functional>
#include <stop_token>

#include "web/exchange_pool.h"

namespace orlecta {

class ExchangeWorker {
 public:
  explicit ExchangeWorker(std::chrono::milliseconds budget,
                          ExchangePool& pool = ExchangePool::Process());
  ExchangeWorker(const ExchangeWorker&) = delete;
  ExchangeWorker& operator=(const ExchangeWorker&) = delete;
  // Gives the thread back; a step still running keeps it until it returns.
  ~ExchangeWorker() = default;

  // Runs `step` on the worker's thread and waits for it: true when it ended
  // within the budget. Once a step is late, the budget is spent: this and
  // every later call return false at once, without running their step. So
  // does every call when the pool lent no thread. A stop requested on
  // `stop` ends the wait as the budget's end would.
  bool Run(std::function<void()> step, std::stop_token stop = {});

  // True once a step was late or stopped, or no thread was to be had.
  bool Expired() const { return expired_; }

  // True when it was a stop, not the budget, that ended a wait.
  bool Stopped() const { return stopped_; }

 private:
  ExchangePool& pool_;
  const std::chrono::milliseconds budget_;
  std::chrono::steady_clock::time_point deadline_;
  bool started_ = false;
  bool expired_ = false;
  bool stopped_ = false;
  ExchangePool::Loan loan_;
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_WORKER_H_
