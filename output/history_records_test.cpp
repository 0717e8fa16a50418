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

}  // namespace
}  // namespace orlecta
