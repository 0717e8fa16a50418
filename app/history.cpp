#include "app/history.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/answer_writer.h"
#include "app/screen_text.h"
#include "app/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

constexpr char kSeparator[] = "  ";

}  // namespace

Text HistoryLine(const LedgerRecord& record) {
  Text line = record.answeredAt;
  line += kSeparator;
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

Text HistoryCsvRecord(const LedgerRecord& record) {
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

int PrintHistory(const Ledger& ledger, const std::vector<Text>& imeis,
                 OutputFormat format, Console& console) {
  std::vector<std::string> wanted;
  wanted.reserve(imeis.size());
  for (const Text& imei : imeis) wanted.push_back(Utf8FromCp936(imei));
  if (format == OutputFormat::kCsv) {
    std::fputs(kHistoryCsvHeader, stdout);
  }
  const bool onScreen = console.ShowsOnScreen();
  const std::optional<LedgerError> error =
      ledger.History(wanted, [&](const LedgerRecord& record) {
        switch (format) {
          case OutputFormat::kText: {
            LedgerRecord shown = record;
            // What the store wrote reaches a screen without its control
            // bytes, as an answer does.
            if (onScreen) {
              shown.shownModel = ScreenSafe(shown.shownModel);
              shown.shownActivated = ScreenSafe(shown.shownActivated);
              shown.error = ScreenSafe(shown.error);
            }
            console.Write(HistoryLine(shown));
            return;
          }
          case OutputFormat::kCsv:
            std::fputs(HistoryCsvRecord(record).c_str(), stdout);
            return;
          case OutputFormat::kJson:
            std::fputs(HistoryJsonRecord(record).c_str(), stdout);
            return;
        }
      });
  std::fflush(stdout);
  if (error) {
    std::fprintf(stderr, "orlecta: %s\n", error->message.c_str());
    return 2;
  }
  return 0;
}

}  // namespace orlecta
