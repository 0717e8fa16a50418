#ifndef ORLECTA_LOOKUP_BACKOFF_H_
#define ORLECTA_LOOKUP_BACKOFF_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>

namespace orlecta {

// Backoff
//
// When the store asks us to slow down (429 or 503), it asks it of the whole
// program, not of one request: a Backoff holds every new request back until
// the wait asked for has passed. Shared by all the lookups of a run; safe to
// use from several threads at once.
//
// Example:
//   Backoff backoff;
//   backoff.WaitForTurn();                     // returns at once
//   backoff.HoldFor(std::chrono::seconds(2));  // the store said Retry-After: 2
//   backoff.WaitForTurn();                     // returns two seconds later
class Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  // Sleeps until a time point or until `stop` is requested, whichever
  // comes first; replaceable so that tests need not wait.
  using SleepUntil = std::function<void(Clock::time_point, std::stop_token)>;

  Backoff();
  Backoff(std::function<Clock::time_point()> now, SleepUntil sleepUntil);

  // WaitForTurn()
  //
  // Returns once no wait is in force, at once when none is. A wait asked
  // for while this one sleeps is waited out too. False when `stop` was
  // requested first: the caller gives up rather than waiting on.
  bool WaitForTurn(std::stop_token stop = {});

  // HoldFor()
  //
  // No request starts before `wait` from now has passed (a longer wait in
  // force already stays).
  void HoldFor(std::chrono::milliseconds wait);

 private:
  std::function<Clock::time_point()> now_;
  SleepUntil sleepUntil_;
  std::mutex mutex_;
  Clock::time_point openAt_;
};

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_BACKOFF_H_
