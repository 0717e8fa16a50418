#include "output/civil_time.h"

namespace orlecta {
namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsDate(int year, int month, int day) {
  return year >= 1900 && year <= 9999 && month >= 1 && month <= 12 &&
         day >= 1 && day <= DaysInMonth(year, month);
}

// Reads `least` to `most` ASCII digits at the front of `text` as a number
// and takes them off it.
std::optional<int> TakeDigits(std::string_view& text, std::size_t least,
                              std::size_t most) {
  std::size_t count = 0;
  int value = 0;
  while (count < most && count < text.size() && text[count] >= '0' &&
         text[count] <= '9') {
    value = value * 10 + (text[count] - '0');
    ++count;
  }
  if (count < least) return std::nullopt;
  text.remove_prefix(count);
  return value;
}

// Takes `word` off the front of `text`, when it is there.
bool TakeWord(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<CivilTime> StoreCalendarDate(std::string_view text) {
  // The separators of the two forms: "-" and "-", or 年, 月 and 日.
  constexpr std::string_view kDash = "-";
  constexpr std::string_view kYear = "\xE5\xB9\xB4";   // 年
  constexpr std::string_view kMonth = "\xE6\x9C\x88";  // 月
  constexpr std::string_view kDay = "\xE6\x97\xA5";    // 日
  const std::optional<int> year = TakeDigits(text, 4, 4);
  if (!year) return std::nullopt;
  const bool chinese = TakeWord(text, kYear);
  if (!chinese && !TakeWord(text, kDash)) return std::nullopt;
  const std::optional<int> month = TakeDigits(text, 1, 2);
  if (!month || !TakeWord(text, chinese ? kMonth : kDash)) return std::nullopt;
  const std::optional<int> day = TakeDigits(text, 1, 2);
  if (!day) return std::nullopt;
  if (chinese && !TakeWord(text, kDay)) return std::nullopt;
  if (!text.empty() || !IsDate(*year, *month, *day)) return std::nullopt;
  return CivilTime{*year, *month, *day};
}

std::optional<std::int64_t> UnixSecondsOfLedgerTime(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SSZ", every part its full number of digits.
  const std::optional<int> year = TakeDigits(text, 4, 4);
  if (!year || !TakeWord(text, "-")) return std::nullopt;
  const std::optional<int> month = TakeDigits(text, 2, 2);
  if (!month || !TakeWord(text, "-")) return std::nullopt;
  const std::optional<int> day = TakeDigits(text, 2, 2);
  if (!day || !TakeWord(text, "T")) return std::nullopt;
  const std::optional<int> hour = TakeDigits(text, 2, 2);
  if (!hour || !TakeWord(text, ":")) return std::nullopt;
  const std::optional<int> minute = TakeDigits(text, 2, 2);
  if (!minute || !TakeWord(text, ":")) return std::nullopt;
  const std::optional<int> second = TakeDigits(text, 2, 2);
  if (!second || !TakeWord(text, "Z") || !text.empty()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 ||
      *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 +
         *minute * 60 + *second;
}

}  // namespace orlecta
