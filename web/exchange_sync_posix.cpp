/*
 * Backs ExchangeLock and ExchangeCondition with std::mutex and std::condition_variable_any; the
 * _any kind is needed because waits receive a std::unique_lock over ExchangeLock, not over
 * std::mutex.
 */
#include <condition_variable>
#include <mutex>

#include "web/exchange_sync.h"

namespace orlecta {

struct ExchangeLock::Platform {
  std::mutex mutex;
};

struct ExchangeCondition::Platform {
  std::condition_variable_any condition;
};

ExchangeLock::ExchangeLock() : platform_(std::make_unique<Platform>()) {}
ExchangeLock::~ExchangeLock() = default;
void ExchangeLock::lock() { platform_->mutex.lock(); }
void ExchangeLock::unlock() { platform_->mutex.unlock(); }

ExchangeCondition::ExchangeCondition()
    : platform_(std::make_unique<Platform>()) {}
ExchangeCondition::~ExchangeCondition() = default;

void ExchangeCondition::NotifyAll() { platform_->condition.notify_all(); }

bool ExchangeCondition::WaitOnce(
    Hold& hold, std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) {
    platform_->condition.wait(hold);
    return true;
  }
  // Checking the clock before waiting is what lets WaitUntil's loop end: once the deadline has
  // passed this returns false without sleeping, and the caller then reads done() one last time.
  if (std::chrono::steady_clock::now() >= *deadline) return false;
  // The timeout result is ignored; the next WaitOnce call sees the passed deadline through the
  // clock check above.
  platform_->condition.wait_until(hold, *deadline);
  return true;
}

}  // namespace orlecta
