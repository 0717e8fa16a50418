#include "web/exchange_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "tests/support/thread_count.h"
#include "web/exchange_pool.h"

namespace orlecta {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A budget no step of these tests comes near unless it blocks on a Gate.
constexpr milliseconds kAmple(30000);
// A budget that a step blocked on a Gate runs past. Long enough for the
// lent thread to take the step first even on a loaded machine (tests run
// side by side; under Wine a new thread can take a while to start): a step
// not yet taken when the budget ends is withdrawn, never run.
constexpr milliseconds kShort(1000);
// How long a Run may take past its budget and still count as prompt.
constexpr milliseconds kPrompt(5000);
// The process's pool: at most 32 threads out at once, 16 idle.
constexpr int kMostLent = 32;
constexpr int kMostIdle = 16;

// What a step waits on until the test opens it. Steps hold it by shared
// ownership, since a late step outlives its test's scope.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Opens its gate when the test ends, passed or failed, so that no step
// blocks past it.
class OpenAtEnd {
 public:
  explicit OpenAtEnd(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  OpenAtEnd(const OpenAtEnd&) = delete;
  OpenAtEnd& operator=(const OpenAtEnd&) = delete;
  ~OpenAtEnd() { gate_->Open(); }

 private:
  std::shared_ptr<Gate> gate_;
};

// True once `done()` holds, checked until `limit` passes.
template <typename Condition>
bool Eventually(Condition done, milliseconds limit = milliseconds(10000)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The thread count once it has stopped changing: threads that were told to
// end a moment ago may still be on their way out.
int SettledThreadCount() {
  int count = CountProcessThreads();
  for (int same = 0; same < 20;) {
    std::this_thread::sleep_for(milliseconds(10));
    const int now = CountProcessThreads();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// Defined first: its threads make the process's pool at once, as the
// program's lookups do at the start of a batch.
TEST(ExchangeWorkerTest, ManyWorkersAtOnce) {
  // A sanitizer's runtime starts a thread of its own with the first thread
  // a program starts: counted before, not during.
  std::thread([] {}).join();
  const int before = CountProcessThreads();
  constexpr int kCallers = 16;
  constexpr int kExchanges = 40;
  auto steps = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> inTime{0};
  std::atomic<int> mostThreads{0};
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (int e = 0; e < kExchanges; ++e) {
          ExchangeWorker worker(kAmple);
          for (int s = 0; s < 2; ++s) {
            if (worker.Run([steps] { ++*steps; })) ++inTime;
          }
          if (e % 10 != 0) continue;  // a snapshot is slow under Wine
          const int now = CountProcessThreads();
          int most = mostThreads.load();
          while (now > most && !mostThreads.compare_exchange_weak(most, now)) {
          }
        }
      });
    }
  }
  EXPECT_EQ(inTime.load(), kCallers * kExchanges * 2);
  EXPECT_EQ(steps->load(), kCallers * kExchanges * 2);
  // The callers' own threads, and at most one exchange thread for each.
  ASSERT_GE(before, 1);
  EXPECT_LE(mostThreads.load() - before, 2 * kCallers);
}

TEST(ExchangeWorkerTest, StepInTime) {
  ExchangeWorker worker(kAmple);
  auto value = std::make_shared<int>(0);
  auto thread = std::make_shared<std::thread::id>();
  EXPECT_TRUE(worker.Run([value, thread] {
    *value = 42;
    *thread = std::this_thread::get_id();
  }));
  EXPECT_EQ(*value, 42);
  EXPECT_NE(*thread, std::this_thread::get_id());
  // Every step of the exchange runs on the same thread.
  auto second = std::make_shared<std::thread::id>();
  EXPECT_TRUE(worker.Run([second] { *second = std::this_thread::get_id(); }));
  EXPECT_EQ(*second, *thread);
  EXPECT_FALSE(worker.Expired());
  EXPECT_FALSE(worker.Stopped());
}

TEST(ExchangeWorkerTest, LateStepAndEveryCallAfterIt) {
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ExchangeWorker worker(kShort);

  const auto start = Clock::now();
  EXPECT_FALSE(worker.Run([gate, finished] {
    gate->Wait();
    *finished = true;
  }));
  EXPECT_GE(Clock::now() - start, kShort);
  EXPECT_LT(Clock::now() - start, kShort + kPrompt);
  EXPECT_TRUE(worker.Expired());
  EXPECT_FALSE(worker.Stopped());
  EXPECT_FALSE(*finished);

  // The budget is spent: later calls fail at once and never run their step,
  // though the late step still holds the thread.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < 3; ++i) {
    const auto call = Clock::now();
    EXPECT_FALSE(worker.Run([ran] { *ran = true; }));
    EXPECT_LT(Clock::now() - call, kPrompt);
  }
  gate->Open();
  EXPECT_TRUE(Eventually([&] { return finished->load(); }));
  EXPECT_FALSE(worker.Run([ran] { *ran = true; }));
  EXPECT_FALSE(*ran);
}

TEST(ExchangeWorkerTest, DestructorWithAStepStillRunning) {
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  {
    ExchangeWorker worker(kShort);
    EXPECT_FALSE(worker.Run([gate, held = std::move(held)] { gate->Wait(); }));
  }
  // The destructor returned while the step is still blocked: what the step
  // holds is still held.
  EXPECT_FALSE(watch.expired());
  gate->Open();
  // Let go on the step's thread once it returns.
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
  // Its thread came back: exchanges run as before.
  EXPECT_TRUE(Eventually([] {
    ExchangeWorker worker(kAmple);
    return worker.Run([] {});
  }));
}

