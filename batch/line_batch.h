#ifndef ORLECTA_BATCH_LINE_BATCH_H_
#define ORLECTA_BATCH_LINE_BATCH_H_

// A batch of the command line: lines from standard input or the command
// line, looked up several at once, answered in input order by an answer
// writer, with a progress line on the terminal.

#include <cstddef>
#include <functional>
#include <optional>

#include "batch/batch_run.h"
#include "batch/line_lookups.h"
#include "output/answer_writer.h"
#include "text/text.h"

namespace orlecta {

// LineBatch
//
// What a batch of the command line is: its settings, where its lines come
// from (`next`: the next line, nothing at the end), how many there are
// when that is known, whether it shows a progress line, whether it runs
// with a ledger (the progress line then counts the answers it gave) and
// says at the end how many answers came from it, and what ends it at once
// (`interrupted`, Ctrl-C) with which exit code.
struct LineBatch {
  BatchSettings settings;
  std::function<std::optional<Text>()> next;
  std::optional<std::size_t> total;
  bool showProgress = false;
  bool withLedger = false;
  bool sayFromLedger = false;
  std::function<bool()> interrupted;
  int interruptedExitCode = 1;
};

// LineBatchEnd
//
// How a batch ended: its exit code (0 when every lookup got a page, 1 when
// one failed or an answer or a record could not be written, else
// `interruptedExitCode`), and whether the process is to end now, without
// returning further: the batch left lookups in flight, and maybe a read of
// the input that never returns.
struct LineBatchEnd {
  int exitCode = 0;
  bool endNow = false;
};

// RunLineBatch()
//
// Runs `batch` with `lookups` (LineLookups::Fill()) and writes each answer
// with `writer`, from Begin() to End(); answers ready together go out in
// one write. A record that could not be written, or an answer, ends the
// batch with the line that says why; what was answered before is written
// (the workbook too). A batch that gave up on the store says so.
//
// Example:
//   LineBatch batch;
//   batch.next = [] { return ReadStandardInput(); };
//   batch.interrupted = &Interrupted;
//   LineLookups lookups(backoff, ledgerAnswers);
//   const LineBatchEnd end = RunLineBatch(batch, lookups, *writer);
//   if (end.endNow) std::_Exit(end.exitCode);
LineBatchEnd RunLineBatch(LineBatch batch, LineLookups& lookups,
                          AnswerWriter& writer);

// EndOutput()
//
// Ends the writer's output (a workbook is written whole then): 1 when that
// failed (a line on standard error says why), else `exitCode`.
//
// Example:
//   return EndOutput(writer, anyFailed ? 1 : 0);
int EndOutput(AnswerWriter& writer, int exitCode);

}  // namespace orlecta

#endif  // ORLECTA_BATCH_LINE_BATCH_H_
