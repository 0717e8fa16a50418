/*
 * Checks LedgerErrorText against exact texts in all three languages, including put-in details and
 * a file name in the platform's command-line encoding. It then goes through every problem in every
 * language, checking that the file name appears and that no brace is left.
 */
#include "messages/ledger_words.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

#ifdef _WIN32
// Each spelling gives the same name as that platform's command line would pass it, so the expected
// UTF-8 text is the same on both.
constexpr char kChineseName[] = "\xD5\xCB\xB1\xBE.db";  // 账本.db
#else
constexpr char kChineseName[] = "账本.db";
#endif

TEST(LedgerErrorTextTest, SaysWhatFailedWithWhichFileAndWhy) {
  const struct {
    LedgerError error;
    Language language;
    std::string text;
  } cases[] = {
      {{LedgerAction::kOpen, "x.db", {LedgerProblem::kNotSqlite, {}}},
       Language::kEnglish, "cannot open ledger \"x.db\": not an SQLite database"},
      {{LedgerAction::kOpen, "x.db", {LedgerProblem::kNotSqlite, {}}},
       Language::kSimplifiedChinese, "无法打开账本“x.db”：不是 SQLite 数据库"},
      {{LedgerAction::kOpen, "x.db", {LedgerProblem::kNotSqlite, {}}},
       Language::kTraditionalChinese, "無法打開帳本「x.db」：不是 SQLite 資料庫"},
      {{LedgerAction::kRecord, "a b.db", {LedgerProblem::kDiskFull, {}}},
       Language::kEnglish, "cannot record in ledger \"a b.db\": the disk is full"},
      {{LedgerAction::kOpen,
        "l.db",
        {LedgerProblem::kObjectOfOtherKind, {"lookups", "view", "table"}}},
       Language::kEnglish,
       "cannot open ledger \"l.db\": a ledger whose tables were changed: "
       "lookups is a view, not a table"},
      {{LedgerAction::kOpen, "l.db", {LedgerProblem::kNewerVersion, {"2", "1"}}},
       Language::kSimplifiedChinese,
       "无法打开账本“l.db”：较新版本的程序所建的账本（账本版本 2，本程序只认识版本 "
       "1）"},
      {{LedgerAction::kRead, "l.db",
        {LedgerProblem::kSqliteSays, {"disk I/O error"}}},
       Language::kEnglish, "cannot read ledger \"l.db\": disk I/O error"},
      // A file named in Chinese, as the command line gives it: in code page
      // 936 on Windows, in the locale's character set (UTF-8) elsewhere.
      {{LedgerAction::kOpen, kChineseName, {LedgerProblem::kIsFolder, {}}},
       Language::kEnglish, "cannot open ledger \"账本.db\": is a folder"},
  };
  // Comparing whole strings checks each language's quotation marks and punctuation as well as its
  // wording.
  for (const auto& c : cases) {
    EXPECT_EQ(LedgerErrorText(c.error, c.language), c.text);
  }
}

// Every problem has words of its own in every language, with its details
// put in.
TEST(LedgerErrorTextTest, EveryProblemInEveryLanguage) {
  // Casting each int from 0 to kBadTime covers every problem only while kBadTime is the last
  // enumerator and the values run without gaps. The three placeholder details fill any arguments a
  // text takes.
  for (int p = 0; p <= static_cast<int>(LedgerProblem::kBadTime); ++p) {
    const LedgerError error{LedgerAction::kOpen, "f.db",
                            {static_cast<LedgerProblem>(p), {"D0", "D1", "D2"}}};
    for (const Language language : kLanguages) {
      const std::string text = LedgerErrorText(error, language);
      EXPECT_NE(text.find("f.db"), std::string::npos) << text;
      // A '{' left in the text means a placeholder was not filled.
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orlecta
