#include "batch/line_batch.h"

#include <cstdio>
#include <string>
#include <utility>

#include "batch/progress_line.h"
#include "console/error_stream.h"
#include "messages/complain.h"
#include "messages/messages.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {

int EndOutput(AnswerWriter& writer, int exitCode) {
  if (const std::optional<std::string> error = writer.End()) {
    Complain(*error);
    return 1;
  }
  return exitCode;
}

LineBatchEnd RunLineBatch(LineBatch batch, LineLookups& lookups,
                          AnswerWriter& writer) {
  ProgressLine progress(stderr, batch.showProgress, batch.total);
  BatchCalls calls;
  calls.next = std::move(batch.next);
  lookups.Fill(calls, [&](Text imei, const LookupResult& result) {
    // A blank line is not looked up: it keeps its place, and is no answer.
    if (result.status != LookupStatus::kBlank) writer.Querying();
    writer.Answer(imei, result);
    const AnswerCounts& counts = lookups.Counts();
    progress.Update(counts.answered, counts.failed,
                    batch.withLedger
                        ? std::optional<std::size_t>(counts.fromLedger)
                        : std::nullopt);
  });
  // Answers that are ready together go out in one write.
  writer.HoldOutput(true);
  calls.answered = [&writer] { writer.Flush(); };
  calls.tick = [&progress](const OutageView& view) { progress.Outage(view); };
  calls.interrupted = [&] {
    return (batch.interrupted && batch.interrupted()) || lookups.Failed() ||
           writer.Failure().has_value();
  };

  writer.Begin();
  // The welcome and the first prompt, before anything is read: a script
  // may wait for them.
  writer.Flush();
  const BatchSummary summary = RunBatch(batch.settings, std::move(calls));
  writer.HoldOutput(false);
  progress.Erase();
  if (const std::optional<std::string> error = writer.Failure()) {
    Complain(*error);
    return {1, /*endNow=*/true};
  }
  // What was answered before the batch was cut short is written, the
  // workbook too.
  if (lookups.Failed()) {
    Complain(lookups.FailureMessage());
    return {EndOutput(writer, 1), /*endNow=*/true};
  }
  if (summary.end == BatchEnd::kInterrupted) {
    return {EndOutput(writer, batch.interruptedExitCode), /*endNow=*/true};
  }
  if (summary.end == BatchEnd::kGaveUp) {
    WriteToStream(stderr, Utf8ToAnsi(BytesFromText(FormatGiveUp(summary))));
  }
  const AnswerCounts& counts = lookups.Counts();
  if (batch.sayFromLedger) {
    Complain(Say(Message::kAnswersFromLedger,
                 {counts.fromLedger, counts.answered - counts.blank}));
  }
  return {EndOutput(writer, counts.failed > 0 ? 1 : 0), /*endNow=*/false};
}

}  // namespace orlecta
