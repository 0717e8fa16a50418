#include "lookup/backoff.h"

#include <thread>
#include <utility>

namespace orlecta {

Backoff::Backoff()
    : Backoff(&Clock::now,
              [](Clock::time_point until) { std::this_thread::sleep_until(until); }) {}

Backoff::Backoff(std::function<Clock::time_point()> now, SleepUntil sleepUntil)
    : now_(std::move(now)), sleepUntil_(std::move(sleepUntil)), openAt_() {}

void Backoff::WaitForTurn() {
  for (;;) {
    Clock::time_point openAt;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      openAt = openAt_;
    }
    if (now_() >= openAt) return;
    sleepUntil_(openAt);
  }
}

void Backoff::HoldFor(std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point until = now_() + wait;
  if (until > openAt_) openAt_ = until;
}

}  // namespace orlecta
