#include "serve/page_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/answer_writer.h"

namespace orlecta {
namespace {

using namespace std::chrono_literals;

LookupResult Answer(const Text& imei) {
  LookupResult result;
  if (imei == "no-markers") {
    result.status = LookupStatus::kNoRecord;
  } else {
    result.status = LookupStatus::kAnswered;
    result.utf8Fields = {"Mi " + imei, "2023-05-06"};
  }
  result.httpStatus = 200;
  return result;
}

// Waits (up to a minute) until the run has ended.
PageProgress Ended(const PageRun& run) {
  for (int i = 0; i < 6000; ++i) {
    PageProgress progress = run.Progress(0);
    if (progress.state != PageRunState::kRunning) return progress;
    std::this_thread::sleep_for(10ms);
  }
  return run.Progress(0);
}

BatchSettings Quick() {
  BatchSettings settings;
  settings.jobs = 4;
  settings.tick = 10ms;
  settings.inputNeverWaits = true;
  return settings;
}

// The page's list gives what --format csv gives for the same lines: each
// line without the spaces and tabs around it, a blank one answered in its
// place as blank and not asked, CR LF taken as a line end, a byte order
// mark at the start left out, Chinese kept.
TEST(PageRunTest, AnswersAsTheCommandLineWrites) {
  std::mutex mutex;
  std::vector<Text> asked;
  PageRun run(Quick(),
              [&](BatchCalls& calls) {
                calls.lookUp = [&](const Text& imei, std::stop_token) {
                  std::lock_guard lock(mutex);
                  asked.push_back(imei);
                  return Answer(imei);
                };
              },
              /*ledgerFields=*/false);
  std::size_t lines = 0;
  ASSERT_EQ(run.Start("\xEF\xBB\xBF" "490154203237518\r\n\n   \n"
                      " \tno-markers\t \r\n\t\n小米\n",
                      &lines),
            PageRun::StartResult::kStarted);
  EXPECT_EQ(lines, 6u);
  const PageProgress progress = Ended(run);
  EXPECT_EQ(progress.state, PageRunState::kDone);
  EXPECT_EQ(progress.total, 6u);
  EXPECT_EQ(progress.answered, 6u);
  EXPECT_EQ(progress.answeredCount, 2u);
  EXPECT_EQ(progress.noRecord, 1u);
  EXPECT_EQ(progress.failed, 0u);
  EXPECT_EQ(progress.blank, 3u);
  const std::string rows =
      "490154203237518,answered,Mi 490154203237518,2023-05-06,true,\n"
      ",blank,,,false,\n"
      ",blank,,,false,\n"
      "no-markers,no-record,,,false,\n"
      ",blank,,,false,\n"
      // The store was asked in code page 936: 小米 is \xD0\xA1\xC3\xD7.
      "小米,answered,Mi \xD0\xA1\xC3\xD7,2023-05-06,false,\n";
  EXPECT_EQ(progress.csv, rows);
  EXPECT_EQ(run.Csv(), kCsvHeader + rows);
  // From a record on: the rest.
  EXPECT_EQ(run.Progress(5).csv, "小米,answered,Mi \xD0\xA1\xC3\xD7,2023-05-06,false,\n");
  EXPECT_EQ(run.Progress(6).csv, "");
  std::lock_guard lock(mutex);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<Text>{"490154203237518", "no-markers",
                                      "\xD0\xA1\xC3\xD7"}));
}

