#include "output/history_records.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

LedgerRecord Record(RecordStatus status) {
  LedgerRecord record;
  record.imei = "小米";
  record.answeredAt = "2026-12-13T12:36:29Z";
  record.status = status;
  record.imeiValid = false;
  record.run = 3;
  if (status == RecordStatus::kAnswered) {
    record.model = "紅米, \"13\"";
    record.activated = "2023-05-06";
    record.shownModel = "\xBC\x74\xC3\xD7, \"13\"";  // 紅米 in code page 936
    record.shownActivated = "2023-05-06";
    record.httpStatus = 200;
  } else if (status == RecordStatus::kFailed) {
    record.error = "http 503";
    record.httpStatus = 503;
  } else {
    record.httpStatus = 200;
  }
  return record;
}

TEST(HistoryTest, OneReadableLinePerRecord) {
  // The IMEI in code page 936 (小米), then what is not empty.
  EXPECT_EQ(HistoryLine(Record(RecordStatus::kAnswered)),
            "2026-12-13T12:36:29Z  \xD0\xA1\xC3\xD7  answered  "
            "\xBC\x74\xC3\xD7, \"13\"  2023-05-06\r\n");
  EXPECT_EQ(HistoryLine(Record(RecordStatus::kNoRecord)),
            "2026-12-13T12:36:29Z  \xD0\xA1\xC3\xD7  no-record\r\n");
  EXPECT_EQ(HistoryLine(Record(RecordStatus::kFailed)),
            "2026-12-13T12:36:29Z  \xD0\xA1\xC3\xD7  failed  http 503\r\n");
}

TEST(HistoryTest, CsvAndJson) {
  EXPECT_EQ(HistoryCsvRecord(Record(RecordStatus::kAnswered)),
            "小米,answered,\"紅米, \"\"13\"\"\",2023-05-06,false,,"
            "2026-12-13T12:36:29Z,200,3\n");
  EXPECT_EQ(HistoryJsonRecord(Record(RecordStatus::kFailed)),
            "{\"imei\":\"小米\",\"status\":\"failed\",\"model\":\"\","
            "\"activated\":\"\",\"imei_valid\":false,\"error\":\"http 503\","
            "\"asked_at\":\"2026-12-13T12:36:29Z\",\"http_status\":503,"
            "\"run\":3}\n");
}

// A ledger's texts with the bytes that would drive a terminal (issue 24,
// fault 9): on a screen each control byte is a question mark, in every
// text of the record; through a pipe the CSV and JSON records keep them,
// quoted or escaped, and a NUL does not end the record.
TEST(HistoryTest, ControlBytesFromTheLedger) {
  LedgerRecord record = Record(RecordStatus::kAnswered);
  record.imei = "86\x1b]0;PWNED\x07\x1b[2J0000000000001";
  record.answeredAt = "2026-12-13T12:36:29Z\x1b[31m";
  record.model = "Mi\r\n11\x7f";
  record.shownModel = "Mi\r\n11\x7f";
  record.error = std::string("x\0y", 3);
  const LedgerRecord shown = ScreenSafeRecord(record);
  EXPECT_EQ(HistoryLine(shown),
            "2026-12-13T12:36:29Z?[31m  86?]0;PWNED??[2J0000000000001  "
            "answered  Mi??11?  2023-05-06  x?y\r\n");
  EXPECT_EQ(HistoryCsvRecord(shown),
            "86?]0;PWNED??[2J0000000000001,answered,Mi??11?,2023-05-06,false,"
            "x?y,2026-12-13T12:36:29Z?[31m,200,3\n");
  EXPECT_EQ(HistoryCsvRecord(record),
            "86\x1b]0;PWNED\x07\x1b[2J0000000000001,answered,\"Mi\r\n11\x7f\","
            "2023-05-06,false," + std::string("x\0y", 3) +
                ",2026-12-13T12:36:29Z\x1b[31m,200,3\n");
  EXPECT_EQ(HistoryJsonRecord(record),
            "{\"imei\":\"86\\u001b]0;PWNED\\u0007\\u001b[2J0000000000001\","
            "\"status\":\"answered\",\"model\":\"Mi\\r\\n11\x7f\","
            "\"activated\":\"2023-05-06\",\"imei_valid\":false,"
            "\"error\":\"x\\u0000y\","
            "\"asked_at\":\"2026-12-13T12:36:29Z\\u001b[31m\","
            "\"http_status\":200,\"run\":3}\n");
}

}  // namespace
}  // namespace orlecta
