#include "ledger/ledger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger_schema.h"
#include "ledger/ledger_test_util.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr char kImei[] = "860000000000001";
constexpr char kOther[] = "860000000000019";

// A database made by hand in the empty file at `path`.
void MakeDatabase(const std::string& path, const char* sql) {
  WriteFile(path, "");
  SqliteConnection db(path);
  ASSERT_TRUE(db.ok()) << db.ErrorMessage();
  ASSERT_EQ(db.Execute(sql), SQLITE_OK) << db.ErrorMessage();
}

// A ledger of `count` records in `path`, closed again.
void MakeLedger(const std::string& path, int count) {
  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  for (int i = 0; i < count; ++i) {
    ASSERT_FALSE(ledger->Record(MakeRecord(std::to_string(860000000000000 + i),
                                           RecordStatus::kAnswered,
                                           std::string(100, 'm'))));
  }
}

TEST(LedgerTimeTest, WritesUtcToTheSecond) {
  using namespace std::chrono;
  sys_seconds time = sys_days(year(2026) / 12 / 13) + hours(12) +
                     minutes(36) + seconds(29);
  EXPECT_EQ(LedgerTime(time), "2026-12-13T12:36:29Z");
  EXPECT_EQ(LedgerTime(time + milliseconds(999)), "2026-12-13T12:36:29Z");
  EXPECT_TRUE(IsLedgerTime("2026-12-13T12:36:29Z"));
  for (const char* text : {"", "2026-12-13 12:36:29Z", "2026-12-13T12:36:29",
                           "2026-12-13T12:36:29+08:00", "2026-1x-13T12:36:29Z"}) {
    EXPECT_FALSE(IsLedgerTime(text)) << text;
  }
}

TEST(LedgerTest, RecordsComeBackAsTheyWereGiven) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  std::vector<LedgerRecord> records = {
      MakeRecord(kImei, RecordStatus::kAnswered, "小米 14 Ultra"),
      MakeRecord(kOther, RecordStatus::kNoRecord),
      MakeRecord("86-00'\"; DROP TABLE lookups; --\t\x01", RecordStatus::kFailed),
      MakeRecord("", RecordStatus::kAnswered, "model\nwith a line feed"),
  };
  records[2].error = "timeout";
  records[2].httpStatus = 0;
  {
    auto ledger = OpenLedger(path);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->run(), 0);
    for (const LedgerRecord& record : records) {
      ASSERT_FALSE(ledger->Record(record));
    }
    EXPECT_EQ(ledger->run(), 1);
  }
  for (LedgerRecord& record : records) record.run = 1;
  // Read back by another run, whose number is the next one.
  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  EXPECT_EQ(HistoryOf(*ledger), records);
  ASSERT_FALSE(ledger->Record(MakeRecord(kImei, RecordStatus::kFailed)));
  EXPECT_EQ(ledger->run(), 2);

  // As `sqlite3 FILE 'select ...'` shows it.
  SqliteConnection db(path);
  SqliteStatement row(db.get(),
                      "SELECT status, answered_at, typeof(http_status), "
                      "started FROM lookups JOIN runs ON runs.id = run "
                      "WHERE lookups.id = 1");
  ASSERT_EQ(row.Step(), SQLITE_ROW);
  EXPECT_EQ(row.ColumnText(0), "answered");
  EXPECT_EQ(row.ColumnText(1), records[0].answeredAt);
  EXPECT_EQ(row.ColumnText(2), "integer");
  EXPECT_TRUE(IsLedgerTime(row.ColumnText(3))) << row.ColumnText(3);
}

TEST(LedgerTest, RefusesARecordWithoutItsTime) {
  TempFolder folder;
  auto ledger = OpenLedger(folder.File("ledger.db"));
  ASSERT_TRUE(ledger);
  LedgerRecord record = MakeRecord(kImei, RecordStatus::kAnswered);
  record.answeredAt = "yesterday";
  auto error = ledger->Record(record);
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, StartsWith("cannot record in ledger \"" +
                                         folder.File("ledger.db") + "\": "));
  EXPECT_TRUE(HistoryOf(*ledger).empty());
}

