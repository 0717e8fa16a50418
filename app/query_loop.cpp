#include "app/query_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/answer_writer.h"
#include "app/console.h"
#include "app/interrupt.h"
#include "app/read_input.h"
#include "app/standard_streams.h"
#include "app/terminal_charset.h"
#include "batch/batch_run.h"
#include "batch/progress_line.h"
#include "lookup/activation_lookup.h"
#include "lookup/backoff.h"
#include "text/text.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

bool Failed(const LookupResult& result) {
  return result.status == LookupStatus::kFailed;
}

// One line at a time, as typed: the prompt, the line, the query announced
// before the store is asked, then the answer.
int RunTyped(AnswerWriter& writer, Backoff& backoff) {
  bool anyFailed = false;
  writer.Begin();
  while (const std::optional<Text> imei = ReadStandardInput()) {
    writer.Querying();
    const LookupResult result = LookupActivation(*imei, backoff);
    anyFailed = anyFailed || Failed(result);
    writer.Answer(*imei, result);
  }
  return anyFailed ? 1 : 0;
}

}  // namespace

int RunQueryLoop(const ProgramOptions& options) {
  Console console;
  Backoff backoff;
  const bool fromArguments = !options.imeis.empty();
  const std::unique_ptr<AnswerWriter> writer =
      MakeAnswerWriter(options.format, console, /*prompts=*/!fromArguments);
  if (!fromArguments && InputIsTerminal()) return RunTyped(*writer, backoff);

  // A batch: Ctrl-C ends it here, not in the middle of a write.
  CatchInterrupts();
  AllowConcurrentRequests(options.jobs);
  std::optional<std::size_t> total;
  if (fromArguments) {
    total = options.imeis.size();
  } else {
    total = InputLineCount();
  }
  ProgressLine progress(stderr,
                        !options.quiet && !fromArguments &&
                            !InputIsTerminal() && ErrorIsTerminal(),
                        total);

  std::size_t nextArgument = 0;
  std::size_t done = 0, failed = 0;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    if (!fromArguments) return ReadStandardInput();
    if (nextArgument == options.imeis.size()) return std::nullopt;
    return ArgumentToCp936(options.imeis[nextArgument++]);
  };
  calls.lookUp = [&backoff](const Text& imei, std::stop_token stop) {
    return LookupActivation(imei, backoff, stop);
  };
  calls.answer = [&](Text imei, LookupResult result) {
    writer->Querying();
    writer->Answer(imei, result);
    ++done;
    if (Failed(result)) ++failed;
    progress.Update(done, failed);
  };
  calls.tick = [&progress](const OutageView& view) { progress.Outage(view); };
  calls.interrupted = &Interrupted;

  BatchSettings settings;
  settings.jobs = options.jobs;
  // A read-ahead of eight lines for each lookup in flight keeps every worker
  // busy while an answer that is slow to come holds the later ones back
  // (with two, a batch through a store 50 ms away took a fifth longer).
  settings.readAhead = 8 * static_cast<std::size_t>(options.jobs);
  // As many lookups in a row without a reply as there are workers, and at
  // least three, make an outage.
  settings.outage.threshold = std::max(options.jobs, 3);
  settings.outage.waitForStore = options.waitForStore;

  writer->Begin();
  const BatchSummary summary = RunBatch(settings, std::move(calls));
  progress.Erase();
  if (summary.end == BatchEnd::kInterrupted) {
    // What was printed stays printed; the lookups still in flight and a
    // read of the input that may never return are left to the end of the
    // process.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kInterruptedExitCode);
  }
  if (summary.end == BatchEnd::kGaveUp) {
    std::fputs(FormatGiveUp(summary).c_str(), stderr);
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace orlecta
