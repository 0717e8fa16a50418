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
#include "tests/support/ledger_test_util.h"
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

// Runs `sql` on the database in `path` as another program would: SQLite's
// own connection, without the ledger's defensive settings (so that
// PRAGMA writable_schema works, as it does in the sqlite3 shell).
void Craft(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// A ledger of three records in the folder, changed by `sql`.
std::string CraftedLedger(const TempFolder& folder, const std::string& sql) {
  std::string path = folder.File("ledger.db");
  MakeLedger(path, 3);
  Craft(path, sql);
  return path;
}

// The schema of the database in `path`: type, name and SQL of each object,
// in the order SQLite keeps them.
std::vector<std::string> SchemaOf(const std::string& path) {
  SqliteConnection db(path);
  SqliteStatement objects(db.get(),
                          "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                          "ORDER BY rowid");
  std::vector<std::string> schema;
  while (objects.Step() == SQLITE_ROW) {
    schema.push_back(objects.ColumnText(0) + " " + objects.ColumnText(1) +
                     " on " + objects.ColumnText(2) + ": " +
                     objects.ColumnText(3));
  }
  return schema;
}

// The statements that make the tables of a ledger, as a new ledger of
// this program has them.
std::string LedgerTablesSql() {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  MakeLedger(path, 0);
  SqliteConnection db(path);
  SqliteStatement objects(db.get(), "SELECT sql FROM sqlite_schema ORDER BY rowid");
  std::string sql;
  while (objects.Step() == SQLITE_ROW) sql += objects.ColumnText(0) + ";\n";
  return sql;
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
  EXPECT_THAT(ErrorText(*error), StartsWith("cannot record in ledger \"" +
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

// ToAskAgain(): the IMEIs whose latest record is a failure, or, of those
// given, those that also have no record at all; never one the store gave a
// page for last, whatever came before.
TEST(LedgerTest, ToAskAgainIsWhatFailedLast) {
  TempFolder folder;
  auto ledger = OpenLedger(folder.File("ledger.db"));
  ASSERT_TRUE(ledger);
  const struct {
    const char* imei;
    RecordStatus status;
  } records[] = {
      {"answered", kAnswered},
      {"failed-then-answered", kFailed},
      {"failed", kFailed},
      {"no-record", kNoRecord},
      {"answered-then-failed", kAnswered},
      {"failed-then-answered", kAnswered},
      {"failed-twice", kFailed},
      {"answered-then-failed", kFailed},
      {"failed-twice", kFailed},
  };
  for (const auto& record : records) {
    ASSERT_FALSE(ledger->Record(MakeRecord(record.imei, record.status)));
  }
  using Imeis = std::vector<std::string>;
  const struct {
    Imeis given;
    Imeis again;
  } cases[] = {
      // In the order of their latest records.
      {{}, {"failed", "answered-then-failed", "failed-twice"}},
      // In the order given, each once; one never asked is asked.
      {{"never-asked", "answered", "failed-twice", "no-record",
        "failed-then-answered", "failed", "never-asked"},
       {"never-asked", "failed-twice", "failed"}},
      {{"answered", "no-record"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    auto again = ledger->ToAskAgain(c.given);
    ASSERT_TRUE(std::holds_alternative<Imeis>(again))
        << ErrorText(std::get<LedgerError>(again));
    EXPECT_EQ(std::get<Imeis>(again), c.again);
  }
}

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
  EXPECT_THAT(ErrorText(std::get<LedgerError>(opened)),
              StartsWith("cannot open ledger \"" + path + "\": " +
                         GetParam().reason));
  // One line, without a control byte that a terminal would act on, even
  // where the reason quotes the file.
  const std::string text = ErrorText(std::get<LedgerError>(opened));
  for (char c : text) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
        << text;
  }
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
        // Files with the ledger's application id and version whose tables
        // are not the ledger's: the lookups a view over a query that never
        // ends, which a trigger lets take inserts (and drops them); a
        // trigger on the real table; tables, columns and indexes missing,
        // changed or added; text that is not UTF-8; names that would drive
        // a terminal.
        BadFileCase{"LookupsAViewWithAnInsteadOfTrigger",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder, R"sql(
                        DROP TABLE lookups;
                        CREATE VIEW lookups (id, imei, answered_at, status,
                            model, activated, shown_model, shown_activated,
                            imei_valid, error, http_status, run) AS
                          WITH RECURSIVE n(i) AS
                            (SELECT 1 UNION ALL SELECT i + 1 FROM n)
                          SELECT i, '860000000000001', '2026-12-13T12:36:29Z',
                                 'answered', 'm', 'd', x'', x'', 1, '', 200, 1
                            FROM n;
                        CREATE TRIGGER swallow INSTEAD OF INSERT ON lookups
                          BEGIN SELECT 1; END;)sql");
                    },
                    "a ledger whose tables were changed: lookups is a view, "
                    "not a table"},
        BadFileCase{"TriggerOnTheLookups",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder, R"sql(
                        CREATE TRIGGER forget AFTER INSERT ON lookups
                          BEGIN DELETE FROM lookups WHERE id = new.id; END;)sql");
                    },
                    "a ledger whose tables were changed: the trigger "
                    "\"forget\" is not the ledger's"},
        BadFileCase{"MissingTable",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder, "DROP TABLE runs");
                    },
                    "a ledger whose tables were changed: the table runs is "
                    "missing"},
        BadFileCase{"MissingColumn",
                    [](const TempFolder& folder) {
                      return CraftedLedger(
                          folder, "ALTER TABLE lookups DROP COLUMN error");
                    },
                    "a ledger whose tables were changed: the table lookups is "
                    "not as this program makes it"},
        BadFileCase{"AddedColumn",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder,
                                           "ALTER TABLE lookups ADD COLUMN "
                                           "note TEXT NOT NULL DEFAULT ''");
                    },
                    "a ledger whose tables were changed: the table lookups is "
                    "not as this program makes it"},
        BadFileCase{"ColumnsOfAnotherKind",
                    [](const TempFolder& folder) {
                      // The same names, but IMEIs matched in any case.
                      std::string sql = LedgerTablesSql();
                      std::size_t imei = sql.find("imei TEXT NOT NULL");
                      EXPECT_NE(imei, std::string::npos);
                      sql.insert(imei + 9, " COLLATE NOCASE");
                      std::string path = folder.File("ledger.db");
                      WriteFile(path, "");
                      Craft(path, sql +
                                      "PRAGMA application_id = 1330793541;"
                                      "PRAGMA user_version = 1;");
                      return path;
                    },
                    "a ledger whose tables were changed: the table lookups is "
                    "not as this program makes it"},
        BadFileCase{"AddedTable",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder,
                                           "CREATE TABLE notes (body TEXT)");
                    },
                    "a ledger whose tables were changed: the table \"notes\" "
                    "is not the ledger's"},
        BadFileCase{"AddedView",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder,
                                           "CREATE VIEW everything AS "
                                           "SELECT * FROM lookups");
                    },
                    "a ledger whose tables were changed: the view "
                    "\"everything\" is not the ledger's"},
        BadFileCase{"AddedIndex",
                    [](const TempFolder& folder) {
                      return CraftedLedger(
                          folder, "CREATE INDEX by_model ON lookups (model)");
                    },
                    "a ledger whose tables were changed: the index "
                    "\"by_model\" is not the ledger's"},
        BadFileCase{"IndexOfAnotherKind",
                    [](const TempFolder& folder) {
                      // An index of the name that Known() cannot use.
                      return CraftedLedger(folder, R"sql(
                        DROP INDEX lookups_by_imei;
                        CREATE INDEX lookups_by_imei ON lookups (imei, status)
                          WHERE 0;)sql");
                    },
                    "a ledger whose tables were changed: the index "
                    "lookups_by_imei is not as this program makes it"},
        BadFileCase{"StatisticsOfAnalyze",
                    [](const TempFolder& folder) {
                      // Statistics that steer SQLite away from the index.
                      return CraftedLedger(folder, R"sql(
                        ANALYZE;
                        DELETE FROM sqlite_stat1;
                        INSERT INTO sqlite_stat1
                          VALUES ('lookups', 'lookups_by_imei', '1000000 1000000 1000000');)sql");
                    },
                    "a ledger whose tables were changed: the table "
                    "\"sqlite_stat1\" is not the ledger's"},
        BadFileCase{"TextInUtf16",
                    [](const TempFolder& folder) {
                      std::string path = folder.File("ledger.db");
                      WriteFile(path, "");
                      Craft(path, "PRAGMA encoding = 'UTF-16le';" +
                                      LedgerTablesSql() +
                                      "PRAGMA application_id = 1330793541;"
                                      "PRAGMA user_version = 1;");
                      return path;
                    },
                    "a ledger whose text is UTF-16le, not UTF-8"},
        BadFileCase{"ControlBytesInAName",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder,
                                           "CREATE TABLE \"\x1b]0;PWNED\x07"
                                           "\x1b[2J\" (x)");
                    },
                    "a ledger whose tables were changed: the table "
                    "\"?]0;PWNED??[2J\" is not the ledger's"},
        BadFileCase{"ControlBytesInAMalformedSchema",
                    [](const TempFolder& folder) {
                      return CraftedLedger(folder, R"sql(
                        PRAGMA writable_schema = ON;
                        INSERT INTO sqlite_schema
                          VALUES ('table', char(27) || ']0;PWNED' || char(7),
                                  'x', 0, 'CREATE TABLE');
                        PRAGMA writable_schema = OFF;)sql");
                    },
                    "a damaged ledger: malformed database schema "
                    "(?]0;PWNED?)"},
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

