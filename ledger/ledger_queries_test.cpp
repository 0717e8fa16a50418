#include "ledger/ledger_queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/ledger_words.h"
#include "tests/support/ledger_test_util.h"

namespace orlecta {
namespace {

using ::testing::ElementsAre;

struct Made {
  std::string imei;
  RecordStatus status;
};

// Three runs of one ledger file, each a Ledger of its own as each start of
// the program is; a fourth that records nothing. Kept open, as a server
// keeps its own while the page reads.
class LedgerQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::vector<Made>> runs = {
        {{"860000000000001", RecordStatus::kAnswered},
         {"860000000000019", RecordStatus::kNoRecord},
         {"490154203237518", RecordStatus::kFailed}},
        {{"490154203237518", RecordStatus::kAnswered}},
        {{"860000000000027", RecordStatus::kFailed},
         {"860000000000035", RecordStatus::kFailed},
         {"小米 860000000000001", RecordStatus::kAnswered},
         {"860000000000043", RecordStatus::kAnswered}},
    };
    for (const auto& records : runs) {
      ledgers_.push_back(OpenLedger(folder_.File("ledger.db")));
      ASSERT_TRUE(ledgers_.back());
      for (const Made& made : records) {
        ASSERT_FALSE(ledgers_.back()->Record(MakeRecord(made.imei, made.status)));
      }
    }
    ledgers_.push_back(OpenLedger(folder_.File("ledger.db")));
    ASSERT_TRUE(ledgers_.back());
  }

  const Ledger& ledger() const { return *ledgers_.back(); }

  TempFolder folder_;
  std::vector<std::unique_ptr<Ledger>> ledgers_;
};

TEST_F(LedgerQueriesTest, RunsNewestFirstWithTheirCounts) {
  auto runs = LedgerRuns(ledger(), 10);
  ASSERT_TRUE(std::holds_alternative<std::vector<LedgerRunSummary>>(runs))
      << LedgerErrorText(std::get<LedgerError>(runs));
  const auto& found = std::get<std::vector<LedgerRunSummary>>(runs);
  ASSERT_EQ(found.size(), 3u);  // the run that recorded nothing is none
  const auto counts = [](const LedgerRunSummary& run) {
    return std::vector<std::size_t>{run.records, run.answered, run.noRecord,
                                    run.failed};
  };
  EXPECT_EQ(found[0].run, ledgers_[2]->run());
  EXPECT_EQ(counts(found[0]), (std::vector<std::size_t>{4, 2, 0, 2}));
  EXPECT_EQ(found[1].run, ledgers_[1]->run());
  EXPECT_EQ(counts(found[1]), (std::vector<std::size_t>{1, 1, 0, 0}));
  EXPECT_EQ(found[2].run, ledgers_[0]->run());
  EXPECT_EQ(counts(found[2]), (std::vector<std::size_t>{3, 1, 1, 1}));
  EXPECT_TRUE(IsLedgerTime(found[0].started));

  auto latest = LedgerRuns(ledger(), 1);
  ASSERT_TRUE(std::holds_alternative<std::vector<LedgerRunSummary>>(latest));
  EXPECT_EQ(std::get<std::vector<LedgerRunSummary>>(latest),
            std::vector<LedgerRunSummary>{found[0]});
}

// A run's records a page at a time, each page asked for after the last
// number of the one before: every record once, in order.
TEST_F(LedgerQueriesTest, ARunsRecordsPageByPage) {
  const std::int64_t run = ledgers_[2]->run();
  std::vector<std::string> imeis;
  std::int64_t after = 0;
  for (int page = 0; page < 5; ++page) {
    std::size_t got = 0;
    ASSERT_FALSE(LedgerRunRecords(ledger(), run, after, 3,
                                  [&](const LedgerRecord& record,
                                      std::int64_t id) {
                                    EXPECT_EQ(record.run, run);
                                    EXPECT_GT(id, after);
                                    imeis.push_back(record.imei);
                                    after = id;
                                    ++got;
                                  }));
    if (got == 0) break;
  }
  EXPECT_THAT(imeis, ElementsAre("860000000000027", "860000000000035",
                                 "小米 860000000000001", "860000000000043"));

  std::vector<std::string> all;
  ASSERT_FALSE(LedgerRunRecords(
      ledger(), ledgers_[0]->run(), 0, 0,
      [&](const LedgerRecord& record, std::int64_t) {
        all.push_back(record.imei);
      }));
  EXPECT_THAT(all, ElementsAre("860000000000001", "860000000000019",
                               "490154203237518"));
}

// A part of an IMEI, wherever it is in it: the records of each IMEI that
// holds it, newest first, at most as many as asked for.
TEST_F(LedgerQueriesTest, SearchByAPartOfAnImei) {
  const struct {
    std::string_view part;
    std::size_t most;
    std::vector<std::string> found;
  } kCases[] = {
      {"3237", 10, {"490154203237518", "490154203237518"}},
      {"0001", 10,
       {"小米 860000000000001", "860000000000019", "860000000000001"}},
      {"860000000000001", 10, {"小米 860000000000001", "860000000000001"}},
      {"小米", 10, {"小米 860000000000001"}},
      {"86000000000", 2, {"860000000000043", "小米 860000000000001"}},
      {"99999", 10, {}},
      {"%", 10, {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> found;
    ASSERT_FALSE(SearchLedger(ledger(), c.part, c.most,
                              [&](const LedgerRecord& record) {
                                found.push_back(record.imei);
                              }));
    EXPECT_EQ(found, c.found) << c.part;
  }
}

}  // namespace
}  // namespace orlecta
