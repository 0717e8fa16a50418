#ifndef ORLECTA_LEDGER_LEDGER_QUERIES_H_
#define ORLECTA_LEDGER_LEDGER_QUERIES_H_

// What the page reads of a ledger besides an IMEI's answer: the runs and
// what each recorded, and the records of the IMEIs that hold a part the
// user typed. Each query reads on a connection of its own, as History()
// does, so that it holds up no lookup; none writes anything.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/ledger_record.h"

namespace orlecta {

// LedgerRunSummary
//
// One run of a ledger: its number, when it opened the ledger (UTC, as
// LedgerTime() writes it), and the records it made: in all, and of each
// status.
struct LedgerRunSummary {
  std::int64_t run = 0;
  std::string started;
  std::size_t records = 0;
  std::size_t answered = 0;
  std::size_t noRecord = 0;
  std::size_t failed = 0;

  friend bool operator==(const LedgerRunSummary&,
                         const LedgerRunSummary&) = default;
};

// LedgerRuns()
//
// The latest `most` runs that recorded something, newest first; or why the
// ledger could not be read. One pass over the records (a ledger has no
// index by run): about 35 ms of CPU for 100,000 records
// (bench/ledger_bench.cpp).
//
// Example:
//   auto runs = LedgerRuns(ledger, 50);
//   if (auto* error = std::get_if<LedgerError>(&runs)) ...;
std::variant<std::vector<LedgerRunSummary>, LedgerError> LedgerRuns(
    const Ledger& ledger, std::size_t most);

// LedgerRunRecords()
//
// Calls `each` with the records of run `run` that come after the record
// numbered `after` (0: from the first), oldest first, and each one's number
// (lookups.id), at most `most` of them (0: all); gives a LedgerError when
// the ledger could not be read. A page of a long run is asked for after
// the last one's number: no record is read twice.
//
// Example:
//   std::int64_t last = 0;
//   LedgerRunRecords(ledger, 7, 0, 500,
//                    [&](const LedgerRecord& record, std::int64_t id) {
//                      Show(record);
//                      last = id;
//                    });
using NumberedRecordCall =
    std::function<void(const LedgerRecord& record, std::int64_t id)>;
[[nodiscard]] std::optional<LedgerError> LedgerRunRecords(
    const Ledger& ledger, std::int64_t run, std::int64_t after,
    std::size_t most, const NumberedRecordCall& each);

// SearchLedger()
//
// Calls `each` with the records whose IMEI holds `part` anywhere (as typed,
// case and all), newest first, at most `most` of them; gives a LedgerError
// when the ledger could not be read. A part can be anywhere in an IMEI, so
// no index finds it: the search reads the index of IMEIs whole, which is
// smaller than the records, and only the records it finds: about 7 ms of
// CPU through 100,000 records (bench/ledger_bench.cpp).
//
// Example:
//   SearchLedger(ledger, "3237", 200, [&](const LedgerRecord& record) {
//     Show(record);
//   });
[[nodiscard]] std::optional<LedgerError> SearchLedger(
    const Ledger& ledger, std::string_view part, std::size_t most,
    const std::function<void(const LedgerRecord&)>& each);

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_QUERIES_H_
