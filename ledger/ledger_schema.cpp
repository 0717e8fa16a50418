#include "ledger/ledger_schema.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/fatal.h"

namespace orlecta {
namespace {

// The tables of version 1, as ledger/schema.txt describes them. Records are
// never changed or removed: `id` is their order of insertion. SQLite keeps
// each CREATE statement's text as it is written here, and an existing
// ledger's schema must be exactly this text (see CheckLedgerSchema()): a
// change to it, even of a space, is a new version of the ledger.
constexpr const char* kCreateTables = R"sql(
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
)sql";
static_assert(kLedgerApplicationId == 1330793541 && kLedgerVersion == 1,
              "kCreateTables writes both numbers");

// The one object of kCreateTables that a ledger may lack and that is made
// again when it does: it holds nothing the table does not.
constexpr char kIndexName[] = "lookups_by_imei";
constexpr char kCreateIndex[] =
    "CREATE INDEX IF NOT EXISTS lookups_by_imei ON lookups (imei, status)";

constexpr unsigned char kSqliteMagic[] = "SQLite format 3";  // and its NUL

std::uint32_t BigEndianAt(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

LedgerReason Failure(SqliteConnection& db) { return SqliteFailure(db); }

// The one integer a pragma such as "PRAGMA user_version" gives, or the
// reason it gave none.
std::optional<LedgerReason> ReadPragma(SqliteConnection& db, const char* sql,
                                      std::int64_t* value) {
  SqliteStatement pragma(db.get(), sql);
  if (!pragma.ok()) return Failure(db);
  ResetOnExit reset(pragma);
  if (pragma.Step() != SQLITE_ROW) return Failure(db);
  *value = pragma.ColumnInt64(0);
  return std::nullopt;
}

// Makes the tables of a new ledger in an empty database, unless another run
// made them since the file was probed (then they are checked like any
// ledger's). Nothing is written to a database that is not empty.
std::optional<LedgerReason> CreateTablesIfEmpty(SqliteConnection& db) {
  if (db.Execute("PRAGMA auto_vacuum = NONE") != SQLITE_OK ||
      db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    return Failure(db);
  }
  std::int64_t applicationId = 0, userVersion = 0, objects = 0;
  std::optional<LedgerReason> failure =
      ReadPragma(db, "PRAGMA application_id", &applicationId);
  if (!failure) failure = ReadPragma(db, "PRAGMA user_version", &userVersion);
  if (!failure) {
    failure = ReadPragma(db, "SELECT count(*) FROM sqlite_schema", &objects);
  }
  if (!failure && applicationId == 0 && userVersion == 0 && objects == 0 &&
      db.Execute(kCreateTables) != SQLITE_OK) {
    failure = Failure(db);
  }
  if (!failure && db.Execute("COMMIT") != SQLITE_OK) {
    failure = Failure(db);
  }
  if (failure && !sqlite3_get_autocommit(db.get())) db.Execute("ROLLBACK");
  return failure;
}

// One object of a database's schema, as sqlite_schema lists it.
struct SchemaObject {
  std::string type;  // table, index, view or trigger
  std::string name;
  std::string sql;
};

// The objects of the database of `db`, in the order SQLite keeps them, or
// the reason they could not be read.
std::variant<std::vector<SchemaObject>, LedgerReason> ReadSchema(
    SqliteConnection& db) {
  // ColumnUtf8(): the SQL in UTF-8 whatever the database's encoding.
  SqliteStatement objects(db.get(),
                          "SELECT type, name, sql FROM sqlite_schema "
                          "ORDER BY rowid");
  if (!objects.ok()) return Failure(db);
  ResetOnExit reset(objects);
  std::vector<SchemaObject> schema;
  int step;
  while ((step = objects.Step()) == SQLITE_ROW) {
    schema.push_back({objects.ColumnUtf8(0), objects.ColumnUtf8(1),
                      objects.ColumnUtf8(2)});
  }
  if (step != SQLITE_DONE) return Failure(db);
  return schema;
}

// The objects a ledger of this version has: kCreateTables run on a new
// database in memory, so that their text is exactly as SQLite keeps it.
const std::vector<SchemaObject>& LedgerSchema() {
  static const std::vector<SchemaObject> schema = [] {
    SqliteConnection db(":memory:");
    if (!db.ok() || db.Execute(kCreateTables) != SQLITE_OK) {
      FatalError("cannot make the ledger's tables in memory: " +
                 db.ErrorMessage());
    }
    auto read = ReadSchema(db);
    if (std::holds_alternative<LedgerReason>(read)) {
      FatalError("cannot read the ledger's tables in memory: " +
                 db.ErrorMessage());
    }
    return std::get<std::vector<SchemaObject>>(std::move(read));
  }();
  return schema;
}

// `name` as a message quotes it: in double quotes, without control bytes
// (PlainText()), cut after 40 bytes (not inside a UTF-8 character).
std::string QuotedName(std::string_view name) {
  std::string plain = PlainText(name);
  if (plain.size() > 40) {
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    plain = plain.substr(0, cut) + "...";
  }
  return "\"" + plain + "\"";
}

bool SameName(std::string_view a, std::string_view b) {
  // SQLite's names are the same in any case of ASCII letters.
  return a.size() == b.size() &&
         sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

// CheckLedgerSchema()
//
// Whether the database of `db` holds a ledger's objects and nothing else:
// each table, and the index, with exactly the statement kCreateTables makes
// it with; no view, trigger or other table or index. Gives the reason when
// it does not; sets `*indexMissing` when the index alone is missing.
std::optional<LedgerReason> CheckLedgerSchema(SqliteConnection& db,
                                              bool* indexMissing) {
  *indexMissing = false;
  {
    // Texts are read and written in UTF-8; a UTF-16 database would give
    // its texts' bytes in UTF-16.
    SqliteStatement encoding(db.get(), "PRAGMA encoding");
    if (!encoding.ok()) return Failure(db);
    ResetOnExit reset(encoding);
    if (encoding.Step() != SQLITE_ROW) return Failure(db);
    std::string name = encoding.ColumnUtf8(0);
    if (name != "UTF-8") {
      return LedgerReason{LedgerProblem::kNotUtf8, {PlainText(name)}};
    }
  }
  auto read = ReadSchema(db);
  if (auto* failure = std::get_if<LedgerReason>(&read)) return *failure;
  const std::vector<SchemaObject>& found =
      std::get<std::vector<SchemaObject>>(read);
  for (const SchemaObject& ours : LedgerSchema()) {
    auto same = std::find_if(found.begin(), found.end(),
                             [&](const SchemaObject& object) {
                               return object.type != "trigger" &&
                                      SameName(object.name, ours.name);
                             });
    if (same == found.end()) {
      if (ours.name == kIndexName) {
        *indexMissing = true;
        continue;
      }
      return LedgerReason{LedgerProblem::kObjectMissing,
                          {ours.type, ours.name}};
    }
    if (same->type != ours.type) {
      return LedgerReason{LedgerProblem::kObjectOfOtherKind,
                          {ours.name, PlainText(same->type), ours.type}};
    }
    if (same->sql != ours.sql) {
      return LedgerReason{LedgerProblem::kObjectChanged,
                          {ours.type, ours.name}};
    }
  }
  for (const SchemaObject& object : found) {
    bool ours = std::any_of(LedgerSchema().begin(), LedgerSchema().end(),
                            [&](const SchemaObject& known) {
                              return object.type == known.type &&
                                     SameName(object.name, known.name);
                            });
    if (!ours) {
      return LedgerReason{LedgerProblem::kObjectForeign,
                          {PlainText(object.type), QuotedName(object.name)}};
    }
  }
  return std::nullopt;
}

// Makes the index again in a ledger that lacks it (dropped by hand), as a
// new ledger has it: without it each Known() reads every record.
std::optional<LedgerReason> MakeIndexAgain(SqliteConnection& db) {
  if (db.Execute("BEGIN IMMEDIATE") != SQLITE_OK) return Failure(db);
  std::optional<LedgerReason> failure;
  // IF NOT EXISTS: another run may have made it since.
  if (db.Execute(kCreateIndex) != SQLITE_OK ||
      db.Execute("COMMIT") != SQLITE_OK) {
    failure = Failure(db);
  }
  if (failure && !sqlite3_get_autocommit(db.get())) db.Execute("ROLLBACK");
  return failure;
}

}  // namespace

LedgerReason SqliteFailure(const SqliteConnection& db) {
  switch (db.ErrorCode()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return {LedgerProblem::kDamaged, {db.ErrorMessage()}};
    case SQLITE_FULL:
      return {LedgerProblem::kDiskFull, {}};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {LedgerProblem::kBusy, {}};
    case SQLITE_NOMEM:
      return {LedgerProblem::kOutOfMemory, {}};
    default:
      return {LedgerProblem::kSqliteSays, {db.ErrorMessage()}};
  }
}

std::optional<LedgerReason> JudgeLedgerHeader(std::string_view header) {
  if (header.size() < 100 ||
      header.substr(0, sizeof kSqliteMagic) !=
          std::string_view(reinterpret_cast<const char*>(kSqliteMagic),
                           sizeof kSqliteMagic)) {
    return LedgerReason{LedgerProblem::kNotSqlite, {}};
  }
  // The header's fields: user_version at 60, application_id at 68.
  return JudgeLedgerIdentity(BigEndianAt(header, 68), BigEndianAt(header, 60));
}

std::optional<LedgerReason> JudgeLedgerIdentity(std::uint32_t applicationId,
                                                std::uint32_t userVersion) {
  if (applicationId != kLedgerApplicationId) {
    return LedgerReason{LedgerProblem::kOtherProgram, {}};
  }
  if (userVersion > kLedgerVersion) {
    return LedgerReason{LedgerProblem::kNewerVersion,
                        {std::to_string(userVersion),
                         std::to_string(kLedgerVersion)}};
  }
  if (userVersion < kLedgerVersion) {
    return LedgerReason{LedgerProblem::kOldVersion,
                        {std::to_string(userVersion)}};
  }
  return std::nullopt;
}

std::optional<LedgerReason> SetUpLedger(SqliteConnection& db, bool maybeNew) {
  sqlite3_busy_timeout(db.get(), kLedgerBusyTimeoutMs);
  // A committed record survives a power loss: the write-ahead log is
  // synced at every commit.
  if (db.Execute("PRAGMA synchronous = FULL") != SQLITE_OK) {
    return Failure(db);
  }
  if (maybeNew) {
    if (auto failure = CreateTablesIfEmpty(db)) return failure;
  }
  std::int64_t applicationId = 0, userVersion = 0;
  if (auto failure = ReadPragma(db, "PRAGMA application_id", &applicationId)) {
    return failure;
  }
  if (auto failure = ReadPragma(db, "PRAGMA user_version", &userVersion)) {
    return failure;
  }
  if (auto reason = JudgeLedgerIdentity(static_cast<std::uint32_t>(applicationId),
                                        static_cast<std::uint32_t>(userVersion))) {
    return reason;
  }
  // The schema before anything else is read through it: a file whose
  // `lookups` is a view, or that has a trigger, runs nothing.
  bool indexMissing = false;
  if (auto reason = CheckLedgerSchema(db, &indexMissing)) return reason;
  // Every page read once: a truncated or damaged ledger is refused now,
  // not in the middle of a run.
  {
    SqliteStatement check(db.get(), "PRAGMA quick_check(1)");
    if (!check.ok()) return Failure(db);
    ResetOnExit reset(check);
    if (check.Step() != SQLITE_ROW) return Failure(db);
    // The first fault found, which SQLite may write on several lines.
    std::string verdict = check.ColumnText(0);
    if (verdict != "ok") {
      return LedgerReason{LedgerProblem::kDamaged, {PlainText(verdict)}};
    }
  }
  if (indexMissing) {
    if (auto failure = MakeIndexAgain(db)) return failure;
  }
  // Readers and the writer do not wait for each other; the mode stays in
  // the file, so this changes nothing on a ledger opened before. Turning it
  // on takes the file for this connection alone a moment, from a read it
  // already holds, and SQLite does not call the busy handler there (two
  // such connections could wait for each other): when another program
  // reads the file at that moment the ledger waits itself, as long as the
  // busy timeout.
  SqliteStatement journal(db.get(), "PRAGMA journal_mode = WAL");
  if (!journal.ok()) return Failure(db);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kLedgerBusyTimeoutMs);
  for (;;) {
    ResetOnExit reset(journal);
    if (journal.Step() == SQLITE_ROW) {
      std::string mode = journal.ColumnText(0);
      if (mode == "wal") return std::nullopt;
      return LedgerReason{LedgerProblem::kNoWriteAheadLog, {PlainText(mode)}};
    }
    if ((sqlite3_errcode(db.get()) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() > deadline) {
      return Failure(db);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

LedgerRecord ReadLedgerRecord(const SqliteStatement& statement) {
  LedgerRecord record;
  record.imei = statement.ColumnText(0);
  record.answeredAt = statement.ColumnText(1);
  record.status = RecordStatusFromText(statement.ColumnText(2))
                      .value_or(RecordStatus::kFailed);
  record.model = statement.ColumnText(3);
  record.activated = statement.ColumnText(4);
  record.shownModel = statement.ColumnText(5);
  record.shownActivated = statement.ColumnText(6);
  record.imeiValid = statement.ColumnInt64(7) != 0;
  record.error = statement.ColumnText(8);
  record.httpStatus = static_cast<int>(statement.ColumnInt64(9));
  record.run = statement.ColumnInt64(10);
  return record;
}

}  // namespace orlecta
