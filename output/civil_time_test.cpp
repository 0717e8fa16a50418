/*
 * Table tests for the two parsers. StoreCalendarDate() must accept only its two forms, as the
 * whole text and naming a real date within the spreadsheet range. UnixSecondsOfLedgerTime() must
 * accept only the exact ledger form.
 */
#include "output/civil_time.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

TEST(StoreCalendarDateTest, TheStoresTwoFormsAndNothingElse) {
  const struct {
    const char* text;
    // nullopt marks a text that must be rejected; EXPECT_EQ compares the optionals, so a wrong
    // date and a wrongly accepted text both fail.
    std::optional<CivilTime> date;
  } cases[] = {
      {"2023-05-06", CivilTime{2023, 5, 6}},
      {"2023年4月18日", CivilTime{2023, 4, 18}},
      {"2022年12月6日", CivilTime{2022, 12, 6}},
      {"2024-2-29", CivilTime{2024, 2, 29}},  // a leap day
      {"2000年02月29日", CivilTime{2000, 2, 29}},
      {"1900-01-01", CivilTime{1900, 1, 1}},
      {"9999-12-31", CivilTime{9999, 12, 31}},
      // Not a date of the calendar, or out of a spreadsheet's range.
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2023-13-01", std::nullopt},
      {"2023-04-31", std::nullopt},
      {"2023-00-10", std::nullopt},
      {"2023年4月0日", std::nullopt},
      {"1899-12-31", std::nullopt},
      // Not one of the forms, or more than one.
      {"", std::nullopt},
      {"%%", std::nullopt},
      {" 2023-05-06", std::nullopt},
      {"2023-05-06 ", std::nullopt},
      {"2023-05-06\x07\x1b[31m", std::nullopt},
      {"\?\?\?\?2023\?-05\?\?-06\?", std::nullopt},
      {"2023/05/06", std::nullopt},
      {"23-05-06", std::nullopt},
      {"2023-005-06", std::nullopt},
      {"2023年4月18", std::nullopt},
      {"2023年4-18", std::nullopt},
      {"2023-4月18日", std::nullopt},
      {"２０２３-05-06", std::nullopt},  // full-width digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreCalendarDate(c.text), c.date) << c.text;
  }
}

TEST(UnixSecondsOfLedgerTimeTest, TheLedgersFormOnly) {
  EXPECT_EQ(UnixSecondsOfLedgerTime("1970-01-01T00:00:00Z"), 0);
  // A day is 86400 seconds, so one day and one second past the epoch gives 86401.
  EXPECT_EQ(UnixSecondsOfLedgerTime("1970-01-02T00:00:01Z"), 86401);
  EXPECT_EQ(UnixSecondsOfLedgerTime("2026-12-13T12:36:29Z"), 1797165389);
  EXPECT_EQ(UnixSecondsOfLedgerTime("2024-02-29T23:59:59Z"), 1709251199);
  for (const char* text :
       {"", "2026-12-13T12:36:29", "2026-12-13 12:36:29Z",
        "2026-12-13T12:36:29+08:00", "2026-02-30T00:00:00Z",
        "2026-12-13T24:00:00Z", "2026-12-13T12:60:00Z"}) {
    // These are rejected for a missing Z, a space in place of T, an offset, a day the month lacks,
    // hour 24 and minute 60; the ranges are checked only after the whole form has matched.
    EXPECT_EQ(UnixSecondsOfLedgerTime(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orlecta
