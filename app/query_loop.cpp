#include "app/query_loop.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "app/answer_writer.h"
#include "app/console.h"
#include "app/in_order.h"
#include "app/progress_line.h"
#include "app/read_input.h"
#include "app/standard_streams.h"
#include "app/terminal_charset.h"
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
  const auto next = [&]() -> std::optional<Text> {
    if (!fromArguments) return ReadStandardInput();
    if (nextArgument == options.imeis.size()) return std::nullopt;
    return ArgumentToCp936(options.imeis[nextArgument++]);
  };
  const auto work = [&backoff](const Text& imei) {
    return LookupActivation(imei, backoff);
  };
  std::size_t done = 0, failed = 0;
  const auto emit = [&](Text imei, LookupResult result) {
    writer->Querying();
    writer->Answer(imei, result);
    ++done;
    if (Failed(result)) ++failed;
    progress.Update(done, failed);
  };

  writer->Begin();
  // A read-ahead of eight lines for each lookup in flight keeps every worker
  // busy while an answer that is slow to come holds the later ones back
  // (with two, a batch through a store 50 ms away took a fifth longer).
  RunInOrder<Text, LookupResult>(options.jobs,
                                 8 * static_cast<std::size_t>(options.jobs),
                                 next, work, emit);
  progress.Erase();
  return failed > 0 ? 1 : 0;
}

}  // namespace orlecta