// Known(): records made by an earlier run and by this one (two runs on the
// ledger at once), in the order given, then what each kind of Known() gives
// for the IMEI. Records are told apart by their model.
struct KnownStep {
  bool thisRun;
  RecordStatus status;
  const char* model;
};
struct KnownCase {
  const char* name;
  std::vector<KnownStep> steps;
  const char* anyRun;   // the model Known() gives, or null for nothing
  const char* thisRun;  // the same for KnownFrom::kThisRun
};

constexpr bool kEarlier = false, kThis = true;
constexpr RecordStatus kAnswered = RecordStatus::kAnswered;
constexpr RecordStatus kNoRecord = RecordStatus::kNoRecord;
constexpr RecordStatus kFailed = RecordStatus::kFailed;

class KnownTest : public ::testing::TestWithParam<KnownCase> {};

TEST_P(KnownTest, GivesTheRecordToAnswerWith) {
  const KnownCase& test = GetParam();
  TempFolder folder;
  auto earlier = OpenLedger(folder.File("ledger.db"));
  auto current = OpenLedger(folder.File("ledger.db"));
  ASSERT_TRUE(earlier && current);
  // Another IMEI, answered in both runs, is never given for this one.
  ASSERT_FALSE(earlier->Record(MakeRecord(kOther, kAnswered, "other")));
  ASSERT_FALSE(current->Record(MakeRecord(kOther, kAnswered, "other")));
  for (const KnownStep& step : test.steps) {
    Ledger& run = step.thisRun ? *current : *earlier;
    ASSERT_FALSE(run.Record(MakeRecord(kImei, step.status, step.model)));
  }
  auto model = [](const std::optional<LedgerRecord>& known) -> std::string {
    return known ? known->model : "(nothing)";
  };
  EXPECT_EQ(model(current->Known(kImei)),
            test.anyRun ? test.anyRun : "(nothing)");
  EXPECT_EQ(model(current->Known(kImei, KnownFrom::kThisRun)),
            test.thisRun ? test.thisRun : "(nothing)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownTest,
    ::testing::Values(
        KnownCase{"NothingRecorded", {}, nullptr, nullptr},
        KnownCase{"AnsweredEarlier", {{kEarlier, kAnswered, "e1"}}, "e1",
                  nullptr},
        KnownCase{"FailedEarlier", {{kEarlier, kFailed, "e1"}}, nullptr,
                  nullptr},
        KnownCase{"NoRecordEarlier", {{kEarlier, kNoRecord, "e1"}}, nullptr,
                  nullptr},
        KnownCase{"FailedInThisRun", {{kThis, kFailed, "t1"}}, "t1", "t1"},
        KnownCase{"AnsweredEarlierFailedNow",
                  {{kEarlier, kAnswered, "e1"}, {kThis, kFailed, "t1"}},
                  "e1", "t1"},
        KnownCase{"LatestAnswerOfEarlierRuns",
                  {{kEarlier, kAnswered, "e1"}, {kEarlier, kAnswered, "e2"},
                   {kEarlier, kFailed, "e3"}},
                  "e2", nullptr},
        KnownCase{"AnsweredAgainInThisRun",
                  {{kEarlier, kAnswered, "e1"}, {kThis, kAnswered, "t1"}},
                  "t1", "t1"},
        KnownCase{"LatestOfThisRun",
                  {{kThis, kNoRecord, "t1"}, {kThis, kFailed, "t2"}}, "t2",
                  "t2"},
        KnownCase{"AnotherRunAnsweredMeanwhile",
                  {{kThis, kFailed, "t1"}, {kEarlier, kAnswered, "e1"}},
                  "e1", "t1"}),
    [](const auto& info) { return info.param.name; });

// History(): two runs' records of three IMEIs, and the records given for
// each list of IMEIs asked for, by their place in the order of recording.
struct HistoryCase {
  const char* name;
  std::vector<std::string> imeis;
  std::vector<int> expected;
};

class HistoryTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryTest, GivesTheRecordsOldestFirst) {
  TempFolder folder;
  std::vector<LedgerRecord> recorded = {
      MakeRecord("A", kAnswered, "0"), MakeRecord("B", kFailed, "1"),
      MakeRecord("C", kAnswered, "2"), MakeRecord("A", kFailed, "3"),
      MakeRecord("B", kNoRecord, "4")};
  {
    auto first = OpenLedger(folder.File("ledger.db"));
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->Record(recorded[0]));
    ASSERT_FALSE(first->Record(recorded[1]));
  }
  auto second = OpenLedger(folder.File("ledger.db"));
  ASSERT_TRUE(second);
  for (int i = 2; i < 5; ++i) ASSERT_FALSE(second->Record(recorded[i]));
  std::vector<std::string> models;
  for (const LedgerRecord& record : HistoryOf(*second, GetParam().imeis)) {
    models.push_back(record.model);
    EXPECT_EQ(record.run, std::stoi(record.model) < 2 ? 1 : 2);
  }
  std::vector<std::string> expected;
  for (int i : GetParam().expected) expected.push_back(std::to_string(i));
  EXPECT_EQ(models, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryTest,
    ::testing::Values(HistoryCase{"All", {}, {0, 1, 2, 3, 4}},
                      HistoryCase{"TwoImeis", {"C", "A"}, {0, 2, 3}},
                      HistoryCase{"ImeiGivenTwice", {"B", "B"}, {1, 4}},
                      HistoryCase{"UnknownImei", {"D"}, {}}),
    [](const auto& info) { return info.param.name; });

