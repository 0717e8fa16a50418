#include "ledger/group_commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlecta {
namespace {

using namespace std::chrono_literals;
using Clock = GroupCommit::Clock;
using ::testing::ElementsAre;

// A clock that gives the times it was told to, one per record that
// arrives, and lets the test wait until a number of records have arrived.
class ArrivalClock {
 public:
  explicit ArrivalClock(std::vector<Clock::duration> times)
      : times_(std::move(times)) {}
  Clock::time_point operator()() {
    std::lock_guard lock(mutex_);
    Clock::duration time = calls_ < times_.size() ? times_[calls_] : 0s;
    ++calls_;
    arrived_.notify_all();
    return Clock::time_point(time);
  }
  void WaitForArrivals(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return calls_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Clock::duration> times_;
  std::size_t calls_ = 0;
};

const LedgerReason kDiskFull{LedgerProblem::kDiskFull, {}};

// A commit that writes down the IMEIs of each group, holds the first group
// until it is let go, and fails the groups it is told to fail.
class FakeCommit {
 public:
  std::optional<LedgerReason> operator()(
      std::span<const LedgerRecord* const> records) {
    std::unique_lock lock(mutex_);
    std::vector<std::string> group;
    for (const LedgerRecord* record : records) group.push_back(record->imei);
    groups_.push_back(group);
    changed_.notify_all();
    if (groups_.size() == 1) changed_.wait(lock, [&] { return letGo_; });
    if (groups_.size() == failGroup_) return kDiskFull;
    return std::nullopt;
  }
  void WaitForFirstGroup() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !groups_.empty(); });
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }
  void FailGroup(std::size_t number) { failGroup_ = number; }
  std::vector<std::vector<std::string>> groups() {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> groups_;
  bool letGo_ = false;
  std::size_t failGroup_ = 0;
};

LedgerRecord RecordOf(std::string imei) {
  LedgerRecord record;
  record.imei = std::move(imei);
  return record;
}

// Submits the record of each IMEI on a thread of its own, one after the
// other: each only once the one before has arrived, so that they arrive in
// this order. The first is held in its commit until `commit` lets it go.
class Submitters {
 public:
  Submitters(GroupCommit& commits, FakeCommit& commit, ArrivalClock& clock,
             const std::vector<std::string>& imeis)
      : failures_(imeis.size()) {
    for (std::size_t i = 0; i < imeis.size(); ++i) {
      threads_.emplace_back([&commits, this, i, imei = imeis[i]] {
        failures_[i] = commits.Submit(RecordOf(imei));
      });
      if (i == 0) commit.WaitForFirstGroup();
      clock.WaitForArrivals(i + 1);
    }
  }
  std::vector<std::optional<LedgerReason>> Join() {
    for (std::thread& thread : threads_) thread.join();
    return failures_;
  }

 private:
  std::vector<std::optional<LedgerReason>> failures_;
  std::vector<std::thread> threads_;
};

TEST(GroupCommitTest, RecordsThatArriveDuringACommitShareTheNext) {
  ArrivalClock clock({});
  FakeCommit commit;
  commit.FailGroup(2);
  GroupCommit commits(std::ref(commit), std::ref(clock));
  Submitters submitters(commits, commit, clock, {"a", "b", "c", "d", "e"});
  commit.LetGo();
  std::vector<std::optional<LedgerReason>> failures = submitters.Join();

  std::vector<std::vector<std::string>> groups = commit.groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_THAT(groups[0], ElementsAre("a"));
  EXPECT_THAT(groups[1], ElementsAre("b", "c", "d", "e"));
  // The second group failed: each of its records is told why; the first
  // group's record was committed.
  EXPECT_EQ(failures[0], std::nullopt);
  for (std::size_t i = 1; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i], kDiskFull);
  }
  // The next record is committed on its own.
  EXPECT_EQ(commits.Submit(RecordOf("f")), std::nullopt);
  EXPECT_THAT(commit.groups().back(), ElementsAre("f"));
}

TEST(GroupCommitTest, NoGroupHoldsMoreThanASecondOfArrivals) {
  // "a" is being committed while the others arrive, at 0.1, 1.0, 1.2 and
  // 2.5 s: "b" and "c" are 0.9 s apart and share a transaction, "d" is
  // 1.1 s after "b" and goes into the next, "e" into one of its own.
  ArrivalClock clock({0ms, 100ms, 1000ms, 1200ms, 2500ms});
  FakeCommit commit;
  GroupCommit commits(std::ref(commit), std::ref(clock));
  Submitters submitters(commits, commit, clock, {"a", "b", "c", "d", "e"});
  commit.LetGo();
  for (const auto& failure : submitters.Join()) EXPECT_EQ(failure, std::nullopt);

  EXPECT_THAT(commit.groups(),
              ElementsAre(ElementsAre("a"), ElementsAre("b", "c"),
                          ElementsAre("d"), ElementsAre("e")));
}

TEST(GroupCommitTest, ManyThreadsEachGetTheirOwnRecordCommitted) {
  std::mutex mutex;
  std::vector<std::string> committed;
  GroupCommit commits([&](std::span<const LedgerRecord* const> records)
                          -> std::optional<LedgerReason> {
    std::lock_guard lock(mutex);
    for (const LedgerRecord* record : records) committed.push_back(record->imei);
    return std::nullopt;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string imei = std::to_string(t) + "-" + std::to_string(i);
        ASSERT_EQ(commits.Submit(RecordOf(imei)), std::nullopt);
        // Committed by the time Submit() returned.
        std::lock_guard lock(mutex);
        ASSERT_NE(std::find(committed.begin(), committed.end(), imei),
                  committed.end());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(committed.size(), 8u * 200u);
}

}  // namespace
}  // namespace orlecta
