/*
 * Checks byte for byte the free functions that the writers build on: FailureText() in both
 * languages, the quoting and field count of CsvRecord(), the escaping and key order of
 * JsonRecord(), and StatusName(). Answered() and Failed() build the LookupResult that each case
 * needs. Tables of cases run through one EXPECT_EQ each, so adding a case means adding a row.
 */
#include "output/answer_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

// Sets status and HTTP 200 as a page with an answer would give them; the two strings become
// utf8Fields, the model and activated fields of both record forms.
LookupResult Answered(std::string model, std::string date) {
  LookupResult result;
  result.status = LookupStatus::kAnswered;
  result.httpStatus = 200;
  result.utf8Fields = {model, date};
  return result;
}

// Leaves status at the LookupResult default, which the "a failure" case below expects to print as
// "failed"; FailureText() chooses its line from error and httpStatus alone.
LookupResult Failed(int httpStatus, std::string error) {
  LookupResult result;
  result.httpStatus = httpStatus;
  result.error = std::move(error);
  return result;
}

// In Chinese the lines are byte for byte those the program has always
// printed.
TEST(FailureTextTest, NamesTheHttpStatus) {
  // The expected bytes are the program's code page 936 lines; SayIn() with this language must give
  // them unchanged through ConsoleLine().
  constexpr Language kChinese = Language::kSimplifiedChinese;
  // 查询失败：服务器返回 HTTP 503
  EXPECT_EQ(FailureText(Failed(503, "http 503"), kChinese),
            "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC\xA3\xBA\xB7\xFE\xCE\xF1\xC6\xF7"
            "\xB7\xB5\xBB\xD8 HTTP 503\r\n");
  // 查询失败：无法连接到服务器
  const std::string noReply =
      "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3"
      "\xB5\xBD\xB7\xFE\xCE\xF1\xC6\xF7\r\n";
  // An httpStatus of 0 means no reply came, so the status branch is skipped and the no-reply line
  // is chosen.
  EXPECT_EQ(FailureText(Failed(0, "connect"), kChinese), noReply);
  // A 2xx status with an error still reads as no reply: only a status that IsSuccessStatus()
  // rejects gets named.
  EXPECT_EQ(FailureText(Failed(200, "empty reply"), kChinese), noReply);
  // 查询失败：无法连接到代理服务器
  EXPECT_EQ(FailureText(Failed(0, "proxy"), kChinese),
            "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xDE\xB7\xA8\xC1\xAC"
            "\xBD\xD3\xB5\xBD\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7\r\n");
  // 查询失败：代理服务器要求正确的用户名和密码, also for a 407 that came as
  // a reply
  EXPECT_EQ(FailureText(Failed(407, "proxy auth"), kChinese),
            FailureText(Failed(0, "proxy auth"), kChinese));
  // error is compared before httpStatus, so the 407 above never reaches the HTTP-status line and
  // gives the same text as no reply at all.
  EXPECT_EQ(FailureText(Failed(0, "proxy auth"), kChinese),
            "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC\xA3\xBA\xB4\xFA\xC0\xED\xB7\xFE"
            "\xCE\xF1\xC6\xF7\xD2\xAA\xC7\xF3\xD5\xFD\xC8\xB7\xB5\xC4\xD3\xC3"
            "\xBB\xA7\xC3\xFB\xBA\xCD\xC3\xDC\xC2\xEB\r\n");
}

