#ifndef ORLECTA_WEB_EXCHANGE_WORKER_H_
#define ORLECTA_WEB_EXCHANGE_WORKER_H_

// ExchangeWorker
//
// Runs the blocking steps of one exchange, one at a time, on a thread of its
// own, all of them within one time budget that starts with the first step.
// The caller waits for each step until the budget is spent; a step still
// running then is left to end on the worker's thread while the caller goes
// on. A step therefore owns (by shared ownership) everything it uses.
//
// WinINet under Wine ends no blocking call when its handle is closed from
// another thread, so waiting with a deadline is the only bound there is.
//
// Example:
//   ExchangeWorker worker(std::chrono::seconds(90));
//   auto reply = std::make_shared<Reply>();
//   if (!worker.Run([reply] { reply->text = BlockingRead(); })) { ...late }

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace orlecta {

class ExchangeWorker {
 public:
  explicit ExchangeWorker(std::chrono::milliseconds budget);
  ExchangeWorker(const ExchangeWorker&) = delete;
  ExchangeWorker& operator=(const ExchangeWorker&) = delete;
  // Ends the thread when it is idle; a step still running keeps its thread
  // until it returns, and the thread ends then.
  ~ExchangeWorker();

  // Runs `step` on the worker's thread and waits for it: true when it ended
  // within the budget. Once a step is late, the budget is spent: this and
  // every later call return false at once, without running their step.
  // A stop requested on `stop` ends the wait as the budget's end would.
  bool Run(std::function<void()> step, std::stop_token stop = {});

  // True once a step was late, or stopped.
  bool Expired() const;

  // True when it was a stop, not the budget, that ended a wait.
  bool Stopped() const;

 private:
  struct State;
  static void Loop(std::shared_ptr<State> state);

  std::chrono::milliseconds budget_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_WORKER_H_
