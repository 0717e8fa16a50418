#include "web/exchange_worker.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace orlecta {

struct ExchangeWorker::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> step;  // handed over, not yet taken by the thread
  bool running = false;        // the thread is inside a step
  bool done = false;           // the last step handed over has returned
  bool expired = false;
  bool stopped = false;
  bool closing = false;
  std::chrono::steady_clock::time_point deadline;
};

ExchangeWorker::ExchangeWorker(std::chrono::milliseconds budget)
    : budget_(budget), state_(std::make_shared<State>()) {}

ExchangeWorker::~ExchangeWorker() {
  if (!thread_.joinable()) return;
  bool busy;
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    busy = state_->running;
  }
  state_->changed.notify_all();
  if (busy) {
    thread_.detach();  // it ends when its late step returns
  } else {
    thread_.join();
  }
}

void ExchangeWorker::Loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return state->step || state->closing; });
    if (!state->step) return;
    std::function<void()> step = std::move(state->step);
    state->step = nullptr;
    state->running = true;
    lock.unlock();
    step();
    // What the step held is let go here, on this thread, before the caller
    // learns that it ended.
    step = nullptr;
    lock.lock();
    state->running = false;
    state->done = true;
    state->changed.notify_all();
  }
}

bool ExchangeWorker::Run(std::function<void()> step, std::stop_token stop) {
  // Made before the lock is taken: it runs at once when the stop was
  // already requested.
  const std::stop_callback wake(stop, [state = state_] {
    std::lock_guard lock(state->mutex);
    state->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  if (state_->expired) return false;
  if (stop.stop_requested()) {
    state_->expired = state_->stopped = true;
    return false;
  }
  if (!thread_.joinable()) {
    state_->deadline = std::chrono::steady_clock::now() + budget_;
    thread_ = std::thread(Loop, state_);
  }
  state_->step = std::move(step);
  state_->done = false;
  state_->changed.notify_all();
  state_->changed.wait_until(lock, state_->deadline, [&] {
    return state_->done || stop.stop_requested();
  });
  if (state_->done) return true;
  state_->expired = true;
  state_->stopped = stop.stop_requested();
  state_->step = nullptr;  // never started: it never will
  return false;
}

bool ExchangeWorker::Expired() const {
  std::lock_guard lock(state_->mutex);
  return state_->expired;
}

bool ExchangeWorker::Stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

}  // namespace orlecta
