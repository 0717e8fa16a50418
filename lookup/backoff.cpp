/*
 * Keeps one opening time under a mutex: HoldFor() only moves it later, and WaitForTurn() sleeps
 * toward it until the clock has passed it or a stop comes.
 */
#include "lookup/backoff.h"

#include <condition_variable>
#include <utility>

namespace orlecta {

namespace {

// Sleeps until `until`, or less when `stop` is requested.
void SleepOrStop(Backoff::Clock::time_point until, std::stop_token stop) {
  // Nothing notifies this local variable and the predicate is always false, so the wait ends only
  // at `until` or when `stop` is requested.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_until(lock, stop, until, [] { return false; });
}

}  // namespace

Backoff::Backoff() : Backoff(&Clock::now, &SleepOrStop) {}

Backoff::Backoff(std::function<Clock::time_point()> now, SleepUntil sleepUntil)
    : now_(std::move(now)), sleepUntil_(std::move(sleepUntil)), openAt_() {}

bool Backoff::WaitForTurn(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return false;
    Clock::time_point openAt;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      openAt = openAt_;
    }
    if (now_() >= openAt) return true;
    // Looping rereads openAt_ after the sleep, so a hold extended meanwhile is waited out too.
    sleepUntil_(openAt, stop);
  }
}

void Backoff::HoldFor(std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point until = now_() + wait;
  if (until > openAt_) openAt_ = until;
}

}  // namespace orlecta
