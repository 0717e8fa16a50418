#include "app/history.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "console/screen_text.h"
#include "output/history_records.h"
#include "output/xlsx_writer.h"
#include "text/utf8_from_cp936.h"

namespace orlecta {

int PrintHistory(const Ledger& ledger, const std::vector<Text>& imeis,
                 OutputFormat format, Console& console) {
  std::vector<std::string> wanted;
  wanted.reserve(imeis.size());
  for (const Text& imei : imeis) wanted.push_back(Utf8FromCp936(imei));
  if (format == OutputFormat::kCsv) {
    std::fputs(kHistoryCsvHeader, stdout);
  }
  std::unique_ptr<XlsxWriter> workbook;
  std::optional<std::string> workbookError;
  if (format == OutputFormat::kXlsx) {
    auto made = XlsxWriter::Create(kHistoryColumns, kHistorySheetName);
    if (const auto* why = std::get_if<std::string>(&made)) {
      std::fprintf(stderr, "orlecta: %s\n", why->c_str());
      return 1;
    }
    workbook = std::move(std::get<std::unique_ptr<XlsxWriter>>(made));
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
          case OutputFormat::kXlsx: {
            if (workbookError) return;
            const auto fields = HistoryRow(record);
            std::string_view row[std::size(kHistoryColumns)];
            for (std::size_t i = 0; i < fields.size(); ++i) row[i] = fields[i];
            workbookError = workbook->AddRow(row);
            return;
          }
        }
      });
  std::fflush(stdout);
  if (error) {
    std::fprintf(stderr, "orlecta: %s\n", error->message.c_str());
    return 2;
  }
  if (workbook) {
    if (!workbookError) workbookError = workbook->Finish();
    if (!workbookError) workbookError = workbook->CopyTo(stdout);
    if (workbookError) {
      std::fprintf(stderr, "orlecta: %s\n", workbookError->c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace orlecta
