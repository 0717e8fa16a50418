#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlecta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LookupResult Answered(const Text& line) {
  LookupResult result;
  result.status = LookupStatus::kAnswered;
  result.fields.model = "model " + line;
  result.httpStatus = 200;
  return result;
}

LookupResult NoReply() {
  LookupResult result;
  result.failure = WebFailure::kConnect;
  result.error = "connect";
  return result;
}

// Lines "0" .. "count-1", read as fast as the batch takes them.
struct Lines {
  explicit Lines(std::size_t count) : count(count) {}
  std::optional<Text> operator()() {
    if (taken == count) return std::nullopt;
    return std::to_string(taken++);
  }
  std::size_t count;
  std::size_t taken = 0;
};

// What a batch answered, in the order it answered.
struct Answers {
  std::vector<std::pair<Text, LookupResult>> got;
  void operator()(Text line, LookupResult result) {
    got.emplace_back(std::move(line), std::move(result));
  }
  // The lines answered are exactly 0 .. count-1, in order.
  void ExpectInOrder(std::size_t count) const {
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(got[i].first, std::to_string(i));
    }
  }
};

// A store that can be up or down, and keeps count of what it was asked: by
// line, how many lookups there were and how many got a reply; how many ran
// at once; when each lookup started while the store was down.
class FakeStore {
 public:
  LookupResult LookUp(const Text& line, std::stop_token stop) {
    bool down;
    {
      std::unique_lock lock(mutex_);
      // A later line is not asked before the line the store goes down
      // with, however the threads that ask them are scheduled.
      if (!downFrom_.empty() && std::stoi(line) > std::stoi(downFrom_)) {
        wentDown_.wait(lock, [&] { return asked_.count(downFrom_) > 0; });
      }
      ++asked_[line];
      ++inFlight_;
      mostInFlight_ = std::max(mostInFlight_, inFlight_);
      if (line == downFrom_ && asked_[line] == 1) {
        down_ = true;
        wentDown_.notify_all();
      }
      down = down_;
      if (down) {
        downAsks_.push_back(Clock::now());
        inFlightAtDownAsk_.push_back(inFlight_);
        if (upAfterDownAsks_ && downAsks_.size() > *upAfterDownAsks_) {
          down = down_ = false;
        }
      }
    }
    std::this_thread::sleep_for(down ? downDelay : upDelay);
    if (down && hangWhenDown) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait(lock, stop, [] { return false; });
      stopped_ = true;
    }
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (down) return NoReply();
    ++replied_[line];
    return Answered(line);
  }

  // The store goes down when `line` is first asked. With `upAfter`, it is
  // back for the lookup that follows that many lookups made while down.
  void DownFrom(const Text& line, std::optional<std::size_t> upAfter) {
    downFrom_ = line;
    upAfterDownAsks_ = upAfter;
  }

  std::chrono::milliseconds upDelay{0};
  std::chrono::milliseconds downDelay{0};
  // A lookup made while down waits for its stop.
  std::atomic<bool> hangWhenDown{false};

  std::size_t DownAsks() {
    std::lock_guard lock(mutex_);
    return downAsks_.size();
  }

  std::map<Text, int> asked_;
  std::map<Text, int> replied_;
  std::vector<Clock::time_point> downAsks_;
  // How many lookups were in flight as each of downAsks_ began, itself
  // included.
  std::vector<int> inFlightAtDownAsk_;
  int mostInFlight_ = 0;
  std::atomic<bool> stopped_{false};

 private:
  std::mutex mutex_;
  std::condition_variable wentDown_;
  int inFlight_ = 0;
  bool down_ = false;
  Text downFrom_;
  std::optional<std::size_t> upAfterDownAsks_;
};

