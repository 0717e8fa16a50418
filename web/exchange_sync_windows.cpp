#include <windows.h>

#include <algorithm>

#include "web/exchange_sync.h"

namespace orlecta {

struct ExchangeLock::Platform {
  SRWLOCK lock = SRWLOCK_INIT;
};

struct ExchangeCondition::Platform {
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

ExchangeLock::ExchangeLock() : platform_(std::make_unique<Platform>()) {}
ExchangeLock::~ExchangeLock() = default;
void ExchangeLock::lock() { AcquireSRWLockExclusive(&platform_->lock); }
void ExchangeLock::unlock() { ReleaseSRWLockExclusive(&platform_->lock); }

ExchangeCondition::ExchangeCondition()
    : platform_(std::make_unique<Platform>()) {}
ExchangeCondition::~ExchangeCondition() = default;

void ExchangeCondition::NotifyAll() {
  WakeAllConditionVariable(&platform_->condition);
}

bool ExchangeCondition::WaitOnce(
    Hold& hold, std::optional<std::chrono::steady_clock::time_point> deadline) {
  DWORD milliseconds = INFINITE;
  if (deadline) {
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // Rounded up, so that a wait never ends before the deadline; at most
    // one day at a time, well short of INFINITE.
    const auto rounded =
        std::chrono::ceil<std::chrono::milliseconds>(left).count();
    milliseconds = static_cast<DWORD>(std::min<long long>(rounded, 86400000));
  }
  // A timeout is seen by the caller's next turn, through the clock.
  SleepConditionVariableSRW(&platform_->condition,
                            &hold.mutex()->platform_->lock, milliseconds, 0);
  return true;
}

}  // namespace orlecta
