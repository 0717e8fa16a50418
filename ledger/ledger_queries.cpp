#include "ledger/ledger_queries.h"

#include <utility>

#include "ledger/ledger_schema.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {
namespace {

// A connection of a query's own to the ledger's file, waiting for a
// writer's transaction as the ledger's own connections do.
class QueryConnection {
 public:
  explicit QueryConnection(const Ledger& ledger)
      : ledger_(ledger), db_(ledger.sqliteFileName()) {
    if (db_.ok()) sqlite3_busy_timeout(db_.get(), kLedgerBusyTimeoutMs);
  }

  bool ok() const { return db_.ok(); }
  sqlite3* get() const { return db_.get(); }

  LedgerError Failure() const {
    return LedgerError{LedgerAction::kRead, ledger_.fileName(),
                       SqliteFailure(db_)};
  }

 private:
  const Ledger& ledger_;
  SqliteConnection db_;
};

std::string RecordSelect() {
  return "SELECT " + std::string(kRecordColumns) + ", id FROM lookups ";
}

}  // namespace

std::variant<std::vector<LedgerRunSummary>, LedgerError> LedgerRuns(
    const Ledger& ledger, std::size_t most) {
  QueryConnection db(ledger);
  if (!db.ok()) return db.Failure();
  // The records counted in one pass, grouped by run, and only then joined
  // with the runs' table: were the runs the outer loop, each would read
  // every record.
  SqliteStatement runs(
      db.get(),
      "SELECT counted.run, runs.started, counted.records, counted.answered, "
      "counted.no_record, counted.failed FROM (SELECT run, "
      "count(*) AS records, total(status = 'answered') AS answered, "
      "total(status = 'no-record') AS no_record, "
      "total(status = 'failed') AS failed FROM lookups GROUP BY run) "
      "AS counted CROSS JOIN runs ON runs.id = counted.run "
      "ORDER BY counted.run DESC LIMIT ?1");
  if (!runs.ok()) return db.Failure();
  ResetOnExit reset(runs);
  runs.BindInt64(1, static_cast<std::int64_t>(most));
  std::vector<LedgerRunSummary> found;
  int step;
  while ((step = runs.Step()) == SQLITE_ROW) {
    LedgerRunSummary run;
    run.run = runs.ColumnInt64(0);
    run.started = runs.ColumnText(1);
    run.records = static_cast<std::size_t>(runs.ColumnInt64(2));
    run.answered = static_cast<std::size_t>(runs.ColumnInt64(3));
    run.noRecord = static_cast<std::size_t>(runs.ColumnInt64(4));
    run.failed = static_cast<std::size_t>(runs.ColumnInt64(5));
    found.push_back(std::move(run));
  }
  if (step != SQLITE_DONE) return db.Failure();
  return found;
}

std::optional<LedgerError> LedgerRunRecords(const Ledger& ledger,
                                            std::int64_t run,
                                            std::int64_t after,
                                            std::size_t most,
                                            const NumberedRecordCall& each) {
  QueryConnection db(ledger);
  if (!db.ok()) return db.Failure();
  // The records in the order of their numbers from `after` on: a run's
  // records lie together, so a page of them reads little beyond itself.
  SqliteStatement rows(db.get(), RecordSelect() +
                                     "WHERE id > ?2 AND run = ?1 "
                                     "ORDER BY id LIMIT ?3");
  if (!rows.ok()) return db.Failure();
  ResetOnExit reset(rows);
  rows.BindInt64(1, run);
  rows.BindInt64(2, after);
  rows.BindInt64(3, most == 0 ? -1 : static_cast<std::int64_t>(most));
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) {
    each(ReadLedgerRecord(rows), rows.ColumnInt64(11));
  }
  if (step != SQLITE_DONE) return db.Failure();
  return std::nullopt;
}

std::optional<LedgerError> SearchLedger(
    const Ledger& ledger, std::string_view part, std::size_t most,
    const std::function<void(const LedgerRecord&)>& each) {
  QueryConnection db(ledger);
  if (!db.ok()) return db.Failure();
  // A part of an IMEI can be anywhere in it, so no index finds it; the
  // index of IMEIs is read whole instead of the records (it holds the
  // IMEIs and the records' numbers, a fraction of their bytes), and only
  // the records found are read.
  SqliteStatement rows(
      db.get(), RecordSelect() +
                    "WHERE id IN (SELECT rowid FROM lookups "
                    "INDEXED BY lookups_by_imei WHERE instr(imei, ?1) > 0 "
                    "ORDER BY rowid DESC LIMIT ?2) ORDER BY id DESC");
  if (!rows.ok()) return db.Failure();
  ResetOnExit reset(rows);
  rows.BindText(1, part);
  rows.BindInt64(2, static_cast<std::int64_t>(most));
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) each(ReadLedgerRecord(rows));
  if (step != SQLITE_DONE) return db.Failure();
  return std::nullopt;
}

}  // namespace orlecta
