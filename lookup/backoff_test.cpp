#include "lookup/backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orlecta {
namespace {

using namespace std::chrono_literals;

// A clock that only moves when someone sleeps on it.
struct FakeTime {
  Backoff::Clock::time_point now{};
  std::vector<Backoff::Clock::duration> slept;

  Backoff Make() {
    return Backoff([this] { return now; },
                   [this](Backoff::Clock::time_point until, std::stop_token) {
                     slept.push_back(until - now);
                     now = until;
                   });
  }
};

TEST(BackoffTest, NoWaitWithoutHold) {
  FakeTime time;
  Backoff backoff = time.Make();
  backoff.WaitForTurn();
  EXPECT_TRUE(time.slept.empty());
}

TEST(BackoffTest, WaitsOutTheLongestHold) {
  FakeTime time;
  Backoff backoff = time.Make();
  backoff.HoldFor(2s);
  backoff.HoldFor(1s);  // shorter: the 2 s stay
  backoff.WaitForTurn();
  EXPECT_EQ(time.slept, (std::vector<Backoff::Clock::duration>{2s}));
  backoff.WaitForTurn();  // passed: no second wait
  EXPECT_EQ(time.slept.size(), 1u);
}

TEST(BackoffTest, HoldFromLaterTimeExtends) {
  FakeTime time;
  Backoff backoff = time.Make();
  backoff.HoldFor(2s);
  time.now += 1s;
  backoff.HoldFor(4s);  // until 5 s from the start
  backoff.WaitForTurn();
  EXPECT_EQ(time.slept, (std::vector<Backoff::Clock::duration>{4s}));
}

// Several threads share one Backoff: each waits, and none starts before the
// hold has passed (the real clock, a short hold).
TEST(BackoffTest, HoldsBackEveryThread) {
  Backoff backoff;
  const auto start = Backoff::Clock::now();
  backoff.HoldFor(50ms);
  std::vector<Backoff::Clock::time_point> started(4);
  std::vector<std::thread> threads;
  for (auto& at : started) {
    threads.emplace_back([&backoff, &at] {
      backoff.WaitForTurn();
      at = Backoff::Clock::now();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& at : started) EXPECT_GE(at - start, 50ms);
}

// A stop ends the wait at once, and a stopped caller does not wait at all.
TEST(BackoffTest, StopEndsTheWait) {
  Backoff backoff;
  backoff.HoldFor(60s);
  std::stop_source stop;
  bool waited = true;
  std::thread waiter([&] { waited = backoff.WaitForTurn(stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  waiter.join();
  EXPECT_FALSE(waited);
  EXPECT_FALSE(backoff.WaitForTurn(stop.get_token()));
}

}  // namespace
}  // namespace orlecta
