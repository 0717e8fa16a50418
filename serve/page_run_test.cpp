#include "serve/page_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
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

// The lookups of each run: `ask` for every line `ledger` (may be null)
// does not know.
PageRun::Lookups Asking(LineLookups::Ask ask, AnswerLedger* ledger = nullptr) {
  auto held = std::make_shared<std::unique_ptr<LineLookups>>();
  return [ask = std::move(ask), ledger, held]() -> LineLookups& {
    *held = std::make_unique<LineLookups>(ask, ledger);
    return **held;
  };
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
              Asking([&](const Text& imei, std::stop_token) {
                std::lock_guard lock(mutex);
                asked.push_back(imei);
                return Answer(imei);
              }),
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

// The fields of every row ExportRows() gives.
std::vector<std::vector<std::string>> Rows(const PageRun& run,
                                           bool failedOnly = false) {
  std::vector<std::vector<std::string>> rows;
  run.ExportRows(failedOnly, [&](std::span<const std::string_view> fields) {
    rows.emplace_back(fields.begin(), fields.end());
    return true;
  });
  return rows;
}

// Lookups that wait for their stop, but for the lines in `quick`.
PageRun::Lookups WaitingBut(std::mutex& mutex, std::vector<Text> quick) {
  return Asking([&mutex, quick](const Text& imei, std::stop_token stop) {
    if (std::find(quick.begin(), quick.end(), imei) == quick.end()) {
      std::unique_lock lock(mutex);
      std::condition_variable_any waiting;
      waiting.wait(lock, stop, [] { return false; });
    }
    return Answer(imei);
  });
}

// One run at a time; a stop ends it, what was answered staying, the lines
// not asked given to the export with their status, and to a retry.
TEST(PageRunTest, OneRunAtATimeAndStop) {
  std::mutex mutex;
  PageRun run(Quick(), WaitingBut(mutex, {"1"}), /*ledgerFields=*/true);
  ASSERT_EQ(run.Start("1\n2\n3\n"), PageRun::StartResult::kStarted);
  EXPECT_EQ(run.Start("4\n"), PageRun::StartResult::kBusy);
  EXPECT_EQ(run.Retry(), PageRun::StartResult::kBusy);
  for (int i = 0; i < 500 && run.Progress(0).answered == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  run.Stop();
  const PageProgress progress = Ended(run);
  EXPECT_EQ(progress.state, PageRunState::kStopped);
  EXPECT_EQ(progress.answered, 1u);
  EXPECT_EQ(run.Csv(), std::string(kCsvLedgerHeader) +
                           "1,answered,Mi 1,2023-05-06,false,,store,\n");
  using Fields = std::vector<std::string>;
  EXPECT_EQ(Rows(run),
            (std::vector<Fields>{
                {"1", "answered", "Mi 1", "2023-05-06", "false", "", "store", ""},
                {"2", "not-asked", "", "", "false", "", "", ""},
                {"3", "not-asked", "", "", "false", "", "", ""}}));
  EXPECT_EQ(Rows(run, /*failedOnly=*/true),
            (std::vector<Fields>{
                {"2", "not-asked", "", "", "false", "", "", ""},
                {"3", "not-asked", "", "", "false", "", "", ""}}));
  // The lines not asked, kept for a page opened again.
  const PageRun::Lines kept = run.ListLines(0);
  EXPECT_EQ(kept.from, 1u);
  EXPECT_EQ(kept.lines, (std::vector<std::string>{"2", "3"}));
  // Retry: a run of those two.
  std::size_t lines = 0;
  ASSERT_EQ(run.Retry(&lines), PageRun::StartResult::kStarted);
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(run.ListLines(0).lines, (std::vector<std::string>{"2", "3"}));
  run.Stop();
  EXPECT_EQ(Ended(run).state, PageRunState::kStopped);
  // A new run may start once it has ended.
  EXPECT_EQ(run.Start("1\n"), PageRun::StartResult::kStarted);
  EXPECT_EQ(Ended(run).state, PageRunState::kDone);
  EXPECT_EQ(run.Retry(), PageRun::StartResult::kNothing);
}

// Scanned lines: each joins the run going, asked before the list's lines
// not yet read; once every line is answered the run is done, and still
// takes scanned lines, in the same run (one run of the ledger: the lookups
// are made once); a Start ends it.
TEST(PageRunTest, ScannedLinesJoinTheRun) {
  std::mutex mutex;
  std::vector<Text> asked;
  int runs = 0;
  std::condition_variable_any listGoes;
  bool go = false;
  PageRun run(
      Quick(),
      [&, lookups = Asking([&](const Text& imei, std::stop_token stop) {
            std::unique_lock lock(mutex);
            asked.push_back(imei);
            // The list's lines wait until the test lets them go.
            if (imei.starts_with("list")) {
              listGoes.wait(lock, stop, [&] { return go; });
            }
            return Answer(imei);
          })]() -> LineLookups& {
        ++runs;
        return lookups();
      },
      /*ledgerFields=*/false);
  std::string list;
  for (int i = 0; i < 40; ++i) list += "list" + std::to_string(i) + "\n";
  ASSERT_EQ(run.Start(list), PageRun::StartResult::kStarted);
  EXPECT_EQ(run.Scan("  scan0 \t"), PageRun::ScanResult::kJoined);
  EXPECT_EQ(run.Scan("scan1\r\n"), PageRun::ScanResult::kJoined);
  EXPECT_EQ(run.Scan(" \t"), PageRun::ScanResult::kEmpty);
  EXPECT_EQ(run.Scan("a\nb"), PageRun::ScanResult::kEmpty);
  EXPECT_EQ(run.Scan(std::string(kMaxScanBytes + 1, '1')),
            PageRun::ScanResult::kEmpty);
  PageProgress progress = run.Progress(0);
  EXPECT_EQ(progress.total, 42u);
  EXPECT_EQ(progress.listLines, 40u);
  EXPECT_EQ(progress.waitingScans, (std::vector<std::string>{"scan0", "scan1"}));
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  listGoes.notify_all();
  progress = Ended(run);
  EXPECT_EQ(progress.state, PageRunState::kDone);
  EXPECT_TRUE(progress.open);
  EXPECT_EQ(progress.answered, 42u);
  EXPECT_TRUE(progress.waitingScans.empty());
  // The scans were asked before the list's lines read after them (the
  // batch reads a few ahead).
  {
    std::lock_guard lock(mutex);
    const auto at = [&](const Text& line) {
      return std::find(asked.begin(), asked.end(), line) - asked.begin();
    };
    EXPECT_LT(at("scan1"), at("list39"));
  }
  // Which records are scanned lines: the page shows those at the top.
  ASSERT_EQ(progress.scanRecords.size(), 2u);
  const auto rows = Rows(run);
  ASSERT_EQ(rows.size(), 42u);
  EXPECT_EQ(rows[0][0], "list0");
  EXPECT_EQ(rows[39][0], "list39");
  EXPECT_EQ(rows[40][0], "scan0");
  EXPECT_EQ(rows[41][0], "scan1");

  // Done, and a scan joins the same run.
  const std::uint64_t number = progress.run;
  EXPECT_EQ(run.Scan("scan2"), PageRun::ScanResult::kJoined);
  progress = Ended(run);
  EXPECT_EQ(progress.run, number);
  EXPECT_EQ(progress.answered, 43u);
  EXPECT_EQ(runs, 1);
  // A Start ends it: a run of its own.
  ASSERT_EQ(run.Start("list-new\n"), PageRun::StartResult::kStarted);
  progress = Ended(run);
  EXPECT_EQ(progress.run, number + 1);
  EXPECT_EQ(progress.answered, 1u);
  EXPECT_EQ(runs, 2);
  // Once stopped, a scan begins a run of its own.
  run.Stop();
  EXPECT_FALSE(run.Progress(0).open);
  EXPECT_EQ(run.Scan("scan3"), PageRun::ScanResult::kStarted);
  progress = Ended(run);
  EXPECT_EQ(progress.run, number + 2);
  EXPECT_EQ(progress.total, 1u);
  EXPECT_EQ(progress.scanRecords, std::vector<std::size_t>{0});
  EXPECT_EQ(runs, 3);
}

// A scanned line is the clerk asking again: the ledger's answer spares the
// store, but not a failure or a "no record" of this run; a line of a list
// takes what the ledger has.
TEST(PageRunTest, AScanAsksAgainWhatOnlyFailed) {
  std::mutex mutex;
  std::vector<Text> asked;
  // The ledger knows "known" from an earlier run, and "failed-before" as
  // a failure; it keeps nothing new.
  struct EarlierRuns : AnswerLedger {
    std::optional<LookupResult> Known(const Text& imei) const override {
      LookupResult known;
      known.status = imei == "known" ? LookupStatus::kAnswered
                                     : LookupStatus::kFailed;
      known.fromLedger = imei == "known";
      if (imei == "unknown") return std::nullopt;
      return known;
    }
    std::optional<std::string> Record(const Text&, LookupResult&) override {
      return std::nullopt;
    }
  } ledger;
  PageRun run(Quick(),
              Asking(
                  [&](const Text& imei, std::stop_token) {
                    std::lock_guard lock(mutex);
                    asked.push_back(imei);
                    return Answer(imei);
                  },
                  &ledger),
              /*ledgerFields=*/false);
  ASSERT_EQ(run.Start("known\nfailed-before\n"), PageRun::StartResult::kStarted);
  ASSERT_EQ(Ended(run).answered, 2u);
  EXPECT_EQ(run.Scan("known"), PageRun::ScanResult::kJoined);
  EXPECT_EQ(run.Scan("failed-before"), PageRun::ScanResult::kJoined);
  EXPECT_EQ(Ended(run).answered, 4u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, std::vector<Text>{"failed-before"});
}

// Lookups that answer every line with `model`.
PageRun::Lookups EveryLineAnswered(std::string model) {
  return Asking([model](const Text&, std::stop_token) {
    LookupResult result;
    result.status = LookupStatus::kAnswered;
    result.utf8Fields = {model, "2023-05-06"};
    result.httpStatus = 200;
    return result;
  });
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

// A record the ledger refuses ends the run: neither that answer nor any
// after it is shown, and the page is told why.
TEST(PageRunTest, ARefusedRecordEndsTheRun) {
  struct Full : AnswerLedger {
    std::optional<LookupResult> Known(const Text&) const override {
      return std::nullopt;
    }
    std::optional<std::string> Record(const Text& imei,
                                      LookupResult&) override {
      if (imei == "1") return std::nullopt;
      return std::string("disk full");
    }
  } ledger;
  PageRun run(Quick(),
              Asking([](const Text& imei, std::stop_token) { return Answer(imei); },
                     &ledger),
              /*ledgerFields=*/true);
  ASSERT_EQ(run.Start("1\n2\n3\n4\n5\n"), PageRun::StartResult::kStarted);
  const PageProgress progress = Ended(run);
  EXPECT_EQ(progress.state, PageRunState::kFailed);
  EXPECT_EQ(progress.message, "disk full");
  EXPECT_LE(progress.answered, 1u);
  for (const char* refused : {"2,", "3,", "4,", "5,"}) {
    EXPECT_EQ(run.Csv().find(refused), std::string::npos) << refused;
  }
}

TEST(PageRunTest, ListsTooLarge) {
  PageRun run(Quick(), EveryLineAnswered("M"), false);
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
