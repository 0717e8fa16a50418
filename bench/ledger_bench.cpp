// The ledger's speed: Known() on a ledger of 100,000 records (the program
// answers known lines from it), Record() from several threads at once
// (the program records from its lookup workers), and the page's queries
// on 100,000 records: the history by a part of an IMEI, the list of runs,
// a page of a run's records.
//
//   build/linux/bench/ledger_bench [--benchmark_repetitions=5]
//
// The ledgers are made in a temporary folder and removed at the end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include "ledger/ledger.h"
#include "ledger/ledger_queries.h"
#include "messages/ledger_words.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {
namespace {

namespace fs = std::filesystem;

constexpr int kKnownRecords = 100000;

// A folder for the benchmark's ledgers, removed at exit.
const fs::path& Folder() {
  struct Owned {
    Owned() {
      std::random_device seed;
      path = fs::temp_directory_path() /
             ("orlecta-ledger-bench-" + std::to_string(seed()));
      fs::create_directories(path);
    }
    ~Owned() { fs::remove_all(path); }
    fs::path path;
  };
  static Owned folder;
  return folder.path;
}

std::unique_ptr<Ledger> Open(const fs::path& path) {
  auto opened = Ledger::Open(path.string());
  if (auto* error = std::get_if<LedgerError>(&opened)) {
    std::fprintf(stderr, "%s\n",
                 LedgerErrorText(*error, Language::kEnglish).c_str());
    std::exit(1);
  }
  return std::move(std::get<std::unique_ptr<Ledger>>(opened));
}

std::string Imei(int i) {
  char imei[16];
  std::snprintf(imei, sizeof imei, "86%013d", i);
  return imei;
}

LedgerRecord Answered(const std::string& imei) {
  LedgerRecord record;
  record.imei = imei;
  record.answeredAt = LedgerTime(std::chrono::system_clock::now());
  record.status = RecordStatus::kAnswered;
  record.model = "Xiaomi 14 Ultra";
  record.activated = "2024-03-01";
  record.imeiValid = true;
  record.httpStatus = 200;
  return record;
}

// A ledger of kKnownRecords answered IMEIs, Imei(0) .. Imei(kKnownRecords-1),
// made once (in one transaction, straight into the table), opened by a run
// that has recorded one more, so that Known() of an IMEI without an answer
// asks after this run's records too.
Ledger& KnownLedger() {
  static std::unique_ptr<Ledger> ledger = [] {
    fs::path path = Folder() / "known.db";
    Open(path);  // makes the tables
    SqliteConnection db(path.string());
    std::string fill =
        "BEGIN;"
        "INSERT INTO runs (started) VALUES ('2026-12-13T12:00:00Z');"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " + std::to_string(kKnownRecords - 1) + ") "
        "INSERT INTO lookups (imei, answered_at, status, model, activated, "
        "shown_model, shown_activated, imei_valid, error, http_status, run) "
        "SELECT printf('86%013d', i), '2026-12-13T12:36:29Z', 'answered', "
        "'Xiaomi 14 Ultra', '2024-03-01', CAST('Xiaomi 14 Ultra' AS BLOB), "
        "CAST('2024-03-01' AS BLOB), 1, '', 200, 1 FROM n;"
        "COMMIT;";
    if (!db.ok() || db.Execute(fill.c_str()) != SQLITE_OK) {
      std::fprintf(stderr, "cannot fill the ledger: %s\n",
                   db.ErrorMessage().c_str());
      std::exit(1);
    }
    std::unique_ptr<Ledger> opened = Open(path);
    if (opened->Record(Answered("this run"))) std::exit(1);
    return opened;
  }();
  return *ledger;
}