// The same branches in English; "tls" and "unreachable" match neither proxy error and carry status
// 0, so both fall through to the store line.
TEST(FailureTextTest, InEnglish) {
  const struct {
    LookupResult result;
    const char* line;
  } cases[] = {
      {Failed(503, "http 503"), "Lookup failed: the store answered HTTP 503\r\n"},
      {Failed(0, "tls"), "Lookup failed: could not connect to the store\r\n"},
      {Failed(0, "unreachable"),
       "Lookup failed: could not connect to the store\r\n"},
      {Failed(0, "proxy"), "Lookup failed: could not connect to the proxy\r\n"},
      {Failed(407, "proxy auth"),
       "Lookup failed: the proxy wants a right user name and password\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureText(c.result, Language::kEnglish), c.line);
  }
}

// Only a field holding a comma, a quote, CR or LF is wrapped in quotes, and any quotes inside it
// are doubled. An empty field stays empty between its commas. Without ledger fields every record
// has six fields.
TEST(CsvRecordTest, QuotesWhereNeeded) {
  const struct {
    const char* what;
    std::string imei;
    bool valid;
    LookupResult result;
    std::string line;
  } cases[] = {
      {"plain", "490154203237518", true, Answered("Mi 11", "2023-05-06"),
       "490154203237518,answered,Mi 11,2023-05-06,true,\n"},
      {"comma and quote in the IMEI", "a,\"b\"", false, Answered("X", ""),
       "\"a,\"\"b\"\"\",answered,X,,false,\n"},
      {"line breaks in the model", "1", false, Answered("a\r\nb", "d"),
       "1,answered,\"a\r\nb\",d,false,\n"},
      {"Chinese stays UTF-8", "小米", false, Answered("紅米 ก", "2023年"),
       "小米,answered,紅米 ก,2023年,false,\n"},
      {"a failure", "1", false, Failed(503, "http 503"),
       "1,failed,,,false,http 503\n"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since the table's expected lines alone don't show which case broke.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CsvRecord(c.imei, c.valid, c.result), c.line);
  }
  // A no-record answer prints its empty model and date like any answer; only the status field
  // tells it apart from an answered one with empty fields.
  LookupResult none = Answered("", "");
  none.status = LookupStatus::kNoRecord;
  EXPECT_EQ(CsvRecord("1", false, none), "1,no-record,,,false,\n");
}

// With a ledger, two fields more: where the answer came from, and when the
// store gave it.
TEST(RecordTest, LedgerFields) {
  // fromLedger selects "ledger" for source. Failed() leaves fromLedger unset, so the failure below
  // reads "store", and its empty answeredAt leaves asked_at empty.
  LookupResult fromLedger = Answered("Mi 11", "2023-05-06");
  fromLedger.fromLedger = true;
  fromLedger.answeredAt = "2026-12-13T12:36:29Z";
  LookupResult unreachable = Failed(0, "unreachable");
  EXPECT_EQ(CsvRecord("1", false, fromLedger, true),
            "1,answered,Mi 11,2023-05-06,false,,ledger,2026-12-13T12:36:29Z\n");
  EXPECT_EQ(CsvRecord("1", false, unreachable, true),
            "1,failed,,,false,unreachable,store,\n");
  // ordered_json keeps insertion order, so source and asked_at come last, as in kCsvLedgerHeader.
  EXPECT_EQ(JsonRecord("1", false, fromLedger, true),
            "{\"imei\":\"1\",\"status\":\"answered\",\"model\":\"Mi 11\","
            "\"activated\":\"2023-05-06\",\"imei_valid\":false,\"error\":\"\","
            "\"source\":\"ledger\",\"asked_at\":\"2026-12-13T12:36:29Z\"}\n");
  // Without a ledger, neither field.
  EXPECT_EQ(CsvRecord("1", false, fromLedger),
            "1,answered,Mi 11,2023-05-06,false,\n");
}

// A blank line of a batch: status "blank", every other field empty (no
// source: it came from nowhere).
TEST(RecordTest, BlankLine) {
  EXPECT_EQ(StatusName(LookupStatus::kBlank), std::string("blank"));
  EXPECT_EQ(CsvRecord("", false, BlankResult()), ",blank,,,false,\n");
  // With ledger fields a blank line gets two more empty fields, because SourceName() returns the
  // empty string for kBlank.
  EXPECT_EQ(CsvRecord("", false, BlankResult(), true), ",blank,,,false,,,\n");
  EXPECT_EQ(JsonRecord("", false, BlankResult()),
            "{\"imei\":\"\",\"status\":\"blank\",\"model\":\"\","
            "\"activated\":\"\",\"imei_valid\":false,\"error\":\"\"}\n");
  EXPECT_EQ(JsonRecord("", false, BlankResult(), true),
            "{\"imei\":\"\",\"status\":\"blank\",\"model\":\"\","
            "\"activated\":\"\",\"imei_valid\":false,\"error\":\"\","
            "\"source\":\"\",\"asked_at\":\"\"}\n");
}

TEST(JsonRecordTest, OneObjectPerLine) {
  EXPECT_EQ(JsonRecord("490154203237518", true, Answered("Mi \"11\"", "2023")),
            "{\"imei\":\"490154203237518\",\"status\":\"answered\","
            "\"model\":\"Mi \\\"11\\\"\",\"activated\":\"2023\","
            "\"imei_valid\":true,\"error\":\"\"}\n");
  EXPECT_EQ(JsonRecord("a\x1b", false, Failed(0, "timeout")),
            "{\"imei\":\"a\\u001b\",\"status\":\"failed\",\"model\":\"\","
            "\"activated\":\"\",\"imei_valid\":false,\"error\":\"timeout\"}\n");
  // Chinese is written as it is, not escaped.
  EXPECT_EQ(JsonRecord("小米", false, Answered("紅米", "")),
            "{\"imei\":\"小米\",\"status\":\"answered\",\"model\":\"紅米\","
            "\"activated\":\"\",\"imei_valid\":false,\"error\":\"\"}\n");
}

}  // namespace
}  // namespace orlecta