TEST(ExchangeWorkerTest, StopEndsTheWait) {
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  std::stop_source stop;
  ExchangeWorker worker(kAmple);
  EXPECT_TRUE(worker.Run([] {}, stop.get_token()));

  std::jthread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(worker.Run([gate] { gate->Wait(); }, stop.get_token()));
  // The stop, not the budget, ended it.
  EXPECT_LT(Clock::now() - start, kAmple / 2);
  EXPECT_TRUE(worker.Expired());
  EXPECT_TRUE(worker.Stopped());
  EXPECT_FALSE(worker.Run([] {}, stop.get_token()));
}

TEST(ExchangeWorkerTest, StopRequestedBeforeTheFirstStep) {
  std::stop_source stop;
  stop.request_stop();
  ExchangeWorker worker(kAmple);
  auto ran = std::make_shared<bool>(false);
  EXPECT_FALSE(worker.Run([ran] { *ran = true; }, stop.get_token()));
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(worker.Stopped());
}

TEST(ExchangeWorkerTest, ThreadsAreKeptAndReused) {
  // Warm: the pool has a thread idle after this.
  ASSERT_TRUE(ExchangeWorker(kAmple).Run([] {}));
  const int before = SettledThreadCount();
  auto threads = std::make_shared<std::vector<std::thread::id>>();
  for (int i = 0; i < 50; ++i) {
    ExchangeWorker worker(kAmple);
    ASSERT_TRUE(worker.Run(
        [threads] { threads->push_back(std::this_thread::get_id()); }));
  }
  EXPECT_EQ(CountProcessThreads(), before);
  // One exchange after another: the same kept thread each time.
  std::sort(threads->begin(), threads->end());
  EXPECT_EQ(std::unique(threads->begin(), threads->end()) - threads->begin(),
            1);
}

// Exchanges whose steps never end (until the test lets them) hold at most
// the pool's 32 threads; the others fail at once, and once the steps end
// the threads come back.
TEST(ExchangeWorkerTest, StepsThatNeverEndHoldAtMost32Threads) {
  constexpr int kCallers = 8;
  constexpr int kExchanges = 30;  // per caller: 240 in all
  const int before = CountProcessThreads();
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  auto started = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> inTime{0};
  std::atomic<int> mostThreads{0};
  std::atomic<long long> slowestRunMs{0};
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (int e = 0; e < kExchanges; ++e) {
          ExchangeWorker worker(kShort);
          const auto start = Clock::now();
          if (worker.Run([gate, started] {
                ++*started;
                gate->Wait();
              })) {
            ++inTime;
          }
          const long long took =
              std::chrono::duration_cast<milliseconds>(Clock::now() - start)
                  .count();
          long long slowest = slowestRunMs.load();
          while (took > slowest &&
                 !slowestRunMs.compare_exchange_weak(slowest, took)) {
          }
          const int now = CountProcessThreads();
          int most = mostThreads.load();
          while (now > most && !mostThreads.compare_exchange_weak(most, now)) {
          }
        }
      });
    }
  }
  EXPECT_EQ(inTime.load(), 0);
  EXPECT_LE(started->load(), kMostLent);
  EXPECT_GE(started->load(), 1);
  // The callers' threads came and went; beside them, at most 32.
  ASSERT_GE(before, 1);
  EXPECT_LE(mostThreads.load() - before - kCallers,
            kMostLent);
  EXPECT_LT(slowestRunMs.load(), (kShort + kPrompt).count());

  gate->Open();
  EXPECT_TRUE(Eventually([] {
    ExchangeWorker worker(kAmple);
    return worker.Run([] {});
  }));
  // The threads that came back beyond the idle ones end.
  EXPECT_TRUE(Eventually([&] {
    return CountProcessThreads() - before <= kMostIdle;
  })) << CountProcessThreads() - before;
}

TEST(ExchangePoolTest, IdleThreadsAreBounded) {
  ExchangePool pool({.lent = 8, .idle = 2});
  const int before = SettledThreadCount();
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 6; ++i) {
    ExchangeWorker worker(kShort, pool);
    EXPECT_FALSE(worker.Run([gate, finished] {
      gate->Wait();
      ++*finished;
    }));
  }
  EXPECT_EQ(CountProcessThreads() - before, 6);
  gate->Open();
  EXPECT_TRUE(Eventually([&] { return finished->load() == 6; }));
  EXPECT_TRUE(Eventually([&] { return CountProcessThreads() - before == 2; }))
      << CountProcessThreads() - before;
  // The idle ones serve the next exchanges.
  for (int i = 0; i < 5; ++i) {
    ExchangeWorker worker(kAmple, pool);
    EXPECT_TRUE(worker.Run([] {}));
  }
  EXPECT_EQ(CountProcessThreads() - before, 2);
}

TEST(ExchangePoolTest, NoThreadLentPastTheLimit) {
  ExchangePool pool({.lent = 2, .idle = 2});
  auto gate = std::make_shared<Gate>();
  OpenAtEnd open(gate);
  ExchangeWorker first(kShort, pool);
  ExchangeWorker second(kShort, pool);
  EXPECT_FALSE(first.Run([gate] { gate->Wait(); }));
  EXPECT_FALSE(second.Run([gate] { gate->Wait(); }));
  // Both threads are held by late steps: the next exchange fails at once,
  // without its step.
  ExchangeWorker third(kAmple, pool);
  auto ran = std::make_shared<bool>(false);
  const auto start = Clock::now();
  EXPECT_FALSE(third.Run([ran] { *ran = true; }));
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(third.Expired());
  EXPECT_FALSE(third.Stopped());
}

}  // namespace
}  // namespace orlecta
