// Ledger::ToAskAgain(): which lookups a retry asks again.

#include <set>

#include "ledger/ledger.h"
#include "ledger/ledger_schema.h"
#include "ledger/sqlite_handle.h"

namespace orlecta {

std::variant<std::vector<std::string>, LedgerError> Ledger::ToAskAgain(
    const std::vector<std::string>& imeis) const {
  // A connection of its own, as History() has.
  SqliteConnection db(sqliteFileName_);
  auto fail = [&] {
    return LedgerError{LedgerAction::kRead, fileName_, SqliteFailure(db)};
  };
  if (!db.ok()) return fail();
  sqlite3_busy_timeout(db.get(), kLedgerBusyTimeoutMs);
  std::vector<std::string> again;
  int step;
  if (imeis.empty()) {
    // Each IMEI's latest record (the most recent id): with max(), SQLite
    // takes the other columns from the row that holds it.
    SqliteStatement failed(db.get(),
                           "SELECT imei, max(id) AS latest, status "
                           "FROM lookups GROUP BY imei "
                           "HAVING status = 'failed' ORDER BY latest");
    if (!failed.ok()) return fail();
    ResetOnExit reset(failed);
    while ((step = failed.Step()) == SQLITE_ROW) {
      again.push_back(failed.ColumnText(0));
    }
    if (step != SQLITE_DONE) return fail();
    return again;
  }
  SqliteStatement latest(db.get(),
                         "SELECT status FROM lookups WHERE imei = ?1 "
                         "ORDER BY id DESC LIMIT 1");
  if (!latest.ok()) return fail();
  std::set<std::string_view> seen;
  for (const std::string& imei : imeis) {
    if (!seen.insert(imei).second) continue;
    ResetOnExit reset(latest);
    latest.BindText(1, imei);
    step = latest.Step();
    if (step == SQLITE_DONE ||
        (step == SQLITE_ROW && latest.ColumnText(0) == "failed")) {
      again.push_back(imei);
    } else if (step != SQLITE_ROW) {
      return fail();
    }
  }
  return again;
}

}  // namespace orlecta