BatchCalls CallsFor(Lines& lines, FakeStore& store, Answers& answers) {
  BatchCalls calls;
  calls.next = [&lines] { return lines(); };
  calls.lookUp = [&store](const Text& line, std::stop_token stop) {
    return store.LookUp(line, stop);
  };
  calls.answer = [&answers](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  return calls;
}

// Short pauses, so that a test takes milliseconds.
OutagePolicy QuickOutage(int threshold) {
  OutagePolicy policy;
  policy.threshold = threshold;
  policy.pauses = {10ms, 20ms, 40ms};
  policy.waitForStore = 60s;
  return policy;
}

BatchSettings Settings(int jobs, std::size_t readAhead,
                       OutagePolicy outage = QuickOutage(3),
                       std::chrono::milliseconds tick = 100ms) {
  BatchSettings settings;
  settings.jobs = jobs;
  settings.readAhead = readAhead;
  settings.outage = std::move(outage);
  settings.tick = tick;
  return settings;
}

// Lines 0..count-1; the work takes a varied, made-up time so that later
// lines often finish first.
TEST(RunBatchTest, AnswersInInputOrderWithBoundedWork) {
  for (const int jobs : {1, 2, 8, 16}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<std::size_t> answeredCount{0};
    std::size_t mostAhead = 0;
    Lines lines(500);
    Answers answers;
    BatchCalls calls;
    calls.next = [&]() -> std::optional<Text> {
      mostAhead = std::max(mostAhead, lines.taken - answeredCount.load());
      return lines();
    };
    calls.lookUp = [&](const Text& line, std::stop_token) {
      const int now = ++inFlight;
      for (int most = mostInFlight;
           now > most && !mostInFlight.compare_exchange_weak(most, now);) {
      }
      std::this_thread::sleep_for(
          std::chrono::microseconds((std::stoul(line) * 7919) % 900));
      --inFlight;
      return Answered(line);
    };
    calls.answer = [&](Text line, LookupResult result) {
      EXPECT_EQ(result.fields.model, "model " + line);
      answers(std::move(line), std::move(result));
      ++answeredCount;
    };
    const BatchSummary summary = RunBatch(
        Settings(jobs, 2 * static_cast<std::size_t>(jobs)), calls);
    EXPECT_EQ(summary.end, BatchEnd::kCompleted);
    answers.ExpectInOrder(500);
    EXPECT_LE(mostInFlight.load(), jobs);
    // Never more than the read-ahead read beyond what was answered.
    EXPECT_LE(mostAhead, 2 * static_cast<std::size_t>(jobs));
  }
}

TEST(RunBatchTest, NoInputAnswersNothing) {
  Lines lines(0);
  FakeStore store;
  Answers answers;
  const BatchSummary summary =
      RunBatch(Settings(4, 8), CallsFor(lines, store, answers));
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  EXPECT_TRUE(answers.got.empty());
}

// The first line runs alone; the rest may run together once it is done.
TEST(RunBatchTest, FirstLineRunsAlone) {
  std::mutex mutex;
  bool firstDone = false;
  bool startedEarly = false;
  Lines lines(20);
  Answers answers;
  BatchCalls calls;
  calls.next = [&] { return lines(); };
  calls.lookUp = [&](const Text& line, std::stop_token) {
    {
      std::lock_guard lock(mutex);
      if (line != "0" && !firstDone) startedEarly = true;
    }
    if (line == "0") {
      std::this_thread::sleep_for(20ms);
      std::lock_guard lock(mutex);
      firstDone = true;
    }
    return Answered(line);
  };
  calls.answer = [&](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  RunBatch(Settings(8, 16), calls);
  EXPECT_FALSE(startedEarly);
  answers.ExpectInOrder(20);
}

// Input given one line at a time, each after the answer to the one before
// (a script that waits for each answer): every answer comes while the input
// is still open, and every lookup runs on the first worker.
TEST(RunBatchTest, OneLineAtATimeIsAnsweredAtOnceOnOneThread) {
  std::mutex mutex;
  std::condition_variable answered;
  std::size_t answeredCount = 0;
  std::size_t given = 0;
  std::vector<std::thread::id> threads;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    std::unique_lock lock(mutex);
    // Waits for the answer to the previous line first.
    answered.wait(lock, [&] { return answeredCount == given; });
    if (given == 20) return std::nullopt;
    return std::to_string(given++);
  };
  calls.lookUp = [&](const Text& line, std::stop_token) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    return Answered(line);
  };
  calls.answer = [&](Text, LookupResult) {
    std::lock_guard lock(mutex);
    ++answeredCount;
    answered.notify_all();
  };
  RunBatch(Settings(8, 16), calls);
  ASSERT_EQ(threads.size(), 20u);
  for (const std::thread::id id : threads) EXPECT_EQ(id, threads.front());
}

