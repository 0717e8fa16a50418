/*
 * Tests XlsxWriter and XlsxCellOf() by writing workbooks, reading each back through Read() in
 * pieces, and unpacking its zip entries with the test helpers to compare each cell's type, value
 * and number format. NewWorkbook() turns a failed Create() into a test failure and a null writer,
 * Bytes() gathers the finished file, and Cells() maps a reference such as "C2" to what that cell
 * holds. The tests cover the answers' workbook built from LookupResult rows, how texts are
 * cleaned, rows spilling into further sheets, removal of the temporary file, CopyTo(), and writers
 * used on several threads at once. Every check on bytes needs a successful Finish() first, since
 * Size() and Read() describe the finished file.
 */
#include "output/xlsx_writer.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "output/answer_workbook.h"
#include "tests/support/xlsx_test_util.h"

namespace orlecta {
namespace {

using ::testing::HasSubstr;

// Create()'s message is recorded as a failure and the caller gets nullptr, which each test stops
// on with ASSERT_NE before touching the writer.
std::unique_ptr<XlsxWriter> NewWorkbook(std::span<const XlsxColumn> columns,
                                        std::size_t recordsPerSheet =
                                            kXlsxMaxRecordsPerSheet) {
  auto made = XlsxWriter::Create(columns, "sheet", recordsPerSheet);
  if (const auto* why = std::get_if<std::string>(&made)) {
    ADD_FAILURE() << *why;
    return nullptr;
  }
  // The writer is moved out of the variant, since a unique_ptr cannot be copied.
  return std::move(std::get<std::unique_ptr<XlsxWriter>>(made));
}

// The whole workbook, read back a piece at a time.
std::string Bytes(const XlsxWriter& writer) {
  std::string bytes;
  // Each Read() asks for up to 1000 bytes, using the length read so far as the offset, so a
  // 2,500-byte workbook takes three reads: 1000, 1000 and 500.
  while (bytes.size() < writer.Size()) {
    const std::optional<std::string> piece = writer.Read(bytes.size(), 1000);
    // An empty piece would leave the length unchanged and the loop spinning, so a failure ends the
    // loop and leaves a short string for the zip parsing to reject.
    if (!piece || piece->empty()) {
      ADD_FAILURE() << "cannot read the workbook at " << bytes.size();
      break;
    }
    bytes += *piece;
  }
  return bytes;
}

// Sheets are numbered from 1, as their zip entries are named: sheet 3 reads
// "xl/worksheets/sheet3.xml". The styles part is passed along because a cell's number format is
// found through its style.
std::map<std::string, SheetCell> Cells(const std::string& workbook,
                                       int sheet = 1) {
  const auto xml = ZipEntry(workbook, "xl/worksheets/sheet" +
                                          std::to_string(sheet) + ".xml");
  const auto styles = ZipEntry(workbook, "xl/styles.xml");
  // An empty map makes every later find() or at() on these cells fail as well.
  if (!xml || !styles) {
    ADD_FAILURE() << "no sheet " << sheet << " or no styles";
    return {};
  }
  return SheetCells(*xml, *styles);
}

// Builds a store answer with HTTP 200 and a fixed UTC answeredAt, which column H shows as local
// time.
LookupResult Answered(std::string model, std::string date) {
  LookupResult result;
  result.status = LookupStatus::kAnswered;
  result.utf8Fields.model = std::move(model);
  result.utf8Fields.date = std::move(date);
  result.httpStatus = 200;
  result.answeredAt = "2026-12-13T12:36:29Z";
  return result;
}

// What a cell holds: its type ("inlineStr" a text, "b" a logical, "" a
// number) and value, and the number format it is shown in.
struct Expected {
  const char* type;
  std::string value;
  const char* format;
};

// The answers' workbook: every text (an IMEI, whatever the store wrote,
// formulas and all) a text cell in the Text format, the store's calendar
// dates date cells, other dates text.
TEST(AnswerWorkbookTest, RecordsBecomeCells) {
  // A result with an error and a 503 but no answer; its row is expected to show "failed" in B, the
  // error in F, and no model or date cells.
  LookupResult failed;
  failed.error = "http 503";
  failed.httpStatus = 503;
  failed.answeredAt = "2026-12-13T12:36:29Z";
  // The same kind of answer, marked as coming from the ledger, so that column G reads "ledger"
  // instead of "store".
  LookupResult fromLedger = Answered("Mi 11", "2021-03-04");
  fromLedger.fromLedger = true;
  // Each case gives an IMEI, its validity, the result, and the cells expected in C (model) and D
  // (date). Serials count days, so 2023-04-18 is 45052 − 18 = 45034 and 2021-03-04 is 45052 − 793
  // = 44259. The IMEI "<&>" checks that XML's special characters come back as written.
  const struct {
    const char* imei;
    bool valid;
    LookupResult result;
    Expected model;
    Expected date;
  } cases[] = {
      // A leading 0 and all 15 digits kept: text, not a number.
      {"012345678901237", true, Answered("Redmi Note 12", "2023-05-06"),
       {"inlineStr", "Redmi Note 12", "@"},
       {"", "45052", "yyyy-mm-dd"}},  // days from 1899-12-30
      {"860000000000001", false,
       Answered("小米 13 Ultra 黑色 (國行)", "2023年4月18日"),
       {"inlineStr", "小米 13 Ultra 黑色 (國行)", "@"},
       {"", "45034", "yyyy-mm-dd"}},
      // What a spreadsheet would take for a formula stays text.
      {"=1+2", false, Answered("=HYPERLINK(\"http://x\",\"y\")", "unknown"),
       {"inlineStr", "=HYPERLINK(\"http://x\",\"y\")", "@"},
       {"inlineStr", "unknown", "@"}},
      {"+1", false, Answered("+1", "2023-02-29"),
       {"inlineStr", "+1", "@"},
       {"inlineStr", "2023-02-29", "@"}},  // no such day
      {"-1", false, Answered("-1", "@SUM(A1)"),
       {"inlineStr", "-1", "@"},
       {"inlineStr", "@SUM(A1)", "@"}},
      // A carriage return is written as the escape Excel reads it by.
      {"@1", false, Answered("\t=1", "\r=1"),
       {"inlineStr", "\t=1", "@"},
       {"inlineStr", "_x000D_=1", "@"}},
      {"<&>", false, fromLedger,
       {"inlineStr", "Mi 11", "@"},
       {"", "44259", "yyyy-mm-dd"}},
  };

  // With ledgerFields the rows also fill G (where the answer came from) and H (when it was asked),
  // which the checks below read.
  auto workbook = NewWorkbook(AnswerColumns(/*ledgerFields=*/true));
  ASSERT_NE(workbook, nullptr);
  for (const auto& c : cases) {
    const AnswerFields fields = AnswerRow(c.imei, c.valid, c.result, true);
    ASSERT_EQ(workbook->AddRow(AnswerRowView(fields)), std::nullopt);
  }
  const AnswerFields failedFields =
      AnswerRow("status-503", false, failed, true);
  ASSERT_EQ(workbook->AddRow(AnswerRowView(failedFields)), std::nullopt);
  ASSERT_EQ(workbook->Finish(), std::nullopt);
  // Rows() counts records and not the header: seven cases plus the failed row make 8.
  EXPECT_EQ(workbook->Rows(), std::size(cases) + 1);
  const auto cells = Cells(Bytes(*workbook));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Row 1 holds the header, so case i sits in row i + 2, and the first case in row 2.
    const std::string row = std::to_string(i + 2);
    SCOPED_TRACE(c.imei);
    const Expected expected[] = {
        {"inlineStr", c.imei, "@"},
        {"inlineStr", "answered", "@"},
        c.model,
        c.date,
        {"b", c.valid ? "1" : "0", "General"},
        {"inlineStr", c.result.fromLedger ? "ledger" : "store", "@"}};
    // F is left out because it holds the error, checked below for its absence. H is left out
    // because its value depends on the computer's zone.
    const char* columns[] = {"A", "B", "C", "D", "E", "G"};
    for (std::size_t k = 0; k < std::size(columns); ++k) {
      const auto cell = cells.find(columns[k] + row);
      ASSERT_NE(cell, cells.end()) << columns[k] << row;
      EXPECT_EQ(cell->second.type, expected[k].type) << columns[k] << row;
      EXPECT_EQ(cell->second.value, expected[k].value) << columns[k] << row;
      EXPECT_EQ(cell->second.format, expected[k].format) << columns[k] << row;
      EXPECT_FALSE(cell->second.formula) << columns[k] << row;
    }
    // No error: no cell.
    EXPECT_EQ(cells.count("F" + row), 0u);
    // When the store answered: a date and time (in the computer's zone).
    const auto asked = cells.find("H" + row);
    ASSERT_NE(asked, cells.end());
    EXPECT_EQ(asked->second.type, "");
    EXPECT_EQ(asked->second.format, "yyyy-mm-dd hh:mm:ss");
    // Only a lower bound is checked because the zone moves the value. 2026-12-13 is serial 46023 +
    // 346 = 46369, so it stays above 46000 even a day either way.
    EXPECT_GT(std::stod(asked->second.value), 46000.0);  // 2025 on
  }
  // The failed row follows the seven cases, in row 9.
  const std::string last = std::to_string(std::size(cases) + 2);
  EXPECT_EQ(cells.at("B" + last).value, "failed");
  EXPECT_EQ(cells.at("F" + last).value, "http 503");
  // Empty texts make no cells, so the failed row has nothing in C or D.
  EXPECT_EQ(cells.count("C" + last), 0u);
  EXPECT_EQ(cells.count("D" + last), 0u);
}

TEST(AnswerWorkbookTest, HeaderRowInChineseAndEnglishFrozenAndBold) {
  // Without ledger fields there are six columns. With no rows added, the header's cells are all
  // the sheet holds, so their count equals the headers'.
  auto workbook = NewWorkbook(AnswerColumns(/*ledgerFields=*/false));
  ASSERT_NE(workbook, nullptr);
  ASSERT_EQ(workbook->Finish(), std::nullopt);
  const std::string bytes = Bytes(*workbook);
  const auto cells = Cells(bytes);
  const char* headers[] = {"IMEI imei",         "状态 status",
                           "型号 model",        "激活日期 activated",
                           "IMEI 有效 imei_valid", "错误 error"};
  ASSERT_EQ(cells.size(), std::size(headers));
  for (std::size_t i = 0; i < std::size(headers); ++i) {
    // 'A' + i walks the columns, from A1 for i = 0 to F1 for i = 5.
    const std::string at = std::string(1, static_cast<char>('A' + i)) + "1";
    EXPECT_EQ(cells.at(at).value, headers[i]);
  }
  const std::string sheet = *ZipEntry(bytes, "xl/worksheets/sheet1.xml");
  EXPECT_THAT(sheet, HasSubstr("<pane ySplit=\"1\" topLeftCell=\"A2\" "
                               "activePane=\"bottomLeft\" state=\"frozen\"/>"));
  // The widths given, and the formats cells typed in later get.
  EXPECT_THAT(sheet,
              HasSubstr("<col min=\"3\" max=\"3\" width=\"30.7109375\""));
  EXPECT_THAT(*ZipEntry(bytes, "xl/styles.xml"), HasSubstr("<b/>"));
}

// What a text cell gets of a text, beyond what the table above shows.
TEST(XlsxCellOfTest, TextsMadeFitForAWorkbook) {
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"\xE5\x95z", "\xEF\xBF\xBDz"},             // invalid UTF-8
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},  // NUL
      {"a\xEF\xBF\xBF", "a\xEF\xBF\xBD"},         // U+FFFF
      // Excel would read _x0041_ as "A"; _x005F_ is its escape of "_".
      {"_x0041_ and _x004_", "_x005F_x0041_ and _x004_"},
      {"\x1b[2J", "\x1b[2J"},  // the library escapes control characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XlsxCellOf(XlsxCellKind::kText, c.text),
              XlsxCell(XlsxText{c.cell}))
        << c.text;
  }
  // Cut to Excel's 32,767 characters; a character beyond the BMP counts
  // as two.
  const std::string many(40000, 'x');
  EXPECT_EQ(std::get<XlsxText>(XlsxCellOf(XlsxCellKind::kText, many)).text,
            std::string(32767, 'x'));
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "\xF0\x9F\x98\x80";  // U+1F600
  // Each U+1F600 counts as two of Excel's 32,767 characters, so 16,383 whole ones fit (32,766
  // characters, 4 bytes each in UTF-8). The next one would need two characters where only one is
  // left, so it is dropped whole and never split.
  EXPECT_EQ(std::get<XlsxText>(XlsxCellOf(XlsxCellKind::kText, wide)).text
                .size(),
            16383u * 4);
  // An empty text gives std::monostate, which is written as no cell at all.
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kText, ""), XlsxCell());

  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kNumber, "503"), XlsxCell(503.0));
  // Sixteen digits exceed kNumber's limit of 15, so the text stays a text cell. "-1" stays text
  // too, since a sign is not accepted.
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kNumber, "1234567890123456"),
            XlsxCell(XlsxText{"1234567890123456"}));
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kNumber, "-1"), XlsxCell(XlsxText{"-1"}));
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kBoolean, "true"), XlsxCell(true));
  // Only lowercase "true" and "false" become logicals.
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kBoolean, "TRUE"),
            XlsxCell(XlsxText{"TRUE"}));
  EXPECT_EQ(XlsxCellOf(XlsxCellKind::kLocalTime, "yesterday"),
            XlsxCell(XlsxText{"yesterday"}));
}

