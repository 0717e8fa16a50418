#ifndef ORLECTA_LEDGER_SQLITE_HANDLE_H_
#define ORLECTA_LEDGER_SQLITE_HANDLE_H_

// The owners of SQLite's two handles, a connection and a prepared statement,
// and the few calls the ledger makes through them.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orlecta {

// SqliteConnection
//
// Owns one database connection and closes it when it goes. Opening never
// creates a file (the ledger makes its file itself, see ledger_file.h), and
// each connection speaks SQL as the ledger writes it: no double-quoted
// string is taken for a literal, on either build. Every connection is
// defensive, as for a file of unknown origin: the schema cannot be written
// by hand, the file's schema calls no function with side effects, and no
// trigger fires and no view is read.
//
// Example:
//   SqliteConnection db("ledger.db");
//   if (!db.ok()) return db.ErrorMessage();
//   if (db.Execute("PRAGMA synchronous = FULL") != SQLITE_OK) ...;
class SqliteConnection {
 public:
  explicit SqliteConnection(const std::string& sqliteFileName);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Whether the open succeeded; when not, ErrorMessage() says why.
  bool ok() const { return ok_; }
  sqlite3* get() const { return db_; }

  // Runs `sql` (one or more statements, no results wanted) and gives
  // SQLite's result code.
  int Execute(const char* sql);

  // SQLite's message for the last call that failed on this connection
  // ("database or disk is full"), as PlainText() gives it.
  std::string ErrorMessage() const;

  // SQLite's primary result code for the last call that failed on this
  // connection (SQLITE_FULL); SQLITE_ERROR when the connection was never
  // made ready, SQLITE_NOMEM when it was never made at all.
  int ErrorCode() const;

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
  std::string failure_;
};

// PlainText()
//
// `text` (a message of SQLite's, or a name read from a ledger) on one line
// (see OneLine()), every other control byte, below 0x20 or 0x7F, replaced
// by a question mark: what a ledger's file holds cannot set a terminal's
// window title or clear its screen through a message that quotes it.
//
// Example:
//   PlainText("malformed database schema (\x1b]0;x\x07)")
//     // "malformed database schema (?]0;x?)"
std::string PlainText(std::string_view text);

// SqliteStatement
//
// Owns one prepared statement and finalizes it when it goes. Bound texts
// are not copied: each must stay alive until the statement is reset, which
// Reset() or the end of a ResetOnExit scope does.
//
// Example:
//   SqliteStatement count(db.get(), "SELECT count(*) FROM lookups WHERE imei = ?1");
//   ResetOnExit reset(count);
//   count.BindText(1, imei);
//   if (count.Step() == SQLITE_ROW) n = count.ColumnInt64(0);
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Whether the statement compiled; when not, the connection's
  // ErrorMessage() says why ("no such column: model").
  bool ok() const { return statement_ != nullptr; }

  void BindText(int index, std::string_view text);
  void BindBlob(int index, std::string_view bytes);
  void BindInt64(int index, std::int64_t value);
  // sqlite3_step(): SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  void Reset();

  // The column's bytes, text or blob alike, as the database keeps them.
  std::string ColumnText(int column) const;
  // The column as UTF-8 text, whatever the database's encoding.
  std::string ColumnUtf8(int column) const;
  std::int64_t ColumnInt64(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// ResetOnExit
//
// Resets a statement when the scope ends, whichever way it ends, so that it
// holds no read transaction open and no pointer to a bound text.
class ResetOnExit {
 public:
  explicit ResetOnExit(SqliteStatement& statement) : statement_(statement) {}
  ~ResetOnExit() { statement_.Reset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  SqliteStatement& statement_;
};

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_SQLITE_HANDLE_H_