// A batch still gets all its workers: after the first line, `jobs` lines
// run at once. Each waits (up to a minute, so that a failure ends the test
// rather than hanging it) until all of them are running.
TEST(RunBatchTest, RunsJobsLookupsAtOnce) {
  constexpr int kJobs = 6;
  std::mutex mutex;
  std::condition_variable started;
  int running = 0;
  bool allRan = true;
  Lines lines(kJobs + 1);
  Answers answers;
  BatchCalls calls;
  calls.next = [&] { return lines(); };
  calls.lookUp = [&](const Text& line, std::stop_token) {
    if (line == "0") return Answered(line);
    std::unique_lock lock(mutex);
    ++running;
    started.notify_all();
    if (!started.wait_for(lock, 1min, [&] { return running == kJobs; })) {
      allRan = false;
    }
    return Answered(line);
  };
  calls.answer = [&](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  RunBatch(Settings(kJobs, 2 * kJobs), calls);
  EXPECT_TRUE(allRan);
}

// Lines that are known already are answered without a lookup, in their
// place among the others.
TEST(RunBatchTest, KnownLinesAreNotAsked) {
  Lines lines(100);
  FakeStore store;
  Answers answers;
  BatchCalls calls = CallsFor(lines, store, answers);
  calls.known = [](const Text& line) -> std::optional<LookupResult> {
    if (std::stoi(line) % 2 != 0) return std::nullopt;
    LookupResult known = Answered(line);
    known.fromLedger = true;
    return known;
  };
  const BatchSummary summary = RunBatch(Settings(4, 16), calls);
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  answers.ExpectInOrder(100);
  for (const auto& [line, result] : answers.got) {
    const bool even = std::stoi(line) % 2 == 0;
    EXPECT_EQ(result.fromLedger, even) << line;
    EXPECT_EQ(result.fields.model, "model " + line);
    EXPECT_EQ(store.asked_.count(line), even ? 0u : 1u) << line;
  }
}

// A line that comes again is asked once: while the first is being asked,
// the later ones wait for its answer; once it is answered, they find it
// where `known` looks (a ledger, for the program).
TEST(RunBatchTest, EachLineIsAskedOnce) {
  const std::vector<Text> input = {"a", "b", "a", "c", "a", "b", "d", "c",
                                   "a", "e", "a", "b"};
  std::size_t at = 0;
  std::mutex mutex;
  std::map<Text, int> asked;
  std::map<Text, LookupResult> recorded;
  Answers answers;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    if (at == input.size()) return std::nullopt;
    // Later lines come while the first ones are still being asked, and
    // after they were answered.
    if (at == 6) std::this_thread::sleep_for(50ms);
    return input[at++];
  };
  calls.lookUp = [&](const Text& line, std::stop_token) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mutex);
    ++asked[line];
    LookupResult result = Answered(line);
    result.fields.date = std::to_string(asked.size());
    recorded[line] = result;
    return result;
  };
  calls.known = [&](const Text& line) -> std::optional<LookupResult> {
    std::lock_guard lock(mutex);
    const auto found = recorded.find(line);
    if (found == recorded.end()) return std::nullopt;
    return found->second;
  };
  calls.answer = [&](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  BatchSettings settings = Settings(4, 16);
  settings.askEachLineOnce = true;
  RunBatch(settings, calls);
  ASSERT_EQ(answers.got.size(), input.size());
  std::map<Text, Text> dateOf;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto& [line, result] = answers.got[i];
    EXPECT_EQ(line, input[i]);
    // Every line of one text has the one answer its text got.
    const auto [first, inserted] = dateOf.emplace(line, result.fields.date);
    EXPECT_EQ(result.fields.date, first->second) << i;
  }
  for (const auto& [line, count] : asked) EXPECT_EQ(count, 1) << line;
  EXPECT_EQ(asked.size(), 5u);
}

