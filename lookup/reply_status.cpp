/*
 * Turns a reply's Retry-After value into a wait. A value starting with a digit is read whole as
 * seconds with from_chars. Any other value goes through ParseHttpDate(), which picks one of three
 * fixed layouts and fills DateFields with the small helpers. RetryAfter() then range-checks the
 * fields, lets std::chrono reject impossible days, and subtracts `now`.
 */
#include "lookup/reply_status.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "text/text.h"
#include "web/headers.h"

namespace orlecta {
namespace {

// `count` digits at `text[at]` as a number; nothing unless all are digits.
std::optional<int> Digits(std::string_view text, std::size_t at,
                          std::size_t count) {
  // Bounds come first, so callers may ask past the end; e.g. Digits("08:49:37", 3, 2) is 49.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsAsciiDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Exact, case-sensitive three-letter names: "Nov" is 11, "nov" is nothing.
std::optional<int> MonthNumber(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (name == kMonths[m]) return static_cast<int>(m) + 1;
  }
  return std::nullopt;
}

// Filled unchecked; RetryAfter() applies the ranges.
struct DateFields {
  int year, month, day, hour, minute, second;
};

// "hh:mm:ss" at `text[at]`.
bool ReadTime(std::string_view text, std::size_t at, DateFields& date) {
  const auto h = Digits(text, at, 2), m = Digits(text, at + 3, 2),
             s = Digits(text, at + 6, 2);
  // Digits() has already checked bounds up to `at + 8`, so the two colons can be read safely.
  if (!h || !m || !s || text.size() < at + 8 || text[at + 2] != ':' ||
      text[at + 5] != ':') {
    return false;
  }
  date.hour = *h;
  date.minute = *m;
  date.second = *s;
  return true;
}

// The three forms of an HTTP date:
//   "Sun, 06 Nov 1994 08:49:37 GMT"   (IMF-fixdate)
//   "Sunday, 06-Nov-94 08:49:37 GMT"  (RFC 850; a two-digit year)
//   "Sun Nov  6 08:49:37 1994"        (asctime)
std::optional<DateFields> ParseHttpDate(std::string_view text) {
  DateFields date{};
  // A comma marks the IMF and RFC 850 forms; asctime has none. The weekday before the comma is not
  // checked.
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    std::string_view rest = text.substr(comma + 1);
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const auto day = Digits(rest, 0, 2);
    // At least seven bytes are needed before rest[2], rest[6] and the month are read.
    if (!day || rest.size() < 7) return std::nullopt;
    date.day = *day;
    const auto month = MonthNumber(rest.substr(3, 3));
    if (!month) return std::nullopt;
    date.month = *month;
    std::size_t timeAt;
    // IMF: "06 Nov 1994 08:49:37", so the time starts at 12.
    if (rest[2] == ' ' && rest.size() >= 11 && rest[6] == ' ') {
      const auto year = Digits(rest, 7, 4);
      if (!year || rest.size() < 12 || rest[11] != ' ') return std::nullopt;
      date.year = *year;
      timeAt = 12;
    } else if (rest[2] == '-' && rest[6] == '-') {
      const auto year = Digits(rest, 7, 2);
      if (!year || rest.size() < 10 || rest[9] != ' ') return std::nullopt;
      // Two-digit years: 70 to 99 are the 1900s, as HTTP dates go.
      date.year = *year + (*year >= 70 ? 1900 : 2000);
      timeAt = 10;
    } else {
      return std::nullopt;
    }
    if (!ReadTime(rest, timeAt, date) || rest.substr(timeAt + 8) != " GMT") {
      return std::nullopt;
    }
    return date;
  }
  // asctime: "Www Mmm dd hh:mm:ss yyyy", the day padded with a space.
  if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' ||
      text[10] != ' ' || text[19] != ' ') {
    return std::nullopt;
  }
  const auto month = MonthNumber(text.substr(4, 3));
  const std::string day(text.substr(8, 2));
  // A space-padded day such as " 6" becomes "06" before it is read.
  const auto dayNumber = Digits(text[8] == ' ' ? "0" + day.substr(1) : day, 0, 2);
  const auto year = Digits(text, 20, 4);
  if (!month || !dayNumber || !year || !ReadTime(text, 11, date)) {
    return std::nullopt;
  }
  date.month = *month;
  date.day = *dayNumber;
  date.year = *year;
  return date;
}

}  // namespace

std::optional<std::chrono::seconds> RetryAfter(
    std::string_view headers, std::chrono::system_clock::time_point now) {
  const std::optional<std::string_view> value =
      FindHeader(AfterStatusLine(headers), "Retry-After");
  if (!value || value->empty()) return std::nullopt;
  // "-5" does not start with a digit and fails as a date; "5s" fails the end check below.
  if (IsAsciiDigit(value->front())) {
    int64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (error != std::errc() || end != value->data() + value->size()) {
      // A number too long for 64 bits still asks for a long wait.
      if (error == std::errc::result_out_of_range) {
        return std::chrono::seconds::max();
      }
      return std::nullopt;
    }
    return std::chrono::seconds(seconds);
  }
  const std::optional<DateFields> date = ParseHttpDate(*value);
  if (!date || date->month < 1 || date->day < 1 || date->day > 31 ||
      date->hour > 23 || date->minute > 59 || date->second > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day day{year{date->year}, month{static_cast<unsigned>(date->month)},
                           std::chrono::day{static_cast<unsigned>(date->day)}};
  // Catches days the range check passes, such as 31 February.
  if (!day.ok()) return std::nullopt;
  const sys_seconds then = sys_days{day} + hours{date->hour} +
                           minutes{date->minute} + seconds{date->second};
  // `now` is cut to whole seconds: now 08:49:07.9 against 08:49:37 gives 30 s.
  const seconds wait = duration_cast<seconds>(then - time_point_cast<seconds>(now));
  return wait.count() > 0 ? wait : seconds(0);
}

}  // namespace orlecta
