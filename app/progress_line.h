#ifndef ORLECTA_APP_PROGRESS_LINE_H_
#define ORLECTA_APP_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace orlecta {

// FormatProgress()
//
// The text of the progress line: lookups done (of `total` when it is
// known), failures, lookups per second over `elapsed`, and the time left
// when the total is known.
//
// Example:
//   EXPECT_EQ(FormatProgress(50, 200, 2, std::chrono::seconds(10)),
//             "50/200 done, 2 failed, 5.0/s, 0:30 left");
//   EXPECT_EQ(FormatProgress(7, std::nullopt, 0, std::chrono::seconds(2)),
//             "7 done, 0 failed, 3.5/s");
std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::size_t failed,
                           std::chrono::steady_clock::duration elapsed);

// ProgressLine
//
// One line on `stream` (standard error), rewritten in place as lookups
// finish and erased at the end, for long batches run from a terminal. It
// is rewritten at most ten times a second. A line that is not `enabled`
// writes nothing.
class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, bool enabled,
               std::optional<std::size_t> total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Update(): `done` lookups have finished, `failed` of them failed.
  void Update(std::size_t done, std::size_t failed);

  // Erase(): takes the line away; the destructor does it too.
  void Erase();

 private:
  void Show(const std::string& text);

  std::FILE* stream_;
  bool enabled_;
  std::optional<std::size_t> total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_;
  std::size_t shownLength_ = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_APP_PROGRESS_LINE_H_