// A missing file and an empty one both become a new ledger.
class NewLedgerTest : public ::testing::TestWithParam<bool> {};

TEST_P(NewLedgerTest, BecomesALedger) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  if (GetParam()) WriteFile(path, "");
  {
    auto ledger = OpenLedger(path);
    ASSERT_TRUE(ledger);
    ASSERT_FALSE(ledger->Record(MakeRecord(kImei, kAnswered, "m")));
  }
  SqliteConnection db(path);
  auto pragma = [&](const char* sql) {
    SqliteStatement statement(db.get(), sql);
    EXPECT_EQ(statement.Step(), SQLITE_ROW) << sql;
    return statement.ColumnText(0);
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma("PRAGMA application_id"), std::to_string(kLedgerApplicationId));
  EXPECT_EQ(pragma("PRAGMA user_version"), "1");
  EXPECT_EQ(pragma("SELECT model FROM lookups"), "m");
}

INSTANTIATE_TEST_SUITE_P(MissingOrEmpty, NewLedgerTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "EmptyFile" : "MissingFile";
                         });

// Files that are no usable ledger: how each is made (its path in the
// folder given) and the reason it is refused for.
struct BadFileCase {
  const char* name;
  std::function<std::string(const TempFolder&)> make;
  const char* reason;  // the reason, or its beginning
};

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, IsRefusedAndLeftAsItWas) {
  TempFolder folder;
  std::string path = GetParam().make(folder);
  std::string before = FileBytes(path);
  std::vector<std::string> entries = FolderEntries(folder.path());

  auto opened = Ledger::Open(path);
  ASSERT_TRUE(std::holds_alternative<LedgerError>(opened));
  EXPECT_THAT(std::get<LedgerError>(opened).message,
              StartsWith("cannot open ledger \"" + path + "\": " +
                         GetParam().reason));
  EXPECT_EQ(std::get<LedgerError>(opened).message.find('\n'),
            std::string::npos);
  // Not a byte changed, and nothing left beside it (-wal, -shm, -journal).
  EXPECT_TRUE(FileBytes(path) == before);
  EXPECT_EQ(FolderEntries(folder.path()), entries);
}

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(1);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTest,
    ::testing::Values(
        BadFileCase{"RandomBytes",
                    [](const TempFolder& folder) {
                      WriteFile(folder.File("x.db"), RandomBytes(8192));
                      return folder.File("x.db");
                    },
                    "not an SQLite database"},
        BadFileCase{"TextFile",
                    [](const TempFolder& folder) {
                      WriteFile(folder.File("imeis.txt"),
                                "860000000000001\n860000000000019\n");
                      return folder.File("imeis.txt");
                    },
                    "not an SQLite database"},
        BadFileCase{"ShorterThanAHeader",
                    [](const TempFolder& folder) {
                      WriteFile(folder.File("x.db"),
                                std::string("SQLite format 3\0", 16));
                      return folder.File("x.db");
                    },
                    "not an SQLite database"},
        BadFileCase{"TruncatedLedger",
                    [](const TempFolder& folder) {
                      std::string path = folder.File("ledger.db");
                      MakeLedger(path, 400);
                      WriteFile(path, FileBytes(path).substr(0, 4 * 4096));
                      return path;
                    },
                    "a damaged ledger: "},
        BadFileCase{"DamagedLedger",
                    [](const TempFolder& folder) {
                      std::string path = folder.File("ledger.db");
                      MakeLedger(path, 400);
                      // A page in the middle of the records overwritten.
                      std::string bytes = FileBytes(path);
                      bytes.replace(6 * 4096, 4096, RandomBytes(4096));
                      WriteFile(path, bytes);
                      return path;
                    },
                    "a damaged ledger: "},
        BadFileCase{"AnotherProgramsDatabase",
                    [](const TempFolder& folder) {
                      MakeDatabase(folder.File("notes.db"),
                                   "CREATE TABLE notes (body TEXT);"
                                   "INSERT INTO notes VALUES ('milk');");
                      return folder.File("notes.db");
                    },
                    "an SQLite database of another program, not a ledger"},
        BadFileCase{"AnotherProgramsEmptyDatabase",
                    [](const TempFolder& folder) {
                      MakeDatabase(folder.File("empty.db"), "VACUUM");
                      return folder.File("empty.db");
                    },
                    "an SQLite database of another program, not a ledger"},
        BadFileCase{"NewerLedger",
                    [](const TempFolder& folder) {
                      std::string path = folder.File("ledger.db");
                      MakeLedger(path, 1);
                      SqliteConnection db(path);
                      EXPECT_EQ(db.Execute("PRAGMA user_version = 2"),
                                SQLITE_OK);
                      return path;
                    },
                    "a ledger of a newer version of the program (ledger "
                    "version 2, this one knows version 1)"},
        BadFileCase{"Folder",
                    [](const TempFolder& folder) {
                      std::filesystem::create_directory(folder.File("ledger"));
                      return folder.File("ledger");
                    },
                    "is a folder"},
        BadFileCase{"FolderThatDoesNotExist",
                    [](const TempFolder& folder) {
                      return folder.File("missing/ledger.db");
                    },
                    "no such folder"}),
    [](const auto& info) { return info.param.name; });