TEST(XlsxWriterTest, MoreRowsThanASheetHoldsGoOnInTheNextSheet) {
  constexpr XlsxColumn kColumns[] = {{"n", 5, XlsxCellKind::kNumber}};
  // With two records per sheet, five rows fill sheets of 2, 2 and 1, named "sheet", "sheet 2" and
  // "sheet 3".
  auto workbook = NewWorkbook(kColumns, /*recordsPerSheet=*/2);
  ASSERT_NE(workbook, nullptr);
  for (const std::string_view n : {"1", "2", "3", "4", "5"}) {
    // std::span(&n, 1) makes a one-text row out of the single string_view.
    ASSERT_EQ(workbook->AddRow(std::span(&n, 1)), std::nullopt);
  }
  ASSERT_EQ(workbook->Finish(), std::nullopt);
  const std::string bytes = Bytes(*workbook);
  EXPECT_THAT(
      *ZipEntry(bytes, "xl/workbook.xml"),
      HasSubstr("<sheet name=\"sheet\" sheetId=\"1\" r:id=\"rId1\"/>"
                "<sheet name=\"sheet 2\" sheetId=\"2\" r:id=\"rId2\"/>"
                "<sheet name=\"sheet 3\" sheetId=\"3\" r:id=\"rId3\"/>"));
  const auto third = Cells(bytes, 3);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third.at("A1").value, "n");  // each sheet has the header
  EXPECT_EQ(third.at("A2").value, "5");
  // Record 4 is the second record of sheet 2, in row 3 under that sheet's header.
  EXPECT_EQ(Cells(bytes, 2).at("A3").value, "4");
}

