#ifndef ORLECTA_LEDGER_LEDGER_SCHEMA_H_
#define ORLECTA_LEDGER_LEDGER_SCHEMA_H_

// What makes an SQLite database a ledger: its application id, its version
// (user_version), its tables; how a new one is made and an existing one
// checked. The tables are described for readers in ledger/schema.txt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/ledger_error.h"
#include "ledger/ledger_record.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {

// The application id of every ledger ("ORLE"): SQLite keeps it in the
// file's header, so that a ledger is told from any other database.
inline constexpr std::uint32_t kLedgerApplicationId = 0x4F524C45;

// The version of the ledger's tables this program writes and reads, kept in
// SQLite's user_version.
inline constexpr std::uint32_t kLedgerVersion = 1;

// How long a connection waits for another program's transaction to end
// before it gives up (SQLite's busy timeout).
inline constexpr int kLedgerBusyTimeoutMs = 10000;

// The columns of a record, in the order ReadLedgerRecord() reads them.
inline constexpr std::string_view kRecordColumns =
    "imei, answered_at, status, model, activated, shown_model, "
    "shown_activated, imei_valid, error, http_status, run";

// JudgeLedgerHeader()
//
// Tells from the first bytes of a file that is not empty (up to SQLite's
// 100-byte header) whether it may be a ledger this program can use; gives
// the reason when it is not (not an SQLite database, another program's
// database, a newer ledger). Reads nothing else: the file may still be
// damaged further on.
//
// Example:
//   JudgeLedgerHeader("hello\n")->problem  // LedgerProblem::kNotSqlite
std::optional<LedgerReason> JudgeLedgerHeader(std::string_view header);

// JudgeLedgerIdentity()
//
// The same judgement from a database's application id and user_version.
std::optional<LedgerReason> JudgeLedgerIdentity(std::uint32_t applicationId,
                                                std::uint32_t userVersion);

// SetUpLedger()
//
// Makes the connection `db` ready to use the ledger in its file: sets the
// busy timeout and full synchronous writes; when `maybeNew` (the file was
// empty when probed) makes the tables, unless another run made them
// meanwhile; checks that the database is a ledger of this version, whole
// (SQLite's quick_check) and with its tables; turns on write-ahead logging.
// Gives the reason when the file is no usable ledger. Nothing is written
// to an existing file before it has been found to be a ledger.
std::optional<LedgerReason> SetUpLedger(SqliteConnection& db, bool maybeNew);

// SqliteFailure()
//
// Why the last call on `db` failed, as SQLite's result code says: a
// damaged file, a full disk, another program holding the file too long,
// memory; else SQLite's own words.
LedgerReason SqliteFailure(const SqliteConnection& db);

// ReadLedgerRecord()
//
// The record in the current row of `statement`, whose first columns are
// kRecordColumns.
LedgerRecord ReadLedgerRecord(const SqliteStatement& statement);

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_SCHEMA_H_
