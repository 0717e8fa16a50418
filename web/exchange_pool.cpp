#include "web/exchange_pool.h"

#include <mutex>
#include <utility>
#include <vector>

#include "web/exchange_sync.h"
#include "web/exchange_thread.h"

namespace orlecta {

// One kept thread; guarded by the pool's mutex.
struct ExchangePool::Slot {
  ExchangeCondition changed;        // its thread and its borrower wait here
  std::function<void()> step;       // handed over, not yet taken
  bool running = false;             // the thread is inside a step
  bool done = false;                // the last step handed over returned
  bool givenBack = false;           // its loan ended while a step ran
  bool retire = false;              // the thread ends
};

struct ExchangePool::State {
  explicit State(Limits limits) : limits(limits) {}

  // A lent slot comes back: it waits for the next loan, or its thread ends
  // when `idle` wait already. Called with the mutex held.
  void TakeBack(const std::shared_ptr<Slot>& slot) {
    --lent;
    slot->done = false;
    slot->givenBack = false;
    if (!closed && static_cast<int>(idle.size()) < limits.idle) {
      idle.push_back(slot);
    } else {
      slot->retire = true;
      slot->changed.NotifyAll();
    }
  }

  ExchangeLock mutex;
  const Limits limits;
  int lent = 0;  // slots out of `idle`: with a loan, or with a late step
  bool closed = false;
  std::vector<std::shared_ptr<Slot>> idle;
};

namespace {

// The life of one kept thread: a step at a time, until it retires.
void Serve(const std::shared_ptr<ExchangePool::State>& state,
           const std::shared_ptr<ExchangePool::Slot>& slot) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    slot->changed.Wait(lock, [&] {
      return slot->step || slot->givenBack || slot->retire;
    });
    if (slot->retire) return;
    if (slot->givenBack) {
      state->TakeBack(slot);
      continue;
    }
    std::function<void()> step = std::move(slot->step);
    slot->step = nullptr;
    slot->running = true;
    lock.unlock();
    step();
    // What the step held is let go here, on this thread, before anyone
    // learns that it ended.
    step = nullptr;
    lock.lock();
    slot->running = false;
    slot->done = true;
    slot->changed.NotifyAll();
  }
}

}  // namespace

ExchangePool::ExchangePool(Limits limits)
    : state_(std::make_shared<State>(limits)) {}

ExchangePool::~ExchangePool() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  for (const std::shared_ptr<Slot>& slot : state_->idle) {
    slot->retire = true;
    slot->changed.NotifyAll();
  }
  state_->idle.clear();
}

ExchangePool& ExchangePool::Process() {
  // A function-local static is made once, even when two threads get here
  // at once. It is never destroyed: an exchange still running while the
  // process exits finds its pool there.
  union Forever {
    Forever() : pool(kProcessLimits) {}
    ~Forever() {}
    ExchangePool pool;
  };
  static Forever forever;
  return forever.pool;
}

ExchangePool::Loan ExchangePool::Lend() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed || state_->lent >= state_->limits.lent) return Loan();
    ++state_->lent;
    if (!state_->idle.empty()) {
      std::shared_ptr<Slot> slot = std::move(state_->idle.back());
      state_->idle.pop_back();
      return Loan(state_, std::move(slot));
    }
  }
  // A new thread, started outside the lock so that the other exchanges go
  // on meanwhile; its place among the lent ones is already taken.
  auto slot = std::make_shared<Slot>();
  if (!StartExchangeThread([state = state_, slot] { Serve(state, slot); })) {
    std::lock_guard lock(state_->mutex);
    --state_->lent;
    return Loan();
  }
  return Loan(state_, std::move(slot));
}

ExchangePool::Loan::Loan(std::shared_ptr<State> state,
                         std::shared_ptr<Slot> slot)
    : state_(std::move(state)), slot_(std::move(slot)) {}

ExchangePool::Loan& ExchangePool::Loan::operator=(Loan&& other) noexcept {
  if (this != &other) {
    GiveBack();
    state_ = std::move(other.state_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

ExchangePool::Loan::~Loan() { GiveBack(); }

void ExchangePool::Loan::GiveBack() {
  if (!slot_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (slot_->running) {
      slot_->givenBack = true;  // it comes back when its step returns
    } else {
      state_->TakeBack(slot_);
    }
  }
  slot_.reset();
  state_.reset();
}

ExchangePool::Outcome ExchangePool::Loan::Run(
    std::function<void()> step, std::chrono::steady_clock::time_point deadline,
    std::stop_token stop) {
  // Made before the lock is taken: it runs at once when the stop was
  // already requested. Its destructor waits for a callback running on
  // another thread, which needs the lock: the lock goes first.
  const std::stop_callback wake(stop, [state = state_.get(),
                                       slot = slot_.get()] {
    std::lock_guard lock(state->mutex);
    slot->changed.NotifyAll();
  });
  // A step withdrawn before it started is let go after the lock.
  std::function<void()> withdrawn;
  std::unique_lock lock(state_->mutex);
  if (stop.stop_requested()) return Outcome::kStopped;
  slot_->step = std::move(step);
  slot_->done = false;
  slot_->changed.NotifyAll();
  slot_->changed.WaitUntil(lock, deadline, [&] {
    return slot_->done || stop.stop_requested();
  });
  if (slot_->done) return Outcome::kDone;
  withdrawn = std::move(slot_->step);
  slot_->step = nullptr;
  return stop.stop_requested() ? Outcome::kStopped : Outcome::kLate;
}

}  // namespace orlecta
