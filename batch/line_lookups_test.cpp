#include "batch/line_lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orlecta {
namespace {

using namespace std::chrono_literals;

LookupResult WithStatus(LookupStatus status, bool fromLedger = false) {
  LookupResult result;
  result.status = status;
  result.fromLedger = fromLedger;
  if (status == LookupStatus::kFailed) result.error = "connect";
  return result;
}

// A ledger in memory: the answers it knows, the lines it records (refused
// for the lines in `refused`, with the line "disk full").
class FakeLedger : public AnswerLedger {
 public:
  std::optional<LookupResult> Known(const Text& imei) const override {
    std::lock_guard lock(mutex);
    const auto found = known.find(imei);
    if (found == known.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> Record(const Text& imei,
                                    LookupResult&) override {
    std::lock_guard lock(mutex);
    if (refused.count(imei) != 0) return "disk full";
    recorded.push_back(imei);
    return std::nullopt;
  }

  mutable std::mutex mutex;
  std::map<Text, LookupResult> known;
  std::map<Text, bool> refused;
  std::vector<Text> recorded;
};

// The store: each line is answered as its name says ("answered...",
// "no-record...", "failed...", "cancelled..."), and each line asked is
// noted.
struct FakeStore {
  LookupResult operator()(const Text& imei, std::stop_token) {
    std::lock_guard lock(mutex);
    asked.push_back(imei);
    if (imei.starts_with("no-record")) {
      return WithStatus(LookupStatus::kNoRecord);
    }
    if (imei.starts_with("failed")) return WithStatus(LookupStatus::kFailed);
    if (imei.starts_with("cancelled")) {
      LookupResult result = WithStatus(LookupStatus::kFailed);
      result.failure = WebFailure::kCancelled;
      result.error = kCancelledError;
      return result;
    }
    return WithStatus(LookupStatus::kAnswered);
  }
  std::mutex mutex;
  std::vector<Text> asked;
};

// One line looked up by a session that reads one line at a time, with or
// without a ledger: where its answer came from, whether it was recorded
// and shown, and how it counted.
struct LookCase {
  const char* name;
  Text line;
  bool withLedger;
  std::optional<LookupResult> known;  // what the ledger has for the line
  bool recordRefused;
  // Expected:
  bool asked;
  bool recorded;
  std::optional<LookupStatus> shown;  // nothing: hidden, the run failed
  AnswerCounts counts;
};

class LookTest : public testing::TestWithParam<LookCase> {};

TEST_P(LookTest, TakesTheRoadOfALine) {
  const LookCase& test = GetParam();
  FakeLedger ledger;
  if (test.known) ledger.known[test.line] = *test.known;
  if (test.recordRefused) ledger.refused[test.line] = true;
  FakeStore store;
  LineLookups lookups([&](const Text& imei,
                          std::stop_token stop) { return store(imei, stop); },
                      test.withLedger ? &ledger : nullptr);

  const std::optional<LookupResult> result = lookups.Look(test.line);

  EXPECT_EQ(store.asked.size(), test.asked ? 1u : 0u);
  EXPECT_EQ(ledger.recorded.size(), test.recorded ? 1u : 0u);
  ASSERT_EQ(result.has_value(), test.shown.has_value());
  if (result) {
    EXPECT_EQ(result->status, *test.shown);
  }
  EXPECT_EQ(lookups.Failed(), !test.shown.has_value());
  EXPECT_EQ(lookups.FailureMessage(), test.shown ? "" : "disk full");
  const AnswerCounts& counts = lookups.Counts();
  EXPECT_EQ(counts.answered, test.counts.answered);
  EXPECT_EQ(counts.answeredCount, test.counts.answeredCount);
  EXPECT_EQ(counts.noRecord, test.counts.noRecord);
  EXPECT_EQ(counts.failed, test.counts.failed);
  EXPECT_EQ(counts.fromLedger, test.counts.fromLedger);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LookTest,
    testing::Values(
        LookCase{"KnownIsNotAsked", "known", true,
                 WithStatus(LookupStatus::kAnswered, /*fromLedger=*/true),
                 false, false, false, LookupStatus::kAnswered,
                 {.answered = 1, .answeredCount = 1, .fromLedger = 1}},
        LookCase{"KnownNoRecord", "known", true,
                 WithStatus(LookupStatus::kNoRecord, /*fromLedger=*/true),
                 false, false, false, LookupStatus::kNoRecord,
                 {.answered = 1, .noRecord = 1, .fromLedger = 1}},
        LookCase{"UnknownIsAskedAndRecorded", "answered", true, std::nullopt,
                 false, true, true, LookupStatus::kAnswered,
                 {.answered = 1, .answeredCount = 1}},
        LookCase{"FailureIsRecordedToo", "failed", true, std::nullopt, false,
                 true, true, LookupStatus::kFailed,
                 {.answered = 1, .failed = 1}},
        LookCase{"NoRecordWithoutLedger", "no-record", false, std::nullopt,
                 false, true, false, LookupStatus::kNoRecord,
                 {.answered = 1, .noRecord = 1}},
        LookCase{"RecordRefusedHidesTheAnswer", "answered", true,
                 std::nullopt, true, true, false, std::nullopt, {}},
        LookCase{"CancelledIsNotRecorded", "cancelled", true, std::nullopt,
                 true, true, false, LookupStatus::kFailed,
                 {.answered = 1, .failed = 1}}),
    [](const testing::TestParamInfo<LookCase>& info) {
      return std::string(info.param.name);
    });

// Once a record failed, the run shows nothing more: not the next line's
// answer, not even one the ledger knows; the first failure's reason stays.
TEST(LineLookupsTest, AFailedRecordEndsTheRun) {
  FakeLedger ledger;
  ledger.refused["bad-1"] = true;
  ledger.refused["bad-2"] = true;
  ledger.known["known"] = WithStatus(LookupStatus::kAnswered, true);
  FakeStore store;
  LineLookups lookups(std::ref(store), &ledger);
  ASSERT_TRUE(lookups.Look("answered"));
  EXPECT_FALSE(lookups.Look("bad-1"));
  EXPECT_FALSE(lookups.Look("known"));
  EXPECT_FALSE(lookups.Look("answered-2"));
  EXPECT_TRUE(lookups.Failed());
  EXPECT_EQ(lookups.Counts().answered, 1u);
  EXPECT_EQ(ledger.recorded, (std::vector<Text>{"answered", "answered-2"}));
}

// A batch gives its answers in input order, and its lookups end in any
// order: an answer recorded before a later line's record failed is still
// shown; the one whose record failed is not, nor any after it, a known one
// included.
TEST(LineLookupsTest, AnswersBeforeAFailedRecordAreStillShown) {
  FakeLedger ledger;
  ledger.refused["bad"] = true;
  ledger.known["known"] = WithStatus(LookupStatus::kAnswered, true);
  FakeStore store;
  LineLookups lookups(std::ref(store), &ledger);
  BatchCalls calls;
  std::vector<Text> shown;
  lookups.Fill(calls, [&](Text imei, const LookupResult&) {
    shown.push_back(std::move(imei));
  });
  // The lines "answered-1", "known", "bad", "answered-2", "known": the
  // lookups end before the first answer is given.
  const LookupResult first = calls.lookUp("answered-1", {});
  const LookupResult bad = calls.lookUp("bad", {});
  const LookupResult after = calls.lookUp("answered-2", {});
  ASSERT_TRUE(lookups.Failed());
  calls.answer("answered-1", first);
  calls.answer("known", *calls.known("known"));
  calls.answer("bad", bad);
  calls.answer("answered-2", after);
  calls.answer("known", *calls.known("known"));
  EXPECT_EQ(shown, (std::vector<Text>{"answered-1", "known"}));
  EXPECT_EQ(lookups.Counts().answered, 2u);
  EXPECT_EQ(lookups.FailureMessage(), "disk full");
}

// `lines`, read as the batch takes them.
std::function<std::optional<Text>()> Numbered(std::vector<Text> lines) {
  return [lines, next = std::size_t{0}]() mutable -> std::optional<Text> {
    if (next == lines.size()) return std::nullopt;
    return lines[next++];
  };
}

// A batch takes the same road: the ledger's answer, else the store's,
// recorded; each answer shown in order and counted; blank lines counted
// as blank.
TEST(LineLookupsTest, ABatchTakesTheSameRoad) {
  FakeLedger ledger;
  ledger.known["known"] = WithStatus(LookupStatus::kAnswered, true);
  FakeStore store;
  LineLookups lookups(std::ref(store), &ledger);
  BatchCalls calls;
  std::vector<Text> shown;
  lookups.Fill(calls, [&](Text imei, const LookupResult&) {
    shown.push_back(std::move(imei));
  });
  calls.next = Numbered({"answered-1", "known", " ", "failed-1",
                         "no-record-1"});
  BatchSettings settings;
  settings.jobs = 2;
  settings.tick = 10ms;
  const BatchSummary summary = RunBatch(settings, std::move(calls));
  EXPECT_EQ(summary.end, BatchEnd::kCompleted);
  EXPECT_EQ(shown, (std::vector<Text>{"answered-1", "known", "", "failed-1",
                                      "no-record-1"}));
  const AnswerCounts& counts = lookups.Counts();
  EXPECT_EQ(counts.answered, 5u);
  EXPECT_EQ(counts.answeredCount, 2u);
  EXPECT_EQ(counts.blank, 1u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.noRecord, 1u);
  EXPECT_EQ(counts.fromLedger, 1u);
  std::lock_guard lock(store.mutex);
  std::sort(store.asked.begin(), store.asked.end());
  EXPECT_EQ(store.asked,
            (std::vector<Text>{"answered-1", "failed-1", "no-record-1"}));
  EXPECT_EQ(ledger.recorded.size(), 3u);
}

// In a batch, the first record that fails hides its answer and every
// later one; the batch, told by Failed(), stops.
TEST(LineLookupsTest, ABatchStopsAtAFailedRecord) {
  FakeLedger ledger;
  ledger.refused["bad"] = true;
  FakeStore store;
  // "bad" is asked once the answer before it is shown.
  std::mutex mutex;
  std::condition_variable firstShown;
  std::vector<Text> shown;
  LineLookups lookups(
      [&](const Text& imei, std::stop_token stop) {
        if (imei == "bad") {
          std::unique_lock lock(mutex);
          firstShown.wait(lock, [&] { return !shown.empty(); });
        }
        return store(imei, stop);
      },
      &ledger);
  BatchCalls calls;
  lookups.Fill(calls, [&](Text imei, const LookupResult&) {
    {
      std::lock_guard lock(mutex);
      shown.push_back(std::move(imei));
    }
    firstShown.notify_all();
  });
  std::vector<Text> lines = {"answered-1", "bad"};
  for (int i = 0; i < 50; ++i) lines.push_back("after-" + std::to_string(i));
  calls.next = Numbered(lines);
  calls.stopped = [&] { return lookups.Failed(); };
  BatchSettings settings;
  settings.jobs = 1;
  settings.readAhead = 2;
  settings.tick = 10ms;
  const BatchSummary summary = RunBatch(settings, std::move(calls));
  EXPECT_EQ(summary.end, BatchEnd::kStopped);
  std::lock_guard lock(mutex);
  EXPECT_EQ(shown, std::vector<Text>{"answered-1"});
  EXPECT_EQ(lookups.Counts().answered, 1u);
  EXPECT_EQ(lookups.FailureMessage(), "disk full");
}

}  // namespace
}  // namespace orlecta
