#ifndef ORLECTA_WEB_EXCHANGE_SYNC_H_
#define ORLECTA_WEB_EXCHANGE_SYNC_H_

// ExchangeLock, ExchangeCondition
//
// A mutex and a condition variable for the exchange threads' pool, which
// hands every step of every exchange to another thread and back. On
// Windows they are the platform's own, an SRW lock and a
// CONDITION_VARIABLE: under Wine these wait and wake without the wineserver,
// where MinGW's std::mutex and std::condition_variable (winpthreads, on
// semaphores and events) cost it a round trip for each wait and each wake,
// 70 to 280 us for a handoff and back against about 5 us. Elsewhere they
// are std::mutex and std::condition_variable_any.
//
// Example:
//   ExchangeLock lock;
//   ExchangeCondition changed;
//   std::unique_lock hold(lock);
//   changed.Wait(hold, [&] { return ready; });

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace orlecta {

class ExchangeLock {
 public:
  ExchangeLock();
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;
  ~ExchangeLock();

  void lock();
  void unlock();

 private:
  friend class ExchangeCondition;
  struct Platform;
  std::unique_ptr<Platform> platform_;
};

class ExchangeCondition {
 public:
  using Hold = std::unique_lock<ExchangeLock>;

  ExchangeCondition();
  ExchangeCondition(const ExchangeCondition&) = delete;
  ExchangeCondition& operator=(const ExchangeCondition&) = delete;
  ~ExchangeCondition();

  void NotifyAll();

  // Waits, with `hold` let go meanwhile, until `done()` holds.
  template <typename Done>
  void Wait(Hold& hold, Done done) {
    while (!done()) WaitOnce(hold, std::nullopt);
  }

  // Waits until `done()` holds or `deadline` passes; what `done()` says
  // then.
  template <typename Done>
  bool WaitUntil(Hold& hold, std::chrono::steady_clock::time_point deadline,
                 Done done) {
    while (!done()) {
      if (!WaitOnce(hold, deadline)) return done();
    }
    return true;
  }

 private:
  // Waits for a notification, a spurious wake or `deadline`: false, without
  // waiting, once the deadline has passed.
  bool WaitOnce(Hold& hold,
                std::optional<std::chrono::steady_clock::time_point> deadline);

  struct Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_SYNC_H_
