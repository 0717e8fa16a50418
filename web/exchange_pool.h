#ifndef ORLECTA_WEB_EXCHANGE_POOL_H_
#define ORLECTA_WEB_EXCHANGE_POOL_H_

// ExchangePool
//
// Threads for the blocking steps of web exchanges, kept and reused: an
// exchange borrows one thread for all its steps and gives it back when it
// ends, so that a lookup costs no thread start (under Wine a start is a
// round trip to the wineserver, or several).
//
// Two limits bound the threads. At most `lent` are out at once: with the
// exchanges that run, or with a step whose exchange stopped waiting for it
// (past its deadline, or stopped) and that still runs; the thread comes
// back when that step returns. Past that, Lend() gives no thread at once
// rather than starting one, so steps that never return cannot pile up
// threads until the address space is gone. And at most `idle` threads wait
// for the next exchange; one given back beyond that ends. A thread is
// started only when none is idle, so the pool never holds more than `lent`
// threads.
//
// Example:
//   ExchangePool::Loan loan = ExchangePool::Process().Lend();
//   if (!loan) { ...every thread is out: fail at once }
//   auto text = std::make_shared<std::string>();
//   if (loan.Run([text] { *text = BlockingRead(); }, deadline, stop) !=
//       ExchangePool::Outcome::kDone) { ...late or stopped }

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace orlecta {

class ExchangePool {
 public:
  struct Limits {
    int lent;
    int idle;
  };
  // The process's pool: at most 32 threads out, 16 idle (the most lookups
  // the program runs at once).
  static constexpr Limits kProcessLimits{32, 16};

  explicit ExchangePool(Limits limits);
  ExchangePool(const ExchangePool&) = delete;
  ExchangePool& operator=(const ExchangePool&) = delete;
  // Idle threads end now, lent ones when they come back.
  ~ExchangePool();

  // Process()
  //
  // The pool the program's exchanges share, made at the first call (safe
  // when two threads make it at once) and kept for the life of the process.
  static ExchangePool& Process();

  // How Loan::Run() ended.
  enum class Outcome {
    kDone,     // the step returned in time
    kLate,     // the deadline passed first
    kStopped,  // a stop was requested first
  };

  struct State;
  struct Slot;

  // Loan
  //
  // One thread lent to one exchange, given back when the Loan goes (or,
  // when a step still runs on it, as soon as that step returns). Empty when
  // no thread could be lent.
  class Loan {
   public:
    Loan() = default;
    Loan(Loan&& other) noexcept = default;
    Loan& operator=(Loan&& other) noexcept;
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan();

    explicit operator bool() const { return slot_ != nullptr; }

    // Runs `step` on the lent thread and waits until it returns, `deadline`
    // passes or a stop is requested on `stop`. A step not yet started then
    // never starts; one that started goes on alone, and what it holds is let
    // go on its thread when it returns. Call it only while no step runs
    // (after kDone). Everything the step uses must be its own (by shared
    // ownership): it may outlive the call.
    Outcome Run(std::function<void()> step,
                std::chrono::steady_clock::time_point deadline,
                std::stop_token stop);

   private:
    friend class ExchangePool;
    Loan(std::shared_ptr<State> state, std::shared_ptr<Slot> slot);
    void GiveBack();

    std::shared_ptr<State> state_;
    std::shared_ptr<Slot> slot_;
  };

  // Lend()
  //
  // A thread for one exchange: an idle one, else a new one. Empty when
  // `lent` threads are out, or when the platform could start no thread.
  Loan Lend();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_POOL_H_