// Giving up, a line that comes again gets what its first got: the failure
// of its lookup (from `known`, once the first was answered), or
// "unreachable" when it was never asked; each of those counts as a line
// not asked.
TEST(RunBatchTest, GivingUpAnswersTheRepeatsToo) {
  std::vector<Text> input;
  for (int n = 0; n < 40; ++n) input.push_back(std::to_string(n % 10));
  std::size_t at = 0;
  FakeStore store;
  store.DownFrom("0", std::nullopt);
  std::mutex mutex;
  std::map<Text, LookupResult> recorded;
  Answers answers;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    if (at == input.size()) return std::nullopt;
    return input[at++];
  };
  calls.lookUp = [&](const Text& line, std::stop_token stop) {
    LookupResult result = store.LookUp(line, stop);
    std::lock_guard lock(mutex);
    recorded[line] = result;
    return result;
  };
  calls.known = [&](const Text& line) -> std::optional<LookupResult> {
    std::lock_guard lock(mutex);
    const auto found = recorded.find(line);
    if (found == recorded.end()) return std::nullopt;
    return found->second;
  };
  calls.answer = [&answers](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  OutagePolicy policy = QuickOutage(3);
  policy.waitForStore = 0ms;
  BatchSettings settings = Settings(1, 64, policy);
  settings.askEachLineOnce = true;
  const BatchSummary summary = RunBatch(settings, calls);
  EXPECT_EQ(summary.end, BatchEnd::kGaveUp);
  ASSERT_EQ(answers.got.size(), input.size());
  std::size_t unreachable = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto& [line, result] = answers.got[i];
    const bool asked = store.asked_.count(line) > 0;
    EXPECT_EQ(result.error, asked ? "connect" : "unreachable") << i;
    if (!asked) ++unreachable;
  }
  EXPECT_EQ(store.asked_.size(), 3u);
  EXPECT_EQ(summary.notAsked, unreachable);
}

