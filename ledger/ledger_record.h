#ifndef ORLECTA_LEDGER_LEDGER_RECORD_H_
#define ORLECTA_LEDGER_LEDGER_RECORD_H_

// One finished lookup as the ledger keeps it, and the texts it is kept in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// How a lookup ended: the store's page had the model or the date
// (`answered`), a page had neither (`no-record`), no page came (`failed`).
enum class RecordStatus { kAnswered, kNoRecord, kFailed };

// RecordStatusText()
//
// The status as the ledger's `status` column holds it: "answered",
// "no-record" or "failed".
std::string_view RecordStatusText(RecordStatus status);

// RecordStatusFromText()
//
// The reverse of RecordStatusText(); nothing for any other text.
std::optional<RecordStatus> RecordStatusFromText(std::string_view text);

// LedgerRecord
//
// One finished lookup. Texts are UTF-8 and empty when there is none, but
// for `shownModel` and `shownActivated`: the model and the date as the
// program's text output shows them, in its own character set (code page
// 936), kept so that an answer from the ledger is shown byte for byte as
// the store's was;
// `answeredAt` is the time the store answered, in UTC as LedgerTime() writes
// it; `httpStatus` is the final HTTP status, 0 when none came. `run` is the
// run that recorded it: set by the ledger (Ledger::Record() ignores what it
// is given).
struct LedgerRecord {
  std::string imei;
  std::string answeredAt;
  RecordStatus status = RecordStatus::kFailed;
  std::string model;
  std::string activated;
  std::string shownModel;
  std::string shownActivated;
  bool imeiValid = false;
  std::string error;
  int httpStatus = 0;
  std::int64_t run = 0;

  friend bool operator==(const LedgerRecord&, const LedgerRecord&) = default;
};

// LedgerTime()
//
// `time` in UTC as ISO 8601 to the second, as the ledger keeps times.
//
// Example:
//   LedgerTime(std::chrono::system_clock::now())  // "2026-12-13T12:36:29Z"
std::string LedgerTime(std::chrono::system_clock::time_point time);

// IsLedgerTime()
//
// Whether `text` has the form LedgerTime() writes: "YYYY-MM-DDTHH:MM:SSZ".
bool IsLedgerTime(std::string_view text);

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_RECORD_H_