TEST(XlsxWriterTest, TheFileGoesWithTheWriterFinishedOrNot) {
  constexpr XlsxColumn kColumns[] = {{"text", 5, XlsxCellKind::kText}};
  // The file must exist while the writer lives and be removed once it is destroyed, whether or not
  // Finish() ran.
  for (const bool finish : {false, true}) {
    std::string path;
    {
      auto workbook = NewWorkbook(kColumns);
      ASSERT_NE(workbook, nullptr);
      const std::string_view row[] = {"a"};
      ASSERT_EQ(workbook->AddRow(row), std::nullopt);
      ASSERT_EQ(workbook->AddRow(row), std::nullopt);
      if (finish) {
        ASSERT_EQ(workbook->Finish(), std::nullopt);
      }
      path = workbook->Path();
      std::FILE* file = std::fopen(path.c_str(), "rb");
      EXPECT_NE(file, nullptr) << path;
      if (file != nullptr) std::fclose(file);
    }
    // A null from fopen shows the file is gone once the writer's scope has ended.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << path;
  }
}

TEST(XlsxWriterTest, CopyToWritesTheWholeWorkbook) {
  constexpr XlsxColumn kColumns[] = {{"text", 5, XlsxCellKind::kText}};
  auto workbook = NewWorkbook(kColumns);
  ASSERT_NE(workbook, nullptr);
  const std::string_view row[] = {"小米"};
  ASSERT_EQ(workbook->AddRow(row), std::nullopt);
  ASSERT_EQ(workbook->Finish(), std::nullopt);
  // After Finish(), AddRow() is refused with a message and does not change the workbook.
  EXPECT_EQ(workbook->AddRow(row), "the workbook is finished");
  std::FILE* copy = std::tmpfile();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(workbook->CopyTo(copy), std::nullopt);
  std::rewind(copy);
  // The buffer is one byte larger than Size(), so a copy longer than the workbook would show as a
  // mismatch instead of being cut.
  std::string copied(workbook->Size() + 1, '\0');
  copied.resize(std::fread(copied.data(), 1, copied.size(), copy));
  std::fclose(copy);
  EXPECT_EQ(copied, Bytes(*workbook));
  EXPECT_EQ(Cells(copied).at("A2").value, "小米");
  // A read at exactly Size() is the end and gives an empty piece; a read past it gives nothing.
  EXPECT_EQ(workbook->Read(workbook->Size(), 10), "");
  EXPECT_EQ(workbook->Read(workbook->Size() + 1, 10), std::nullopt);
}

