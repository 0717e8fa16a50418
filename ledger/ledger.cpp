#include "ledger/ledger.h"

#include <utility>

#include "ledger/ledger_file.h"
#include "ledger/ledger_schema.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {
namespace {

// SQLite takes a name that begins with ':' (":memory:") or "file:" for
// something else than a file; said as a relative path, it is the file.
std::string PlainSqliteName(std::string name) {
  if (name.starts_with(':') || name.starts_with("file:")) {
    return "./" + name;
  }
  return name;
}


}  // namespace

// The connection that writes, used by one commit at a time (GroupCommit
// runs them one after the other), and its statements.
struct Ledger::Writer {
  explicit Writer(const std::string& sqliteFileName) : db(sqliteFileName) {}

  std::optional<LedgerReason> Prepare() {
    insertRun.emplace(db.get(), "INSERT INTO runs (started) VALUES (?1)");
    insert.emplace(db.get(),
                   "INSERT INTO lookups (" + std::string(kRecordColumns) +
                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!insertRun->ok() || !insert->ok()) {
      return LedgerReason{LedgerProblem::kDamaged, {db.ErrorMessage()}};
    }
    return std::nullopt;
  }

  SqliteConnection db;
  std::optional<SqliteStatement> insertRun;
  std::optional<SqliteStatement> insert;
  std::string started = LedgerTime(std::chrono::system_clock::now());
};

// The connection Known() reads with, under the ledger's reader lock.
struct Ledger::Reader {
  explicit Reader(const std::string& sqliteFileName) : db(sqliteFileName) {}

  std::optional<LedgerReason> Prepare() {
    if (!db.ok()) return SqliteFailure(db);
    sqlite3_busy_timeout(db.get(), kLedgerBusyTimeoutMs);
    std::string select =
        "SELECT " + std::string(kRecordColumns) + " FROM lookups ";
    // Both find the IMEI's rows through the index lookups_by_imei; the
    // first, the common one, goes straight to its answered rows.
    answered.emplace(db.get(), select +
                                   "WHERE imei = ?1 AND status = 'answered' "
                                   "ORDER BY id DESC LIMIT 1");
    ofRun.emplace(db.get(), select +
                                "WHERE imei = ?1 AND run = ?2 "
                                "ORDER BY id DESC LIMIT 1");
    if (!answered->ok() || !ofRun->ok()) return SqliteFailure(db);
    return std::nullopt;
  }

  SqliteConnection db;
  std::optional<SqliteStatement> answered;
  std::optional<SqliteStatement> ofRun;
};

std::variant<std::unique_ptr<Ledger>, LedgerError> Ledger::Open(
    std::string_view fileName) {
  auto refuse = [&](LedgerReason reason) {
    return LedgerError{LedgerAction::kOpen, std::string(fileName),
                       std::move(reason)};
  };
  // The file is looked at first, by the system and by its first bytes:
  // SQLite opens nothing that is not empty or a ledger.
  auto look = ProbeLedgerFile(fileName);
  if (auto* reason = std::get_if<LedgerReason>(&look)) return refuse(*reason);
  bool empty = std::get<LedgerFileLook>(look).size == 0;
  if (!empty) {
    if (auto reason = JudgeLedgerHeader(std::get<LedgerFileLook>(look).header)) {
      return refuse(*reason);
    }
  }
  std::string sqliteFileName = PlainSqliteName(SqliteFileName(fileName));
  auto writer = std::make_unique<Writer>(sqliteFileName);
  if (!writer->db.ok()) return refuse(SqliteFailure(writer->db));
  if (auto reason = SetUpLedger(writer->db, empty)) return refuse(*reason);
  if (auto reason = writer->Prepare()) return refuse(*reason);
  auto reader = std::make_unique<Reader>(sqliteFileName);
  if (auto reason = reader->Prepare()) return refuse(*reason);
  return std::make_unique<Ledger>(Key(), std::string(fileName),
                                  std::move(sqliteFileName), std::move(writer),
                                  std::move(reader));
}

Ledger::Ledger(Key, std::string fileName, std::string sqliteFileName,
               std::unique_ptr<Writer> writer, std::unique_ptr<Reader> reader)
    : fileName_(std::move(fileName)),
      sqliteFileName_(std::move(sqliteFileName)),
      writer_(std::move(writer)),
      reader_(std::move(reader)),
      commits_([this](std::span<const LedgerRecord* const> records) {
        return Commit(records);
      }) {}

Ledger::~Ledger() = default;

std::optional<LedgerError> Ledger::Record(LedgerRecord record) {
  if (!IsLedgerTime(record.answeredAt)) {
    return LedgerError{LedgerAction::kRecord, fileName_,
                       {LedgerProblem::kBadTime, {PlainText(record.answeredAt)}}};
  }
  if (auto failure = commits_.Submit(record)) {
    return LedgerError{LedgerAction::kRecord, fileName_, std::move(*failure)};
  }
  return std::nullopt;
}

