#ifndef ORLECTA_OUTPUT_CIVIL_TIME_H_
#define ORLECTA_OUTPUT_CIVIL_TIME_H_

// Dates and times as a spreadsheet shows them to people: the store's
// activation date as a calendar date, and the ledger's UTC times in the
// computer's own time zone.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlecta {

// A date and a time of day on a wall clock, without a time zone.
struct CivilTime {
  int year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// StoreCalendarDate()
//
// The calendar date that `text` (UTF-8) names in one of the two forms the
// store writes an activation date in, "2023-05-06" or "2023年4月18日"
// (a month and a day of one or two digits in either), as the whole text; a
// real date of the years 1900 to 9999, the range of a spreadsheet's dates.
// Nothing for any other text.
//
// Example:
//   StoreCalendarDate("2023年4月18日")  // {2023, 4, 18}
//   StoreCalendarDate("2023-02-29")     // nothing: 2023 is no leap year
//   StoreCalendarDate(" 2023-05-06")    // nothing
std::optional<CivilTime> StoreCalendarDate(std::string_view text);

// UnixSecondsOfLedgerTime()
//
// The seconds since 1970-01-01T00:00:00Z of a UTC time as the ledger keeps
// it ("2026-12-13T12:36:29Z", LedgerTime()); nothing for any other text or
// an impossible date or time.
//
// Example:
//   UnixSecondsOfLedgerTime("1970-01-02T00:00:01Z")  // 86401
std::optional<std::int64_t> UnixSecondsOfLedgerTime(std::string_view text);

// LocalCivilTime()
//
// The wall-clock time in the computer's time zone (with its daylight
// saving time rules) at `unixSeconds` since 1970-01-01T00:00:00Z; nothing
// when the system cannot tell. On Linux the zone is the C library's (TZ,
// else /etc/localtime), on Windows the one set in Windows.
//
// Example:
//   // TZ=Asia/Shanghai
//   LocalCivilTime(0)  // {1970, 1, 1, 8, 0, 0}
std::optional<CivilTime> LocalCivilTime(std::int64_t unixSeconds);

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_CIVIL_TIME_H_
