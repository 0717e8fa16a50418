#ifndef ORLECTA_APP_IN_ORDER_H_
#define ORLECTA_APP_IN_ORDER_H_

// Work on several threads, results in input order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orlecta {

// RunInOrder()
//
// Takes inputs from `next()` until it gives nothing, runs `work(input)` for
// each on up to `jobs` threads at once, and hands each input with its result
// to `emit(input, result)` in input order, on the calling thread, as soon as
// that result and every one before it are done: nothing waits for the end of
// the input. `next()` is called on a thread of its own (it may block, on a
// read say) and never more than `window` inputs ahead of the last one
// emitted, so memory stays bounded however long the input. The first input
// runs alone: the others start once it is done, so that they can reuse what
// it set up (a connection, a TLS session). A thread is started only when an
// input waits and every thread started so far is busy: input that comes one
// line at a time, each after the answer to the one before, runs on one
// thread, and only a batch has what each thread keeps (a connection, its
// buffers) `jobs` times over. Returns when every input has been emitted.
//
// Example:
//   std::vector<int> inputs = {1, 2, 3}, squares;
//   std::size_t at = 0;
//   RunInOrder<int, int>(
//       4, 8,
//       [&]() -> std::optional<int> {
//         if (at == inputs.size()) return std::nullopt;
//         return inputs[at++];
//       },
//       [](const int& n) { return n * n; },
//       [&](int, int square) { squares.push_back(square); });
//   EXPECT_EQ(squares, (std::vector<int>{1, 4, 9}));
template <typename In, typename Out, typename Next, typename Work,
          typename Emit>
void RunInOrder(int jobs, std::size_t window, Next next, Work work, Emit emit) {
  struct Slot {
    explicit Slot(In in) : input(std::move(in)) {}
    In input;
    std::optional<Out> output;
  };
  jobs = std::max(jobs, 1);
  window = std::max<std::size_t>(window, static_cast<std::size_t>(jobs));

  std::mutex mutex;
  std::condition_variable changed;
  // The inputs taken and not yet emitted, oldest first. A deque keeps the
  // address of every slot while others are added behind it or taken from
  // its front, so a worker may fill its slot without the lock.
  std::deque<Slot> slots;
  std::size_t emitted = 0;     // inputs handed to emit()
  std::size_t dispatched = 0;  // inputs handed to a worker
  std::size_t completed = 0;   // inputs whose work is done
  std::size_t taken = 0;       // inputs read
  bool inputEnded = false;
  bool firstDone = false;

  // Started by the reader, under the lock; joined once the reader is.
  std::vector<std::thread> workers;
  auto workLoop = [&] {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
          const bool mayStart = dispatched == 0 || firstDone;
          return (mayStart && dispatched < taken) ||
                 (inputEnded && dispatched == taken);
        });
        if (dispatched == taken) return;  // the input has ended
        slot = &slots[dispatched - emitted];
        ++dispatched;
      }
      Out output = work(static_cast<const In&>(slot->input));
      std::lock_guard<std::mutex> lock(mutex);
      slot->output = std::move(output);
      ++completed;
      firstDone = true;
      changed.notify_all();
    }
  };

  std::thread reader([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return taken - emitted < window; });
      }
      std::optional<In> input = next();
      std::lock_guard<std::mutex> lock(mutex);
      if (!input) {
        inputEnded = true;
        changed.notify_all();
        return;
      }
      slots.emplace_back(std::move(*input));
      ++taken;
      const std::size_t waiting = taken - dispatched;
      const std::size_t idle = workers.size() - (dispatched - completed);
      if (waiting > idle && workers.size() < static_cast<std::size_t>(jobs)) {
        workers.emplace_back(workLoop);
      }
      changed.notify_all();
    }
  });

  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] {
      return (!slots.empty() && slots.front().output.has_value()) ||
             (inputEnded && slots.empty());
    });
    if (slots.empty()) break;
    Slot done = std::move(slots.front());
    slots.pop_front();
    ++emitted;
    changed.notify_all();
    lock.unlock();
    emit(std::move(done.input), std::move(*done.output));
  }
  reader.join();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace orlecta

#endif  // ORLECTA_APP_IN_ORDER_H_