std::optional<LedgerReason> Ledger::Commit(
    std::span<const LedgerRecord* const> records) {
  SqliteConnection& db = writer_->db;
  // BEGIN IMMEDIATE takes the write lock at once, waiting for another
  // program's transaction to end (the busy timeout) rather than failing
  // halfway through.
  if (db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) return SqliteFailure(db);
  std::int64_t run = run_.load(std::memory_order_acquire);
  bool failed = false;
  if (run == 0) {
    // This run's number: its row in runs, made with its first records.
    SqliteStatement& insertRun = *writer_->insertRun;
    ResetOnExit reset(insertRun);
    insertRun.BindText(1, writer_->started);
    failed = insertRun.Step() != SQLITE_DONE;
    run = sqlite3_last_insert_rowid(db.get());
  }
  SqliteStatement& insert = *writer_->insert;
  for (const LedgerRecord* record : records) {
    if (failed) break;
    ResetOnExit reset(insert);
    insert.BindText(1, record->imei);
    insert.BindText(2, record->answeredAt);
    insert.BindText(3, RecordStatusText(record->status));
    insert.BindText(4, record->model);
    insert.BindText(5, record->activated);
    insert.BindBlob(6, record->shownModel);
    insert.BindBlob(7, record->shownActivated);
    insert.BindInt64(8, record->imeiValid ? 1 : 0);
    insert.BindText(9, record->error);
    insert.BindInt64(10, record->httpStatus);
    insert.BindInt64(11, run);
    failed = insert.Step() != SQLITE_DONE;
  }
  if (!failed) failed = db.Execute("COMMIT") != SQLITE_OK;
  if (failed) {
    LedgerReason reason = SqliteFailure(db);
    // SQLite ends some failed transactions itself (a full disk may);
    // whatever is left open is rolled back.
    if (!sqlite3_get_autocommit(db.get())) db.Execute("ROLLBACK");
    return reason;
  }
  run_.store(run, std::memory_order_release);
  return std::nullopt;
}

std::optional<LedgerRecord> Ledger::Known(std::string_view imei,
                                          KnownFrom from) const {
  std::int64_t run = this->run();
  std::lock_guard lock(readerMutex_);
  if (from == KnownFrom::kAnyRun) {
    SqliteStatement& answered = *reader_->answered;
    ResetOnExit reset(answered);
    answered.BindText(1, imei);
    if (answered.Step() == SQLITE_ROW) return ReadLedgerRecord(answered);
  }
  if (run == 0) return std::nullopt;
  SqliteStatement& ofRun = *reader_->ofRun;
  ResetOnExit reset(ofRun);
  ofRun.BindText(1, imei);
  ofRun.BindInt64(2, run);
  if (ofRun.Step() == SQLITE_ROW) return ReadLedgerRecord(ofRun);
  return std::nullopt;
}

std::optional<LedgerError> Ledger::History(
    const std::vector<std::string>& imeis,
    const std::function<void(const LedgerRecord&)>& each) const {
  // A connection of its own, so that `each` may take its time, or call
  // Known(), without holding up the other threads' Known().
  SqliteConnection db(sqliteFileName_);
  auto fail = [&] {
    return LedgerError{LedgerAction::kRead, fileName_, SqliteFailure(db)};
  };
  if (!db.ok()) return fail();
  sqlite3_busy_timeout(db.get(), kLedgerBusyTimeoutMs);
  std::string select =
      "SELECT " + std::string(kRecordColumns) + " FROM lookups ";
  if (!imeis.empty()) {
    // The IMEIs asked for go into a table of this connection's own, in
    // memory: the ledger's file is not written.
    if (db.Execute("PRAGMA temp_store = MEMORY;"
                   "CREATE TEMP TABLE wanted (imei TEXT PRIMARY KEY) "
                   "WITHOUT ROWID") != SQLITE_OK) {
      return fail();
    }
    SqliteStatement want(db.get(),
                         "INSERT OR IGNORE INTO temp.wanted VALUES (?1)");
    if (!want.ok()) return fail();
    for (const std::string& imei : imeis) {
      ResetOnExit reset(want);
      want.BindText(1, imei);
      if (want.Step() != SQLITE_DONE) return fail();
    }
    select += "WHERE imei IN (SELECT imei FROM temp.wanted) ";
  }
  SqliteStatement rows(db.get(), select + "ORDER BY id");
  if (!rows.ok()) return fail();
  ResetOnExit reset(rows);
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) each(ReadLedgerRecord(rows));
  if (step != SQLITE_DONE) return fail();
  return std::nullopt;
}

}  // namespace orlecta
