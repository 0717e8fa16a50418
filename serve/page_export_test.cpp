/*
 * Tests the page's exports and the two text helpers they rest on. SpreadsheetSafe() is checked
 * against a table of first characters, and SplitCsvRecord() against records built with
 * AppendCsvField(), so splitting must undo that writer exactly. Each PageExport test begins an
 * export through Begun(), adds rows, calls Finish(), then reads the file back in pieces. The CSV
 * is compared byte for byte; the workbook is unzipped and its cells are checked.
 */
#include "serve/page_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/answer_writer.h"
#include "tests/support/xlsx_test_util.h"

namespace orlecta {
namespace {

// The whole file, read back a piece of `piece` bytes at a time.
std::string ReadAll(const PageExport& file, std::size_t piece) {
  std::string all;
  // A Read() that gives nothing or an empty piece ends the loop, so a file shorter than Size()
  // says returns what was read instead of looping forever.
  while (all.size() < file.Size()) {
    const std::optional<std::string> got = file.Read(all.size(), piece);
    if (!got || got->empty()) break;
    all += *got;
  }
  return all;
}

std::unique_ptr<PageExport> Begun(ExportFormat format, bool ledgerFields) {
  auto begun = PageExport::Begin(format, ledgerFields);
  // Begin() gives either the export or a reason. A reason becomes a test failure and a null, which
  // each caller's ASSERT_NE then stops on.
  if (auto* why = std::get_if<std::string>(&begun)) {
    ADD_FAILURE() << *why;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<PageExport>>(begun));
}

// Only the first character counts: "a=b" keeps its inner "=", a leading apostrophe is not doubled,
// and the empty text stays empty.
TEST(SpreadsheetSafeTest, TextsThatBeginAsFormulasGetAnApostrophe) {
  const struct {
    std::string_view field;
    std::string_view written;
  } kCases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+86 123", "'+86 123"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\rcmd", "'\rcmd"},
      {"Mi 11", "Mi 11"},
      {"小米 13", "小米 13"},
      {"a=b", "a=b"},
      {"'quoted", "'quoted"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SpreadsheetSafe(c.field), c.written) << c.field;
  }
}

TEST(SplitCsvRecordTest, TheFieldsCsvRecordWrote) {
  const std::vector<std::vector<std::string>> kRecords = {
      {"860000000000001", "answered", "Mi 11", "2023-05-06", "true", ""},
      {"a,b", "answered", "say \"hi\"", "line\nbreak", "false", ""},
      {"", "blank", "", "", "false", "", "", ""},
      {"小米", "failed", "", "", "false", "http 503", "store",
       "2026-12-13T12:36:29Z"},
  };
  // The writer's own fields are joined by commas and ended with '\n', so the split must drop the
  // line end and undo quoting of commas, quotes and line breaks.
  for (const auto& fields : kRecords) {
    Text line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      AppendCsvField(line, fields[i]);
    }
    line.push_back('\n');
    EXPECT_EQ(SplitCsvRecord(line), fields) << line;
  }
}

// The page's CSV: a byte order mark, the header of --format csv, and the
// records as --format csv writes them but for the texts that did not come
// from the program, which never begin as a formula.
TEST(PageExportTest, CsvForExcel) {
  const auto file = Begun(ExportFormat::kCsv, /*ledgerFields=*/true);
  ASSERT_NE(file, nullptr);
  // The second row's IMEI, model and date, and the fourth row's IMEI, get an apostrophe. The model
  // also holds commas and quotes, so the apostrophe ends up inside its double quotes.
  const std::string_view rows[][8] = {
      {"012345678901237", "answered", "小米 13", "2023年4月18日", "true", "",
       "store", "2026-12-13T12:36:29Z"},
      {"=1+2", "answered", "=HYPERLINK(\"http://x\",\"y\")", "-5", "false",
       "", "ledger", "2026-12-13T12:36:29Z"},
      {"status-503", "failed", "", "", "false", "http 503", "store",
       "2026-12-13T12:36:30Z"},
      {"@860000000000001", kNotAskedStatus, "", "", "false", "", "", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(file->AddRow(row), std::nullopt);
  ASSERT_EQ(file->Finish(), std::nullopt);
  const std::string expected =
      std::string("\xEF\xBB\xBF") + kCsvLedgerHeader +
      "012345678901237,answered,小米 13,2023年4月18日,true,,store,"
      "2026-12-13T12:36:29Z\n"
      "'=1+2,answered,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'-5,false,,"
      "ledger,2026-12-13T12:36:29Z\n"
      "status-503,failed,,,false,http 503,store,2026-12-13T12:36:30Z\n"
      "'@860000000000001,not-asked,,,false,,,\n";
  EXPECT_EQ(file->Size(), expected.size());
  // Pieces of 7 bytes cut the three-byte byte order mark and the Chinese characters apart, yet
  // joined they must match.
  EXPECT_EQ(ReadAll(*file, 7), expected);
  EXPECT_EQ(ReadAll(*file, 1 << 16), expected);
  // An offset past the end gives nothing rather than an empty piece.
  EXPECT_EQ(file->Read(expected.size() + 1, 10), std::nullopt);
}

TEST(PageExportTest, CsvWithoutTheLedgersFields) {
  const auto file = Begun(ExportFormat::kCsv, /*ledgerFields=*/false);
  ASSERT_NE(file, nullptr);
  // Without the ledger's fields a row has six fields and the header is kCsvHeader.
  const std::string_view row[] = {"860000000000001", "no-record", "", "",
                                  "false", ""};
  ASSERT_EQ(file->AddRow(row), std::nullopt);
  ASSERT_EQ(file->Finish(), std::nullopt);
  EXPECT_EQ(ReadAll(*file, 1 << 16),
            std::string("\xEF\xBB\xBF") + kCsvHeader +
                "860000000000001,no-record,,,false,\n");
}

// The workbook of --format xlsx, read back from its file: IMEIs and the
// store's texts as text cells, never a formula; a calendar date a date.
TEST(PageExportTest, Workbook) {
  const auto file = Begun(ExportFormat::kXlsx, /*ledgerFields=*/false);
  ASSERT_NE(file, nullptr);
  const std::string_view rows[][6] = {
      {"012345678901237", "answered", "=HYPERLINK(\"http://x\",\"y\")",
       "2023-05-06", "true", ""},
      {"860000000000001", kNotAskedStatus, "", "", "false", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(file->AddRow(row), std::nullopt);
  ASSERT_EQ(file->Finish(), std::nullopt);
  const std::string bytes = ReadAll(*file, 1000);
  ASSERT_EQ(bytes.size(), file->Size());
  const auto sheet = ZipEntry(bytes, "xl/worksheets/sheet1.xml");
  const auto styles = ZipEntry(bytes, "xl/styles.xml");
  ASSERT_TRUE(sheet && styles);
  const auto cells = SheetCells(*sheet, *styles);
  EXPECT_EQ(cells.at("A2").value, "012345678901237");
  // The "@" text format keeps the IMEI's leading zero.
  EXPECT_EQ(cells.at("A2").format, "@");
  EXPECT_EQ(cells.at("C2").value, "=HYPERLINK(\"http://x\",\"y\")");
  // The text that begins with "=" is stored as a value, not a formula.
  EXPECT_FALSE(cells.at("C2").formula);
  EXPECT_EQ(cells.at("D2").format, "yyyy-mm-dd");
  EXPECT_EQ(cells.at("B3").value, "not-asked");
}

}  // namespace
}  // namespace orlecta
