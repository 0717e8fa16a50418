/*
 * Turns a LedgerRecord into each form of the history output: a console line, a CSV record, a
 * spreadsheet row and a JSON Lines object. The CSV record, the row and the JSON object carry the
 * same nine fields in the same order. ScreenSafeRecord() returns a copy whose text fields have
 * gone through ScreenSafe().
 */
#include "output/history_records.h"

#include <string>

#include <nlohmann/json.hpp>

#include "console/screen_text.h"
#include "output/answer_writer.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

constexpr char kSeparator[] = "  ";

}  // namespace

// The time, IMEI and status always appear; shownModel, shownActivated and error are skipped with
// their separator when empty, so no doubled gap appears.
Text HistoryLine(const LedgerRecord& record) {
  Text line = record.answeredAt;
  line += kSeparator;
  // Only the IMEI is converted from UTF-8 to code page 936; the other parts are appended as the
  // record holds them.
  line += Utf8ToAnsi(BytesFromText(record.imei));
  line += kSeparator;
  line += RecordStatusText(record.status);
  const std::string_view fields[] = {record.shownModel, record.shownActivated,
                                     record.error};
  for (const std::string_view field : fields) {
    if (field.empty()) continue;
    line += kSeparator;
    line += field;
  }
  line += "\r\n";
  return line;
}

// Takes the record by value and returns that copy, leaving the caller's record as it was;
// imeiValid, status, httpStatus and run are not text and pass through.
LedgerRecord ScreenSafeRecord(LedgerRecord record) {
  for (std::string* text :
       {&record.imei, &record.answeredAt, &record.model, &record.activated,
        &record.shownModel, &record.shownActivated, &record.error}) {
    *text = ScreenSafe(*text);
  }
  return record;
}

Text HistoryCsvRecord(const LedgerRecord& record) {
  // The numbers are kept as local strings because fields holds string_views into them, which must
  // stay valid through the loop.
  const std::string httpStatus = std::to_string(record.httpStatus);
  const std::string run = std::to_string(record.run);
  const std::string_view fields[] = {
      record.imei,  RecordStatusText(record.status),
      record.model, record.activated,
      record.imeiValid ? "true" : "false",
      record.error, record.answeredAt,
      httpStatus,   run};
  Text line;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) line.push_back(',');
    AppendCsvField(line, fields[i]);
  }
  line.push_back('\n');
  return line;
}

// Same fields and order as HistoryCsvRecord(); because the array is sized by kHistoryColumns, more
// values than columns fail to compile.
std::array<std::string, std::size(kHistoryColumns)> HistoryRow(
    const LedgerRecord& record) {
  return {record.imei,
          std::string(RecordStatusText(record.status)),
          record.model,
          record.activated,
          record.imeiValid ? "true" : "false",
          record.error,
          record.answeredAt,
          std::to_string(record.httpStatus),
          std::to_string(record.run)};
}

// Unlike the CSV, http_status and run are JSON numbers and imei_valid is a boolean; invalid UTF-8
// is written as U+FFFD instead of throwing.
Text HistoryJsonRecord(const LedgerRecord& record) {
  nlohmann::ordered_json json;
  json["imei"] = record.imei;
  json["status"] = RecordStatusText(record.status);
  json["model"] = record.model;
  json["activated"] = record.activated;
  json["imei_valid"] = record.imeiValid;
  json["error"] = record.error;
  json["asked_at"] = record.answeredAt;
  json["http_status"] = record.httpStatus;
  json["run"] = record.run;
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace orlecta