// A lookup without a reply among replies is no outage: the line is
// answered with its failure, in its place, and not asked again.
TEST(RunBatchTest, ALoneFailureIsAnsweredAsIs) {
  Lines lines(30);
  Answers answers;
  BatchCalls calls;
  std::atomic<int> asksOf7{0};
  calls.next = [&] { return lines(); };
  calls.lookUp = [&](const Text& line, std::stop_token) {
    if (line == "7") {
      ++asksOf7;
      return NoReply();
    }
    return Answered(line);
  };
  calls.answer = [&](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  const BatchSummary summary =
      RunBatch(Settings(4, 32, QuickOutage(4)), calls);
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  answers.ExpectInOrder(30);
  EXPECT_EQ(answers.got[7].second.error, "connect");
  EXPECT_EQ(answers.got[8].second.status, LookupStatus::kAnswered);
  EXPECT_EQ(asksOf7.load(), 1);
}

// The last lines fail with no reply and nothing else is left to ask: they
// are answered with their failures, the batch does not wait for more.
TEST(RunBatchTest, FailuresAtTheEndAreAnswered) {
  Lines lines(5);
  FakeStore store;
  store.DownFrom("3", std::nullopt);
  Answers answers;
  const BatchSummary summary = RunBatch(
      Settings(1, 8, QuickOutage(3)),
      CallsFor(lines, store, answers));
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  answers.ExpectInOrder(5);
  EXPECT_EQ(answers.got[2].second.status, LookupStatus::kAnswered);
  EXPECT_EQ(answers.got[3].second.error, "connect");
  EXPECT_EQ(answers.got[4].second.error, "connect");
}

// The store goes down in the middle of a batch and comes back: every line
// is answered from the store, once, in input order; while it is down, one
// probe at a time, each after a longer pause; a line that got a reply is
// never asked again. The read-ahead is as small as it may be, so that the
// lines to ask again wait behind answered lines held back for input order.
TEST(RunBatchTest, RidesOutAnOutage) {
  for (const int jobs : {1, 4, 8}) {
    SCOPED_TRACE(jobs);
    const int threshold = std::max(jobs, 3);
    Lines lines(120);
    FakeStore store;
    store.downDelay = 5ms;
    // Down from line 40 for the lookups that begin the outage and those
    // then in flight (fewer than 2 * jobs), and at least four probes.
    store.DownFrom("40", 2 * jobs + 3);
    Answers answers;
    const BatchSummary summary =
        RunBatch(Settings(jobs, static_cast<std::size_t>(jobs),
                          QuickOutage(threshold)),
                 CallsFor(lines, store, answers));
    EXPECT_EQ(summary.end, BatchEnd::kCompleted);
    answers.ExpectInOrder(120);
    for (const auto& [line, result] : answers.got) {
      EXPECT_EQ(result.status, LookupStatus::kAnswered) << line;
      EXPECT_EQ(store.replied_[line], 1) << line;
    }
    // The last down lookups are probes, alone and spaced by the pauses.
    const auto& asks = store.downAsks_;
    ASSERT_GE(asks.size(), 4u);
    const std::size_t n = asks.size();
    EXPECT_GE(asks[n - 3] - asks[n - 4], 10ms);
    EXPECT_GE(asks[n - 2] - asks[n - 3], 20ms);
    EXPECT_GE(asks[n - 1] - asks[n - 2], 40ms);
  }
}

// The store goes down while slow lookups are in flight: their replies come
// after the first lookups without one, but prove nothing of the store
// since, and the lines that failed are asked again, not answered failed.
TEST(RunBatchTest, RepliesToEarlierLookupsDoNotEndTheDoubt) {
  Lines lines(80);
  FakeStore store;
  store.upDelay = 30ms;
  store.downDelay = 1ms;
  store.DownFrom("20", 2 * 8 + 3);
  Answers answers;
  const BatchSummary summary =
      RunBatch(Settings(8, 64, QuickOutage(8)), CallsFor(lines, store, answers));
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  answers.ExpectInOrder(80);
  for (const auto& [line, result] : answers.got) {
    EXPECT_EQ(result.status, LookupStatus::kAnswered) << line;
  }
}

// During an outage no more than one lookup runs, once those in flight when
// it began have ended.
TEST(RunBatchTest, OneProbeAtATime) {
  Lines lines(60);
  FakeStore store;
  store.downDelay = 20ms;
  store.DownFrom("10", 30);
  Answers answers;
  std::mutex mutex;
  int inFlight = 0;
  // The down lookups made before the outage had nothing else in flight.
  std::optional<std::size_t> quietFrom;
  BatchCalls calls = CallsFor(lines, store, answers);
  auto lookUp = calls.lookUp;
  calls.lookUp = [&](const Text& line, std::stop_token stop) {
    {
      std::lock_guard lock(mutex);
      ++inFlight;
    }
    LookupResult result = lookUp(line, stop);
    std::lock_guard lock(mutex);
    --inFlight;
    return result;
  };
  calls.tick = [&](const OutageView& view) {
    std::lock_guard lock(mutex);
    if (!quietFrom && view.active && inFlight == 0) {
      quietFrom = store.DownAsks();
    }
  };
  const BatchSummary summary = RunBatch(
      Settings(8, 64, QuickOutage(8), 1ms),
      calls);
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  answers.ExpectInOrder(60);
  ASSERT_TRUE(quietFrom.has_value());
  ASSERT_LT(*quietFrom, store.inFlightAtDownAsk_.size());
  for (std::size_t i = *quietFrom; i < store.inFlightAtDownAsk_.size(); ++i) {
    EXPECT_EQ(store.inFlightAtDownAsk_[i], 1) << i;
  }
}

// Down for good: once the outage has lasted the wait, the lookup in flight
// is stopped and the batch ends. Lines asked keep their failure; the rest,
// never asked, fail as unreachable; none was asked twice but the probes.
TEST(RunBatchTest, GivesUpWhenTheOutageOutlastsTheWait) {
  Lines lines(200);
  FakeStore store;
  store.DownFrom("0", std::nullopt);
  store.downDelay = 2ms;
  Answers answers;
  OutagePolicy policy = QuickOutage(4);
  policy.pauses = {5ms};
  policy.waitForStore = 150ms;
  const auto start = Clock::now();
  const BatchSummary summary =
      RunBatch(Settings(4, 32, policy),
               CallsFor(lines, store, answers));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_EQ(summary.end, BatchEnd::kGaveUp);
  EXPECT_GE(summary.unreachableFor, 150ms);
  answers.ExpectInOrder(200);
  std::size_t unreachable = 0;
  for (const auto& [line, result] : answers.got) {
    EXPECT_EQ(result.status, LookupStatus::kFailed);
    if (result.error == "unreachable") {
      ++unreachable;
      EXPECT_EQ(store.asked_.count(line), 0u) << line;
    } else {
      EXPECT_EQ(result.error, "connect");
      EXPECT_GT(store.asked_.count(line), 0u) << line;
    }
  }
  EXPECT_EQ(unreachable, summary.notAsked);
  EXPECT_GT(unreachable, 150u);
}

// A probe that hangs is stopped when the wait is over.
TEST(RunBatchTest, GivingUpStopsTheLookupInFlight) {
  Lines lines(10);
  FakeStore store;
  store.DownFrom("3", std::nullopt);
  Answers answers;
  OutagePolicy policy = QuickOutage(3);
  policy.waitForStore = 300ms;
  BatchCalls calls = CallsFor(lines, store, answers);
  auto lookUp = calls.lookUp;
  std::atomic<int> lookups{0};
  // The first three lookups of the outage fail at once; the probe hangs.
  calls.lookUp = [&](const Text& line, std::stop_token stop) {
    if (std::stoi(line) >= 3 && ++lookups > 3) store.hangWhenDown = true;
    return lookUp(line, stop);
  };
  const BatchSummary summary =
      RunBatch(Settings(1, 8, policy), calls);
  EXPECT_EQ(summary.end, BatchEnd::kGaveUp);
  EXPECT_TRUE(store.stopped_);
  answers.ExpectInOrder(10);
  EXPECT_EQ(answers.got[3].second.error, "connect");
  EXPECT_EQ(answers.got[6].second.error, "unreachable");
}

// With no wait at all, the batch gives up as soon as the outage is seen.
TEST(RunBatchTest, NoWaitGivesUpAtOnce) {
  Lines lines(100);
  FakeStore store;
  store.DownFrom("0", std::nullopt);
  Answers answers;
  OutagePolicy policy = QuickOutage(3);
  policy.waitForStore = 0ms;
  const BatchSummary summary =
      RunBatch(Settings(1, 8, policy),
               CallsFor(lines, store, answers));
  EXPECT_EQ(summary.end, BatchEnd::kGaveUp);
  answers.ExpectInOrder(100);
  EXPECT_EQ(store.asked_.size(), 3u);
  EXPECT_EQ(summary.notAsked, 97u);
}

// The batch gives up while the reader waits for `known` to judge a line:
// that line stays where it is until `known` returns (it is neither answered
// nor taken from the queue meanwhile), and then gets the answer `known`
// gave or, with none, "unreachable". Every line is answered once, in order.
// (The line was answered and freed under the reader, which then read it:
// a use after free, and lines lost.)
TEST(RunBatchTest, GivingUpWhileALineIsJudgedKeepsIt) {
  const struct {
    const char* what;
    bool knownAnswers;  // whether `known` has an answer for the slow line
  } cases[] = {
      {"known has nothing", false},
      {"known has an answer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines(12);
    Answers answers;
    std::mutex mutex;
    std::condition_variable firstAnswered;
    bool answeredFirst = false;
    BatchCalls calls;
    calls.next = [&] { return lines(); };
    // Line 1 is judged slowly: its `known` returns only once line 0 has
    // failed, the batch has given up and line 0 has been answered.
    calls.known = [&](const Text& line) -> std::optional<LookupResult> {
      if (line != "1") return std::nullopt;
      {
        std::unique_lock lock(mutex);
        firstAnswered.wait_for(lock, 10s, [&] { return answeredFirst; });
      }
      std::this_thread::sleep_for(20ms);
      if (!c.knownAnswers) return std::nullopt;
      LookupResult known = Answered(line);
      known.fromLedger = true;
      return known;
    };
    calls.lookUp = [](const Text&, std::stop_token) { return NoReply(); };
    calls.answer = [&](Text line, LookupResult result) {
      answers(std::move(line), std::move(result));
      std::lock_guard lock(mutex);
      answeredFirst = true;
      firstAnswered.notify_all();
    };
    // One lookup without a reply is an outage, and there is no wait.
    OutagePolicy policy = QuickOutage(1);
    policy.waitForStore = 0ms;
    const BatchSummary summary =
        RunBatch(Settings(1, 8, policy, 10ms), calls);
    EXPECT_EQ(summary.end, BatchEnd::kGaveUp);
    answers.ExpectInOrder(12);
    if (answers.got.size() != 12) continue;
    EXPECT_EQ(answers.got[0].second.error, "connect");
    if (c.knownAnswers) {
      EXPECT_EQ(answers.got[1].second.status, LookupStatus::kAnswered);
      EXPECT_TRUE(answers.got[1].second.fromLedger);
    } else {
      EXPECT_EQ(answers.got[1].second.error, "unreachable");
    }
    for (std::size_t i = 2; i < 12; ++i) {
      EXPECT_EQ(answers.got[i].second.error, "unreachable") << i;
    }
    EXPECT_EQ(summary.notAsked, c.knownAnswers ? 10u : 11u);
  }
}

TEST(BatchLineTest, SpacesAndTabsAroundAreTakenOff) {
  const struct {
    const char* line;
    Text asked;
  } cases[] = {
      {"860000000000017", "860000000000017"},
      {" 860000000000017 ", "860000000000017"},
      {"\t860000000000017\t", "860000000000017"},
      {" \t 86 00\t17 \t ", "86 00\t17"},  // inside, as it is
      {"", ""},
      {" ", ""},
      {"\t \t", ""},
      {"\xD0\xA1\xC3\xD7 ", "\xD0\xA1\xC3\xD7"},  // 小米 in code page 936
      {"\xA1\xA1" "1", "\xA1\xA1" "1"},  // a full-width space is no space here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BatchLine(c.line), c.asked) << c.line;
  }
}

// Each line is asked without the spaces and tabs around it; a blank one is
// not asked, nor given to `known` (a ledger), and is answered in its place
// as blank. Lines of the same text once trimmed are one line to ask.
TEST(RunBatchTest, BlankLinesKeepTheirPlaceUnasked) {
  const struct {
    Text line;
    Text answered;  // the line `answer` gets
    bool blank;
  } cases[] = {
      {"860000000000017", "860000000000017", false},
      {" 860000000000025", "860000000000025", false},
      {"860000000000033 ", "860000000000033", false},
      {"\t860000000000041\t", "860000000000041", false},
      {"", "", true},
      {" ", "", true},
      {"\t", "", true},
      {" \t \t ", "", true},
      {" 860000000000017\t", "860000000000017", false},  // as the first
      {"", "", true},
  };
  for (const bool withKnown : {false, true}) {
    SCOPED_TRACE(withKnown ? "with known" : "without known");
    std::size_t at = 0;
    std::mutex mutex;
    std::vector<Text> asked, judged;
    std::map<Text, LookupResult> recorded;  // a ledger
    Answers answers;
    BatchCalls calls;
    calls.next = [&]() -> std::optional<Text> {
      if (at == std::size(cases)) return std::nullopt;
      return cases[at++].line;
    };
    if (withKnown) {
      calls.known = [&](const Text& line) -> std::optional<LookupResult> {
        std::lock_guard lock(mutex);
        judged.push_back(line);
        const auto found = recorded.find(line);
        if (found == recorded.end()) return std::nullopt;
        return found->second;
      };
    }
    calls.lookUp = [&](const Text& line, std::stop_token) {
      std::lock_guard lock(mutex);
      asked.push_back(line);
      return recorded[line] = Answered(line);
    };
    calls.answer = [&answers](Text line, LookupResult result) {
      answers(std::move(line), std::move(result));
    };
    BatchSettings settings = Settings(4, 8);
    settings.askEachLineOnce = withKnown;
    const BatchSummary summary = RunBatch(settings, calls);
    EXPECT_EQ(summary.end, BatchEnd::kCompleted);
    ASSERT_EQ(answers.got.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const auto& [line, result] = answers.got[i];
      EXPECT_EQ(line, cases[i].answered);
      if (cases[i].blank) {
        EXPECT_EQ(result.status, LookupStatus::kBlank);
        EXPECT_EQ(result.error, "");
      } else {
        EXPECT_EQ(result.status, LookupStatus::kAnswered);
        EXPECT_EQ(result.fields.model, "model " + cases[i].answered);
      }
    }
    for (const Text& line : asked) EXPECT_FALSE(line.empty());
    for (const Text& line : judged) EXPECT_FALSE(line.empty());
    // 860000000000017 twice: asked once with a ledger, twice without.
    EXPECT_EQ(asked.size(), withKnown ? 4u : 5u);
    EXPECT_GE(judged.size(), withKnown ? 4u : 0u);
  }
}

// A batch of blank lines alone asks nothing and answers each of them.
TEST(RunBatchTest, OnlyBlankLines) {
  std::vector<Text> input = {"", " ", "\t", ""};
  std::size_t at = 0;
  std::atomic<int> asked{0};
  Answers answers;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    if (at == input.size()) return std::nullopt;
    return input[at++];
  };
  calls.known = [&](const Text&) -> std::optional<LookupResult> {
    ++asked;
    return std::nullopt;
  };
  calls.lookUp = [&](const Text&, std::stop_token) {
    ++asked;
    return NoReply();
  };
  calls.answer = [&answers](Text line, LookupResult result) {
    answers(std::move(line), std::move(result));
  };
  const BatchSummary summary = RunBatch(Settings(2, 8), calls);
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  EXPECT_EQ(asked.load(), 0);
  ASSERT_EQ(answers.got.size(), input.size());
  for (const auto& [line, result] : answers.got) {
    EXPECT_EQ(line, "");
    EXPECT_EQ(result.status, LookupStatus::kBlank);
  }
}

// An interruption ends the batch at once, with a lookup and the reading of
// the input both blocked: the lookup is told to stop.
TEST(RunBatchTest, InterruptionReturnsAtOnce) {
  auto store = std::make_shared<FakeStore>();
  store->DownFrom("0", std::nullopt);
  store->hangWhenDown = true;
  auto answered = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> interrupt{false};
  BatchCalls calls;
  // Reads one line, then blocks for good (like a terminal nobody types at):
  // the batch leaves this thread behind, and with it what it holds.
  auto given = std::make_shared<std::atomic<int>>(0);
  calls.next = [given]() -> std::optional<Text> {
    if ((*given)++ == 0) return Text("0");
    std::this_thread::sleep_for(1h);
    return std::nullopt;
  };
  calls.lookUp = [store](const Text& line, std::stop_token stop) {
    return store->LookUp(line, stop);
  };
  calls.answer = [answered](Text, LookupResult) { ++*answered; };
  calls.interrupted = [&] { return interrupt.load(); };
  std::thread interrupter([&] {
    std::this_thread::sleep_for(50ms);
    interrupt = true;
  });
  const auto start = Clock::now();
  const BatchSummary summary =
      RunBatch(Settings(2, 8, QuickOutage(3), 10ms), calls);
  interrupter.join();
  EXPECT_EQ(summary.end, BatchEnd::kInterrupted);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(answered->load(), 0);
  // The hung lookup got its stop.
  for (int i = 0; i < 100 && !store->stopped_; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(store->stopped_);
}

// The answers ready when a batch is interrupted or stopped still go out, in
// input order, up to the first line without one. The caller is slow to take
// the first answer: by the time it has, the second is ready and the third
// is being asked (one worker, so the second was done before it).
TEST(RunBatchTest, AnswersReadyAtTheEndStillGoOut) {
  for (const bool interrupt : {true, false}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "stopped");
    // Shared with the threads an interruption leaves behind.
    struct State {
      std::atomic<bool> thirdAsked{false};
      std::atomic<int> read{0};
      std::mutex mutex;
      std::vector<Text> got;
    };
    auto state = std::make_shared<State>();
    BatchCalls calls;
    calls.next = [state]() -> std::optional<Text> {
      const int line = state->read++;
      if (line >= 3) return std::nullopt;
      return std::to_string(line);
    };
    calls.lookUp = [state](const Text& line, std::stop_token stop) {
      if (line != "2") return Answered(line);
      state->thirdAsked = true;
      for (int i = 0; i < 60000 && !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(1ms);
      }
      return NoReply();
    };
    calls.answer = [state](Text line, LookupResult) {
      for (int i = 0; i < 60000 && line == "0" && !state->thirdAsked; ++i) {
        std::this_thread::sleep_for(1ms);
      }
      std::lock_guard lock(state->mutex);
      state->got.push_back(std::move(line));
    };
    auto ends = [state] { return state->thirdAsked.load(); };
    if (interrupt) {
      calls.interrupted = ends;
    } else {
      calls.stopped = ends;
    }
    const BatchSummary summary =
        RunBatch(Settings(1, 8, QuickOutage(3), 10ms), calls);
    EXPECT_EQ(summary.end,
              interrupt ? BatchEnd::kInterrupted : BatchEnd::kStopped);
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->got, (std::vector<Text>{"0", "1"}));
  }
}

// A stop ends the batch cleanly: the lookups in flight are told to stop and
// waited for, and nothing more is answered.
TEST(RunBatchTest, AStopEndsTheBatchAndWaitsForItsThreads) {
  Lines lines(1000);
  FakeStore store;
  store.DownFrom("5", std::nullopt);
  store.hangWhenDown = true;
  Answers answers;
  BatchCalls calls = CallsFor(lines, store, answers);
  std::atomic<bool> stop{false};
  calls.stopped = [&] { return stop.load(); };
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop = true;
  });
  const BatchSummary summary =
      RunBatch(Settings(4, 16, QuickOutage(4), 10ms), calls);
  stopper.join();
  EXPECT_EQ(summary.end, BatchEnd::kStopped);
  // The lookups that hung were stopped, and returned before RunBatch did.
  EXPECT_TRUE(store.stopped_);
  // What was answered came in order, and none of it after the store hung.
  EXPECT_LE(answers.got.size(), 5u);
  answers.ExpectInOrder(answers.got.size());
}

}  // namespace
}  // namespace orlecta