// Known() of IMEIs the ledger has an answer for, in random order.
void BM_KnownAnswered(benchmark::State& state) {
  Ledger& ledger = KnownLedger();
  std::mt19937 random(static_cast<unsigned>(state.thread_index()));
  std::uniform_int_distribution<int> pick(0, kKnownRecords - 1);
  for (auto _ : state) {
    auto known = ledger.Known(Imei(pick(random)));
    if (!known) state.SkipWithError("an IMEI of the ledger was not known");
    benchmark::DoNotOptimize(known);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownAnswered)->Threads(1)->Threads(4)->UseRealTime();

// Known() of IMEIs the ledger has never seen, by a run that has recorded
// (both of Known()'s questions asked).
void BM_KnownUnseen(benchmark::State& state) {
  Ledger& ledger = KnownLedger();
  int i = 0;
  for (auto _ : state) {
    auto known = ledger.Known(Imei(kKnownRecords + i++));
    benchmark::DoNotOptimize(known);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownUnseen);

// A ledger of kKnownRecords records in kRuns runs of equal size, one after
// the other, each with a record in twenty failed.
constexpr int kRuns = 200;

Ledger& RunsLedger() {
  static std::unique_ptr<Ledger> ledger = [] {
    fs::path path = Folder() / "runs.db";
    Open(path);  // makes the tables
    SqliteConnection db(path.string());
    const int perRun = kKnownRecords / kRuns;
    std::string fill =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " + std::to_string(kRuns) + ") "
        "INSERT INTO runs (started) SELECT '2026-12-13T12:00:00Z' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " + std::to_string(kKnownRecords - 1) + ") "
        "INSERT INTO lookups (imei, answered_at, status, model, activated, "
        "shown_model, shown_activated, imei_valid, error, http_status, run) "
        "SELECT printf('86%013d', i), '2026-12-13T12:36:29Z', "
        "CASE WHEN i % 20 = 0 THEN 'failed' ELSE 'answered' END, "
        "'Xiaomi 14 Ultra', '2024-03-01', CAST('Xiaomi 14 Ultra' AS BLOB), "
        "CAST('2024-03-01' AS BLOB), 1, '', 200, 1 + i / " +
        std::to_string(perRun) + " FROM n;"
        "COMMIT;";
    if (!db.ok() || db.Execute(fill.c_str()) != SQLITE_OK) {
      std::fprintf(stderr, "cannot fill the ledger: %s\n",
                   db.ErrorMessage().c_str());
      std::exit(1);
    }
    return Open(path);
  }();
  return *ledger;
}

// The history by a part of an IMEI: four digits found in 0.1 % of the
// records and a part found in none (the whole index read), the 200 newest
// records given.
void BM_SearchPart(benchmark::State& state) {
  Ledger& ledger = RunsLedger();
  const std::string part = state.range(0) ? "4321" : "9x9x";
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    if (SearchLedger(ledger, part, 200,
                     [&](const LedgerRecord&) { ++found; })) {
      state.SkipWithError("the search failed");
    }
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchPart)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same search read from the records rather than the index of IMEIs,
// for comparison: what a query without the index costs.
void BM_SearchPartInTheRecords(benchmark::State& state) {
  Ledger& ledger = RunsLedger();
  SqliteConnection db(ledger.sqliteFileName());
  for (auto _ : state) {
    SqliteStatement rows(db.get(),
                         "SELECT imei, model FROM lookups WHERE "
                         "instr(imei, '9x9x') > 0 ORDER BY id DESC LIMIT 200");
    while (rows.Step() == SQLITE_ROW) {
    }
  }
}
BENCHMARK(BM_SearchPartInTheRecords)->Unit(benchmark::kMillisecond);

// The page's list of runs: the latest 100 of 200, with their counts.
void BM_Runs(benchmark::State& state) {
  Ledger& ledger = RunsLedger();
  for (auto _ : state) {
    auto runs = LedgerRuns(ledger, 100);
    if (!std::holds_alternative<std::vector<LedgerRunSummary>>(runs) ||
        std::get<std::vector<LedgerRunSummary>>(runs).size() != 100) {
      state.SkipWithError("the runs were not listed");
    }
  }
}
BENCHMARK(BM_Runs)->Unit(benchmark::kMillisecond);

// The first page (500 records) of a run opened on the page: the first run
// and the last of the ledger.
void BM_RunRecordsPage(benchmark::State& state) {
  Ledger& ledger = RunsLedger();
  const std::int64_t run = state.range(0) ? kRuns : 1;
  for (auto _ : state) {
    std::size_t got = 0;
    if (LedgerRunRecords(ledger, run, 0, 500,
                         [&](const LedgerRecord&, std::int64_t) { ++got; }) ||
        got != 500) {
      state.SkipWithError("the page of records was not read");
    }
  }
}
BENCHMARK(BM_RunRecordsPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One ledger shared by the threads of a Record() benchmark, made by its
// first thread. Google Benchmark starts and stops all threads of a run
// together, so the others wait for it.
std::unique_ptr<Ledger> recordLedger;
std::atomic<int> recordLedgers = 0;

void SetUpRecordLedger(benchmark::State& state) {
  if (state.thread_index() == 0) {
    recordLedger = Open(Folder() / ("record-" +
                                    std::to_string(recordLedgers++) + ".db"));
  }
}

// Record() as fast as each thread can: records committed per second.
void BM_Record(benchmark::State& state) {
  SetUpRecordLedger(state);
  int i = 0;
  std::string tag = std::to_string(state.thread_index()) + "-";
  for (auto _ : state) {
    if (recordLedger->Record(Answered(tag + std::to_string(i++)))) {
      state.SkipWithError("a record failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record)->Threads(1)->Threads(8)->UseRealTime();

// Record() from 8 threads that each record every 50 ms, as the program's
// workers do: the time a record takes from the call to its commit.
void BM_RecordEvery50ms(benchmark::State& state) {
  SetUpRecordLedger(state);
  int i = 0;
  std::string tag = std::to_string(state.thread_index()) + "-";
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    if (recordLedger->Record(Answered(tag + std::to_string(i++)))) {
      state.SkipWithError("a record failed");
    }
    state.SetIterationTime(std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - start)
                               .count());
  }
}
BENCHMARK(BM_RecordEvery50ms)
    ->Threads(8)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orlecta

BENCHMARK_MAIN();