// A ledger whose index lookups_by_imei was dropped (by hand, with the
// sqlite3 shell) is a ledger all the same: the index holds nothing the
// table does not, and is made again, as a new ledger has it, so that
// Known() does not read every record for each IMEI.
TEST(LedgerTest, MakesAMissingIndexAgain) {
  TempFolder folder;
  std::string fresh = folder.File("fresh.db");
  MakeLedger(fresh, 0);
  std::string path = CraftedLedger(folder, "DROP INDEX lookups_by_imei");
  ASSERT_NE(SchemaOf(path), SchemaOf(fresh));
  {
    auto ledger = OpenLedger(path);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(HistoryOf(*ledger).size(), 3u);
    EXPECT_TRUE(ledger->Known("860000000000002"));
  }
  EXPECT_EQ(SchemaOf(path), SchemaOf(fresh));
  SqliteConnection db(path);
  SqliteStatement plan(db.get(),
                       "EXPLAIN QUERY PLAN SELECT * FROM lookups "
                       "WHERE imei = '1' AND status = 'answered'");
  ASSERT_EQ(plan.Step(), SQLITE_ROW);
  EXPECT_THAT(plan.ColumnText(3), ::testing::HasSubstr("lookups_by_imei"));
}

// The tables of version 1 as the program has always made them, copied here
// byte for byte: SQLite keeps each statement's text, and a ledger is
// checked against it, so that a change to the text in ledger_schema.cpp
// (even of a space) would refuse every ledger made before. This test
// fails first.
TEST(LedgerTest, AcceptsTheTablesOfVersion1AsTheyWereAlwaysMade) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  WriteFile(path, "");
  Craft(path, R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL
);
CREATE TABLE lookups (
  id INTEGER PRIMARY KEY,
  imei TEXT NOT NULL,
  answered_at TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('answered', 'no-record', 'failed')),
  model TEXT NOT NULL,
  activated TEXT NOT NULL,
  shown_model BLOB NOT NULL,
  shown_activated BLOB NOT NULL,
  imei_valid INTEGER NOT NULL CHECK (imei_valid IN (0, 1)),
  error TEXT NOT NULL,
  http_status INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES runs (id)
);
CREATE INDEX lookups_by_imei ON lookups (imei, status);
PRAGMA application_id = 1330793541;
PRAGMA user_version = 1;
)sql");
  std::vector<std::string> made = SchemaOf(path);
  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  EXPECT_FALSE(ledger->Record(MakeRecord(kImei, kAnswered, "m")));
  EXPECT_EQ(SchemaOf(path), made);
}

