#include "app/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orlecta {
namespace {

// Inputs 0..count-1; work takes a varied, made-up time so that later inputs
// often finish first.
struct OrderedRun {
  std::size_t count = 0;
  std::size_t taken = 0;
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  std::atomic<std::size_t> mostAhead{0};
  std::atomic<std::size_t> emittedCount{0};
  std::vector<std::size_t> emitted;

  std::optional<std::size_t> Next() {
    if (taken == count) return std::nullopt;
    const std::size_t ahead = taken - emittedCount.load();
    if (ahead > mostAhead) mostAhead = ahead;
    return taken++;
  }

  std::string Work(std::size_t n) {
    const int now = ++inFlight;
    for (int most = mostInFlight; now > most &&
                                  !mostInFlight.compare_exchange_weak(most, now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 900));
    --inFlight;
    return std::to_string(n);
  }

  void Emit(std::size_t n, const std::string& result) {
    EXPECT_EQ(result, std::to_string(n));
    emitted.push_back(n);
    ++emittedCount;
  }

  void Go(int jobs, std::size_t window) {
    RunInOrder<std::size_t, std::string>(
        jobs, window, [this] { return Next(); },
        [this](const std::size_t& n) { return Work(n); },
        [this](std::size_t n, std::string r) { Emit(n, r); });
  }
};

TEST(RunInOrderTest, EmitsInInputOrderWithBoundedWork) {
  for (const int jobs : {1, 2, 8, 16}) {
    SCOPED_TRACE(jobs);
    OrderedRun run;
    run.count = 500;
    run.Go(jobs, 2 * jobs);
    ASSERT_EQ(run.emitted.size(), run.count);
    for (std::size_t i = 0; i < run.count; ++i) EXPECT_EQ(run.emitted[i], i);
    EXPECT_LE(run.mostInFlight.load(), jobs);
    // Never more than the window read ahead of what was emitted.
    EXPECT_LE(run.mostAhead.load(), static_cast<std::size_t>(2 * jobs));
  }
}

TEST(RunInOrderTest, NoInputEmitsNothing) {
  OrderedRun run;
  run.Go(4, 8);
  EXPECT_TRUE(run.emitted.empty());
}

// The first input runs alone; the rest may run together once it is done.
TEST(RunInOrderTest, FirstInputRunsAlone) {
  std::mutex mutex;
  bool firstDone = false;
  bool startedEarly = false;
  std::size_t taken = 0;
  RunInOrder<int, int>(
      8, 16,
      [&]() -> std::optional<int> {
        if (taken == 20) return std::nullopt;
        return static_cast<int>(taken++);
      },
      [&](const int& n) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (n != 0 && !firstDone) startedEarly = true;
        }
        if (n == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::lock_guard<std::mutex> lock(mutex);
          firstDone = true;
        }
        return n;
      },
      [](int, int) {});
  EXPECT_FALSE(startedEarly);
}

// An answer is emitted while the input is still open: a producer that waits
// for each answer before it gives the next input is served.
TEST(RunInOrderTest, EmitsBeforeTheInputEnds) {
  std::mutex mutex;
  std::condition_variable answered;
  std::size_t emitted = 0;
  std::size_t given = 0;
  RunInOrder<std::size_t, std::size_t>(
      4, 8,
      [&]() -> std::optional<std::size_t> {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the answer to the previous input first.
        answered.wait(lock, [&] { return emitted == given; });
        if (given == 5) return std::nullopt;
        return given++;
      },
      [](const std::size_t& n) { return n; },
      [&](std::size_t, std::size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++emitted;
        answered.notify_all();
      });
  EXPECT_EQ(emitted, 5u);
}

// Input that comes one line at a time, each after the answer to the one
// before, never finds every thread busy: it all runs on the first thread.
TEST(RunInOrderTest, OneLineAtATimeRunsOnOneThread) {
  std::mutex mutex;
  std::condition_variable answered;
  std::size_t emitted = 0;
  std::size_t given = 0;
  std::vector<std::thread::id> threads;
  RunInOrder<std::size_t, std::size_t>(
      8, 16,
      [&]() -> std::optional<std::size_t> {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait(lock, [&] { return emitted == given; });
        if (given == 20) return std::nullopt;
        return given++;
      },
      [&](const std::size_t& n) {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        return n;
      },
      [&](std::size_t, std::size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++emitted;
        answered.notify_all();
      });
  ASSERT_EQ(threads.size(), 20u);
  for (const std::thread::id id : threads) EXPECT_EQ(id, threads.front());
}

// A batch still gets all its threads: after the first input, `jobs` inputs
// run at once. Each waits (up to a minute, so that a failure ends the test
// rather than hanging it) until all of them are running.
TEST(RunInOrderTest, BatchRunsJobsInputsAtOnce) {
  constexpr int kJobs = 6;
  std::mutex mutex;
  std::condition_variable started;
  int running = 0;
  bool allRan = true;
  std::size_t taken = 0;
  RunInOrder<int, int>(
      kJobs, 2 * kJobs,
      [&]() -> std::optional<int> {
        if (taken == kJobs + 1) return std::nullopt;
        return static_cast<int>(taken++);
      },
      [&](const int& n) {
        if (n == 0) return n;
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        started.notify_all();
        if (!started.wait_for(lock, std::chrono::minutes(1),
                              [&] { return running == kJobs; })) {
          allRan = false;
        }
        return n;
      },
      [](int, int) {});
  EXPECT_TRUE(allRan);
}

}  // namespace
}  // namespace orlecta