// A newer program changed the version while this one has the ledger open:
// the change is still in the write-ahead log, not in the file's header, and
// the next run is refused all the same.
TEST(LedgerTest, RefusesANewerVersionStillInTheLog) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  auto open = OpenLedger(path);
  ASSERT_TRUE(open);
  {
    SqliteConnection newer(path);
    ASSERT_EQ(newer.Execute("PRAGMA user_version = 2"), SQLITE_OK);
  }
  ASSERT_EQ(FileBytes(path).substr(60, 4), std::string("\0\0\0\1", 4))
      << "the header's user_version is still 1";
  auto opened = Ledger::Open(path);
  ASSERT_TRUE(std::holds_alternative<LedgerError>(opened));
  EXPECT_THAT(std::get<LedgerError>(opened).message,
              ::testing::HasSubstr("a ledger of a newer version"));
}

// Several threads record at once while others ask what is known: every
// record is committed once, in each thread's order, in this run.
TEST(LedgerTest, ManyThreadsRecordAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 150;
  TempFolder folder;
  auto ledger = OpenLedger(folder.File("ledger.db"));
  ASSERT_TRUE(ledger);
  std::atomic<int> writing = kThreads;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string imei = std::to_string(t) + "-" + std::to_string(i);
        if (ledger->Record(MakeRecord(imei, kAnswered, imei))) ++failures;
        // Committed once Record() returned, and seen from this thread.
        auto known = ledger->Known(imei);
        if (!known || known->model != imei) ++failures;
      }
      --writing;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (writing > 0) {
        auto known = ledger->Known("0-0", KnownFrom::kThisRun);
        if (known && known->model != "0-0") ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);

  std::vector<LedgerRecord> history = HistoryOf(*ledger);
  ASSERT_EQ(history.size(), std::size_t{kThreads * kEach});
  std::vector<int> next(kThreads, 0);
  for (const LedgerRecord& record : history) {
    EXPECT_EQ(record.run, ledger->run());
    int t = std::stoi(record.imei);
    EXPECT_EQ(record.imei, std::to_string(t) + "-" + std::to_string(next[t]));
    ++next[t];
  }
}

}  // namespace
}  // namespace orlecta