// Every connection of the ledger's is opened with SQLite's defensive
// settings: no write to the schema by hand, no function with side effects
// run from the file's schema, no trigger fired and no view read.
TEST(SqliteConnectionTest, IsDefensive) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  MakeLedger(path, 1);
  SqliteConnection db(path);
  ASSERT_TRUE(db.ok());
  for (int option : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_TRUSTED_SCHEMA,
                     SQLITE_DBCONFIG_ENABLE_TRIGGER,
                     SQLITE_DBCONFIG_ENABLE_VIEW}) {
    int on = -1;
    ASSERT_EQ(sqlite3_db_config(db.get(), option, -1, &on), SQLITE_OK);
    EXPECT_EQ(on, option == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0)
        << "SQLITE_DBCONFIG " << option;
  }
  EXPECT_EQ(db.Execute("PRAGMA writable_schema = ON;"
                       "UPDATE sqlite_schema SET sql = sql || ' ' "
                       "WHERE name = 'runs'"),
            SQLITE_ERROR);
}

// Another program makes the lookups a view over a query that never ends,
// with a trigger that swallows inserts, while a run has the ledger open:
// its connections read no view and fire no trigger, so History() fails at
// once rather than never ending, and a record fails rather than being
// dropped.
TEST(LedgerTest, RunsNoViewOrTriggerMadeWhileItIsOpen) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  ASSERT_FALSE(ledger->Record(MakeRecord(kImei, kAnswered, "m")));
  Craft(path, R"sql(
    ALTER TABLE lookups RENAME TO kept;
    CREATE VIEW lookups AS
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
      SELECT i AS id, '860000000000001' AS imei, '' AS answered_at,
             'answered' AS status, 'm' AS model, '' AS activated,
             x'' AS shown_model, x'' AS shown_activated, 1 AS imei_valid,
             '' AS error, 200 AS http_status, 1 AS run FROM n;
    CREATE TRIGGER swallow INSTEAD OF INSERT ON lookups BEGIN SELECT 1; END;
    CREATE TRIGGER forget AFTER INSERT ON kept
      BEGIN DELETE FROM kept WHERE id = new.id; END;)sql");
  auto error = ledger->History({}, [](const LedgerRecord&) {});
  ASSERT_TRUE(error);
  EXPECT_THAT(ErrorText(*error), StartsWith("cannot read ledger"));
  auto recorded = ledger->Record(MakeRecord(kOther, kAnswered, "m"));
  ASSERT_TRUE(recorded);
  EXPECT_THAT(ErrorText(*recorded), StartsWith("cannot record in ledger"));
}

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
  EXPECT_THAT(ErrorText(std::get<LedgerError>(opened)),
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