// One run at a time; a stop ends it, what was answered staying.
TEST(PageRunTest, OneRunAtATimeAndStop) {
  std::mutex mutex;
  std::condition_variable released;
  PageRun run(Quick(),
              [&](BatchCalls& calls) {
                calls.lookUp = [&](const Text& imei, std::stop_token stop) {
                  if (imei != "1") {
                    // Waits for its stop.
                    std::unique_lock lock(mutex);
                    std::condition_variable_any waiting;
                    waiting.wait(lock, stop, [] { return false; });
                  }
                  return Answer(imei);
                };
              },
              /*ledgerFields=*/true);
  ASSERT_EQ(run.Start("1\n2\n3\n"), PageRun::StartResult::kStarted);
  EXPECT_EQ(run.Start("4\n"), PageRun::StartResult::kBusy);
  for (int i = 0; i < 500 && run.Progress(0).answered == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  run.Stop();
  const PageProgress progress = Ended(run);
  EXPECT_EQ(progress.state, PageRunState::kStopped);
  EXPECT_EQ(progress.answered, 1u);
  EXPECT_EQ(run.Csv(), std::string(kCsvLedgerHeader) +
                           "1,answered,Mi 1,2023-05-06,false,,store,\n");
  // The CSV a piece at a time is the CSV; a piece of it once a new run has
  // begun is none.
  const PageRun::CsvView view = run.CsvNow();
  std::string pieces;
  while (pieces.size() < view.size) {
    const std::optional<std::string> piece =
        run.CsvPiece(view.run, pieces.size(), 7);
    ASSERT_TRUE(piece && !piece->empty() && piece->size() <= 7);
    pieces += *piece;
  }
  EXPECT_EQ(pieces, run.Csv());
  EXPECT_EQ(run.CsvPiece(view.run, view.size, 7), "");
  // A new run may start once it has ended.
  EXPECT_EQ(run.Start("1\n"), PageRun::StartResult::kStarted);
  EXPECT_EQ(run.CsvPiece(view.run, 0, 7), std::nullopt);
  EXPECT_EQ(Ended(run).state, PageRunState::kDone);
}

// Lookups that answer every line with `model`.
PageRun::Fill EveryLineAnswered(std::string model) {
  return [model](BatchCalls& calls) {
    calls.lookUp = [model](const Text&, std::stop_token) {
      LookupResult result;
      result.status = LookupStatus::kAnswered;
      result.utf8Fields = {model, "2023-05-06"};
      result.httpStatus = 200;
      return result;
    };
  };
}

// A long run's records come a piece at a time, whole records each, no
// piece over kProgressPiece bytes; joined, they are the CSV, a record for
// each line of the list in its order, the blank ones included (a list long
// enough to be held in several pieces itself).
TEST(PageRunTest, ALongRunInPieces) {
  PageRun run(Quick(), EveryLineAnswered(std::string(50, 'M')),
              /*ledgerFields=*/false);
  constexpr std::size_t kImeis = 20000;
  std::string list;
  // What each record begins with.
  std::vector<std::string> starts;
  for (std::size_t i = 0; i < kImeis; ++i) {
    const std::string imei = "86" + std::to_string(1000000000000 + i);
    list += imei + (i % 3 ? "\n" : "\r\n\n");
    starts.push_back(imei + ",");
    if (i % 3 == 0) starts.push_back(",blank,");
  }
  const std::size_t lines = starts.size();
  ASSERT_GT(list.size(), 4 * 64 * 1024u);
  ASSERT_EQ(run.Start(list), PageRun::StartResult::kStarted);
  ASSERT_EQ(Ended(run).state, PageRunState::kDone);
  std::string joined;
  std::size_t rows = 0;
  int pieces = 0;
  while (rows < lines) {
    const std::string csv = run.Progress(rows).csv;
    ASSERT_FALSE(csv.empty());
    EXPECT_LE(csv.size(), kProgressPiece);
    EXPECT_EQ(csv.back(), '\n');
    rows += static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    joined += csv;
    ++pieces;
  }
  EXPECT_EQ(rows, lines);
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(kCsvHeader + joined, run.Csv());
  std::size_t line = 0;
  for (std::size_t at = 0; at < joined.size(); at = joined.find('\n', at) + 1) {
    ASSERT_LT(line, lines);
    ASSERT_EQ(joined.substr(at, starts[line].size()), starts[line]) << line;
    ++line;
  }
  EXPECT_EQ(line, lines);
}

TEST(PageRunTest, ARecordLongerThanAPiece) {
  const std::string model(kProgressPiece + 10, 'M');
  PageRun run(Quick(), EveryLineAnswered(model), /*ledgerFields=*/false);
  ASSERT_EQ(run.Start("1\n2\n"), PageRun::StartResult::kStarted);
  ASSERT_EQ(Ended(run).state, PageRunState::kDone);
  EXPECT_EQ(run.Progress(0).csv, "1,answered," + model + ",2023-05-06,false,\n");
  EXPECT_EQ(run.Progress(1).csv, "2,answered," + model + ",2023-05-06,false,\n");
}

TEST(PageRunTest, ListsTooLarge) {
  PageRun run(Quick(), [](BatchCalls&) {}, false);
  std::string lines;
  for (std::size_t i = 0; i <= kMaxPageLines; ++i) lines += "1\n";
  EXPECT_EQ(run.Start(lines), PageRun::StartResult::kTooLarge);
  EXPECT_EQ(run.Start(std::string(kMaxPageListBytes + 1, '1')),
            PageRun::StartResult::kTooLarge);
  // Blank lines are lines: they are answered, each with a record.
  EXPECT_EQ(run.Start(std::string(kMaxPageLines + 1, '\n')),
            PageRun::StartResult::kTooLarge);
  EXPECT_EQ(run.Start("1\n" + std::string(kMaxPageLines, '\n')),
            PageRun::StartResult::kTooLarge);
  EXPECT_EQ(run.Progress(0).state, PageRunState::kIdle);
}

}  // namespace
}  // namespace orlecta
