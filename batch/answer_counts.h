#ifndef ORLECTA_BATCH_ANSWER_COUNTS_H_
#define ORLECTA_BATCH_ANSWER_COUNTS_H_

#include <cstddef>

#include "lookup/activation_lookup.h"

namespace orlecta {

// AnswerCounts
//
// How many lines a run has answered, and how many of each kind: what the
// progress line, the batch's closing line, the exit code and the page's
// counts are made of.
//
// Example:
//   AnswerCounts counts;
//   counts.Count(result);
//   return counts.failed > 0 ? 1 : 0;
struct AnswerCounts {
  std::size_t answered = 0;       // every line answered, blank ones too
  std::size_t answeredCount = 0;  // status "answered"
  std::size_t noRecord = 0;
  std::size_t failed = 0;
  std::size_t blank = 0;  // status "blank": lines not asked
  std::size_t fromLedger = 0;

  // Counts one line's answer.
  void Count(const LookupResult& result);
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_ANSWER_COUNTS_H_
