#include "batch/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace orlecta {
namespace {

using namespace std::chrono_literals;

constexpr Language kEnglish = Language::kEnglish;
constexpr Language kSimplified = Language::kSimplifiedChinese;
constexpr Language kTraditional = Language::kTraditionalChinese;

TEST(FormatProgressTest, Cases) {
  EXPECT_EQ(FormatProgress(50, 200, 2, 10s, {}, kEnglish),
            "50/200 done, 2 failed, 5.0/s, 0:30 left");
  EXPECT_EQ(FormatProgress(7, std::nullopt, 0, 2s, {}, kEnglish),
            "7 done, 0 failed, 3.5/s");
  EXPECT_EQ(FormatProgress(0, 100, 0, 0s, {}, kEnglish),
            "0/100 done, 0 failed, 0.0/s");
  EXPECT_EQ(FormatProgress(10, 1000, 1, 1s, {}, kEnglish),
            "10/1000 done, 1 failed, 10.0/s, 1:39 left");
  EXPECT_EQ(FormatProgress(7, std::nullopt, 0, 2s, 3, kEnglish),
            "7 done, 0 failed, 3 from the ledger, 3.5/s");
  EXPECT_EQ(FormatProgress(50, 200, 2, 10s, 3, kSimplified),
            "已完成 50/200，失败 2，来自账本 3，每秒 5.0，剩余 0:30");
  EXPECT_EQ(FormatProgress(7, std::nullopt, 0, 2s, {}, kTraditional),
            "已完成 7，失敗 0，每秒 3.5");
}

TEST(FormatOutageTest, Cases) {
  EXPECT_EQ(FormatOutage(42s, 8s, kEnglish),
            "store unreachable for 0:42, next try in 8 s");
  EXPECT_EQ(FormatOutage(65s, std::nullopt, kEnglish),
            "store unreachable for 1:05, trying again");
  EXPECT_EQ(FormatOutage(3599s, 30s, kEnglish),
            "store unreachable for 59:59, next try in 30 s");
  EXPECT_EQ(FormatOutage(42s, 8s, kSimplified),
            "商店已无法连接 0:42，8 秒后再试");
  EXPECT_EQ(FormatOutage(65s, std::nullopt, kTraditional),
            "商店已無法連接 1:05，正在再試");
}

TEST(FormatGiveUpTest, SaysHowLongAndHowMany) {
  BatchSummary summary;
  summary.end = BatchEnd::kGaveUp;
  summary.unreachableFor = 120s;
  summary.notAsked = 292;
  EXPECT_EQ(FormatGiveUp(summary, kEnglish),
            "orlecta: the store was unreachable for 2:00; gave up on 292 "
            "lines without asking the store for them\n");
  EXPECT_EQ(FormatGiveUp(summary, kSimplified),
            "orlecta: 商店无法连接达 2:00；放弃了 292 行，未向商店询问\n");
  summary.notAsked = 1;
  EXPECT_NE(FormatGiveUp(summary, kEnglish).find("on 1 line without"),
            std::string::npos);
}

// What the line writes: rewritten in place, erased at the end.
TEST(ProgressLineTest, RewritesInPlaceAndErases) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file, true, 2, kEnglish);
    line.Update(1, 0);
    line.Update(2, 1);  // the last one shows at once
  }
  std::rewind(file);
  char buffer[512] = {};
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::string written(buffer, size);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_NE(written.find("\r1/2 done, 0 failed"), std::string::npos);
  EXPECT_NE(written.find("\r2/2 done, 1 failed"), std::string::npos);
  // Erased: the last text is covered by spaces and the cursor is back at
  // the start of the line.
  const std::size_t last = written.rfind("2/2 done");
  const std::size_t shown = written.find('\r', last) - last;
  std::string erased(1, '\r');
  erased.append(shown, ' ');
  erased.push_back('\r');
  EXPECT_EQ(written.substr(written.size() - shown - 2), erased);
}

// An outage shows at once beside the counts, and goes when it ends.
TEST(ProgressLineTest, ShowsAnOutageWhileItLasts) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file, true, std::nullopt, kEnglish);
    line.Update(3, 0);
    OutageView view;
    view.active = true;
    view.since = std::chrono::steady_clock::now() - 10s;
    view.nextTry = std::chrono::steady_clock::now() + 4s;
    line.Outage(view);
    line.Outage(OutageView());
  }
  std::rewind(file);
  char buffer[1024] = {};
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::string written(buffer, size);
  const std::size_t outage =
      written.find("3 done, 0 failed, ");
  ASSERT_NE(outage, std::string::npos);
  EXPECT_NE(written.find("; store unreachable for 0:10, next try in 4 s"),
            std::string::npos);
  // The outage's end is shown at once: the last text before the erasure
  // has no outage in it.
  const std::size_t ended = written.rfind("3 done");
  EXPECT_EQ(written.find("unreachable", ended), std::string::npos);
}

// In Chinese the line is code page 936, as all the program's text (a
// terminal gets it in its own character set), and the spaces that erase
// it are as many as its columns: two for each Chinese character.
TEST(ProgressLineTest, ChineseIsCodePage936AndErasedByItsWidth) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file, true, 2, kSimplified);
    line.Update(2, 1);
  }
  std::rewind(file);
  char buffer[512] = {};
  const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::string written(buffer, size);
  // "\r已完成 2/2，失败 1，每秒 ..." in code page 936.
  const std::string done = "\r\xD2\xD1\xCD\xEA\xB3\xC9 2/2\xA3\xAC"
                           "\xCA\xA7\xB0\xDC 1\xA3\xAC";
  ASSERT_EQ(written.find(done), 0u) << written;
  const std::size_t shown = written.find('\r', 1) - 1;
  EXPECT_EQ(written.substr(1 + shown),
            "\r" + std::string(shown, ' ') + "\r");
}

TEST(ProgressLineTest, DisabledWritesNothing) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file, false, 2);
    line.Update(2, 0);
  }
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

}  // namespace
}  // namespace orlecta