// The page's exports may run at once, each on a thread of the server.
TEST(XlsxWriterTest, WorkbooksWrittenOnSeveralThreadsAtOnce) {
  // Each thread fills only its own slot, so no lock is needed. A thread that fails leaves an empty
  // string, which Cells() then reports.
  std::vector<std::string> workbooks(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < workbooks.size(); ++t) {
    threads.emplace_back([t, &workbooks] {
      auto made = AnswerWorkbook(/*ledgerFields=*/false);
      auto* workbook = std::get_if<std::unique_ptr<XlsxWriter>>(&made);
      if (workbook == nullptr) return;
      const std::string imei = "86000000000000" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        const AnswerFields fields =
            AnswerRow(imei, false, Answered("Mi", "2023-05-06"), false);
        if ((*workbook)->AddRow(AnswerRowView(fields))) return;
      }
      if (!(*workbook)->Finish()) workbooks[t] = Bytes(**workbook);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < workbooks.size(); ++t) {
    const auto cells = Cells(workbooks[t]);
    // 6 header cells plus, for each of the 2000 rows, A to E (5 cells) with no error in F: 12,006
    // cells.
    EXPECT_EQ(cells.size(), 6u + 5u * 2000) << t;  // no error cells
    // Row 2001 holds the 2000th record, the last one written.
    EXPECT_EQ(cells.at("A2001").value, "86000000000000" + std::to_string(t));
  }
}

}  // namespace
}  // namespace orlecta
