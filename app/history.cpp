#include "app/history.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "messages/complain.h"
#include "messages/ledger_words.h"
#include "output/history_records.h"
#include "output/xlsx_writer.h"
#include "text/utf8_from_cp936.h"

namespace orlecta {
namespace {

void WriteOut(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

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
      Complain(*why);
      return 1;
    }
    workbook = std::move(std::get<std::unique_ptr<XlsxWriter>>(made));
  }
  const bool onScreen = console.ShowsOnScreen();
  const std::optional<LedgerError> error =
      ledger.History(wanted, [&](const LedgerRecord& stored) {
        // Everything the ledger holds, not only what the store wrote,
        // reaches a screen without its control bytes: the file may have
        // been written by anyone. JSON needs nothing more, as it writes
        // every control byte below 0x20 as an escape ("\u001b").
        const LedgerRecord record = onScreen && format != OutputFormat::kJson
                                        ? ScreenSafeRecord(stored)
                                        : stored;
        switch (format) {
          case OutputFormat::kText:
            console.Write(HistoryLine(record));
            return;
          case OutputFormat::kCsv:
            // Written whole: a NUL in a field (a ledger's text may hold
            // one) does not end the line early.
            WriteOut(HistoryCsvRecord(record));
            return;
          case OutputFormat::kJson:
            WriteOut(HistoryJsonRecord(record));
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
    Complain(LedgerErrorText(*error));
    return 2;
  }
  if (workbook) {
    if (!workbookError) workbookError = workbook->Finish();
    if (!workbookError) workbookError = workbook->CopyTo(stdout);
    if (workbookError) {
      Complain(*workbookError);
      return 1;
    }
  }
  return 0;
}

}  // namespace orlecta
