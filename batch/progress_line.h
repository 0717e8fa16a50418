#ifndef ORLECTA_BATCH_PROGRESS_LINE_H_
#define ORLECTA_BATCH_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "batch/batch_run.h"
#include "messages/language.h"

namespace orlecta {

// FormatProgress()
//
// The text of the progress line, in `language` (UTF-8): lines done (of
// `total` when it is known), failures, answers from the ledger (when there
// is one), lines per second over `elapsed`, and the time left when the
// total is known.
//
// Example:
//   EXPECT_EQ(FormatProgress(50, 200, 2, std::chrono::seconds(10)),
//             "50/200 done, 2 failed, 5.0/s, 0:30 left");
//   EXPECT_EQ(FormatProgress(7, std::nullopt, 0, std::chrono::seconds(2), 3),
//             "7 done, 0 failed, 3 from the ledger, 3.5/s");
std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::size_t failed,
                           std::chrono::steady_clock::duration elapsed,
                           std::optional<std::size_t> fromLedger = {},
                           Language language = UserLanguage());

// FormatOutage()
//
// What the progress line adds while the store is unreachable, in
// `language`: for how long, and when the next try starts (nothing when one
// is under way).
//
// Example:
//   EXPECT_EQ(FormatOutage(std::chrono::seconds(42), std::chrono::seconds(8)),
//             "store unreachable for 0:42, next try in 8 s");
//   EXPECT_EQ(FormatOutage(std::chrono::seconds(65), std::nullopt),
//             "store unreachable for 1:05, trying again");
std::string FormatOutage(
    std::chrono::steady_clock::duration unreachableFor,
    std::optional<std::chrono::steady_clock::duration> nextTryIn,
    Language language = UserLanguage());

// FormatGiveUp()
//
// The last line a batch writes on standard error when it gave up on an
// outage (BatchEnd::kGaveUp), in `language`, ended by a line feed.
//
// Example:
//   "orlecta: the store was unreachable for 2:00; gave up on 292 lines
//    without asking the store for them\n"
std::string FormatGiveUp(const BatchSummary& summary,
                         Language language = UserLanguage());

// ProgressLine
//
// One line on `stream` (standard error), in `language`, rewritten
// in place as lookups finish and erased at the end, for long batches run
// from a terminal; while the store is unreachable it says so. It is
// rewritten at most ten times a second. A line that is not `enabled`
// writes nothing.
class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, bool enabled,
               std::optional<std::size_t> total,
               Language language = UserLanguage());
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Update(): `done` lines are answered, `failed` of them failed and, with
  // a ledger, `fromLedger` of them were answered from it.
  void Update(std::size_t done, std::size_t failed,
              std::optional<std::size_t> fromLedger = {});

  // Outage(): the store's state as the batch sees it now.
  void Outage(const OutageView& view);

  // Erase(): takes the line away; the destructor does it too.
  void Erase();

 private:
  void Redraw(bool now);
  void Show(const std::string& text);

  std::FILE* stream_;
  bool enabled_;
  Language language_;
  std::optional<std::size_t> total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::optional<std::size_t> fromLedger_;
  std::string outage_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_;
  std::size_t shownLength_ = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_PROGRESS_LINE_H_
