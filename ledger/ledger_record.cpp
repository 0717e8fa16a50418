/*
 * Maps statuses to and from the texts of the ledger's `status` column, writes times as UTC to the
 * second, and checks that a text has that shape; RecordStatusFromText() tries each status's text
 * in turn, so it inverts RecordStatusText().
 */
#include "ledger/ledger_record.h"

#include <cstdio>

namespace orlecta {

std::string_view RecordStatusText(RecordStatus status) {
  switch (status) {
    case RecordStatus::kAnswered:
      return "answered";
    case RecordStatus::kNoRecord:
      return "no-record";
    case RecordStatus::kFailed:
      // kFailed and any value outside the enum fall through to "failed".
      break;
  }
  return "failed";
}

std::optional<RecordStatus> RecordStatusFromText(std::string_view text) {
  for (RecordStatus status : {RecordStatus::kAnswered, RecordStatus::kNoRecord,
                              RecordStatus::kFailed}) {
    if (text == RecordStatusText(status)) return status;
  }
  return std::nullopt;
}

std::string LedgerTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(time);
  // floor() rounds times before 1970 down too, so `seconds - day` always lies in 0..86399.
  auto day = floor<days>(seconds);
  year_month_day date(day);
  hh_mm_ss clock(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

bool IsLedgerTime(std::string_view text) {
  constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A '0' in kForm takes any digit and other bytes must match, so only the shape is checked:
    // month 13 passes.
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

}  // namespace orlecta
