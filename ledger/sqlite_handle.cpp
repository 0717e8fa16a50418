#include "ledger/sqlite_handle.h"

#include "ledger/one_line.h"

namespace orlecta {

SqliteConnection::SqliteConnection(const std::string& sqliteFileName) {
  // Each connection is used by one thread at a time (the ledger's own
  // locks see to that), so SQLite's per-connection mutex is not needed.
  // Extended result codes tell a full disk from other I/O errors.
  int result = sqlite3_open_v2(
      sqliteFileName.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  ok_ = result == SQLITE_OK;
  if (!ok_) return;
  // A ledger is a file anyone may have written: SQLite's defensive
  // settings, before anything is read from it. No writing to the schema by
  // hand (PRAGMA writable_schema) or to SQLite's own tables; no function
  // with side effects called from the file's schema (trusted_schema off);
  // and no trigger or view, which a ledger has none of, however its schema
  // came to hold one (Ledger::Open() refuses such a file as well).
  const struct {
    int option;
    int value;
  } settings[] = {
      {SQLITE_DBCONFIG_DQS_DML, 0},
      {SQLITE_DBCONFIG_DQS_DDL, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
  };
  for (const auto& setting : settings) {
    int now = -1;
    if (sqlite3_db_config(db_, setting.option, setting.value, &now) !=
            SQLITE_OK ||
        now != setting.value) {
      ok_ = false;
      failure_ = "cannot turn on SQLite's defensive settings";
      return;
    }
  }
}

SqliteConnection::~SqliteConnection() {
  // Every statement is finalized by then (their owners go first), so the
  // connection closes for good and, in WAL mode, the last one to close
  // checkpoints and removes the -wal and -shm files.
  sqlite3_close(db_);
}

int SqliteConnection::Execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::string SqliteConnection::ErrorMessage() const {
  if (!failure_.empty()) return failure_;
  if (db_ == nullptr) return "out of memory";
  // SQLite's messages may quote the file's own names ("malformed database
  // schema (NAME)"): on one line, without a control byte that would reach
  // a terminal.
  return PlainText(sqlite3_errmsg(db_));
}

int SqliteConnection::ErrorCode() const {
  if (db_ == nullptr) return SQLITE_NOMEM;
  if (!failure_.empty()) return SQLITE_ERROR;
  return sqlite3_errcode(db_) & 0xff;
}

std::string PlainText(std::string_view text) {
  std::string plain = OneLine(text);
  for (char& c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return plain;
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &statement_,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::BindText(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text is still a text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  sqlite3_bind_text(statement_, index, bytes, static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

void SqliteStatement::BindBlob(int index, std::string_view bytes) {
  // A null pointer would bind NULL; no bytes are still a blob.
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  sqlite3_bind_blob(statement_, index, data, static_cast<int>(bytes.size()),
                    SQLITE_STATIC);
}

void SqliteStatement::BindInt64(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
}

int SqliteStatement::Step() { return sqlite3_step(statement_); }

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::ColumnText(int column) const {
  // sqlite3_column_blob() gives a text's bytes as they are, too.
  const void* data = sqlite3_column_blob(statement_, column);
  int bytes = sqlite3_column_bytes(statement_, column);
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data),
                     static_cast<std::size_t>(bytes));
}

std::string SqliteStatement::ColumnUtf8(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  int bytes = sqlite3_column_bytes(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(bytes));
}

std::int64_t SqliteStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

}  // namespace orlecta
