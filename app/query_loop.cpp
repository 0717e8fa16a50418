#include "app/query_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/history.h"
#include "app/interrupt.h"
#include "batch/batch_lookups.h"
#include "batch/batch_run.h"
#include "batch/ledger_answers.h"
#include "batch/progress_line.h"
#include "console/console.h"
#include "console/read_input.h"
#include "console/standard_streams.h"
#include "console/terminal_charset.h"
#include "ledger/ledger.h"
#include "lookup/activation_lookup.h"
#include "lookup/backoff.h"
#include "output/answer_writer.h"
#include "serve/access_token.h"
#include "serve/page_run.h"
#include "serve/page_server.h"
#include "text/text.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

bool Failed(const LookupResult& result) {
  return result.status == LookupStatus::kFailed;
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "orlecta: %s\n", message.c_str());
}

// The ledger of `options`, or nothing without one; `exitCode` is set when
// the file is refused (the line that says why is printed).
std::unique_ptr<Ledger> OpenLedger(const ProgramOptions& options,
                                   std::optional<int>& exitCode) {
  if (options.ledger.empty()) return nullptr;
  auto opened = Ledger::Open(options.ledger);
  if (const auto* error = std::get_if<LedgerError>(&opened)) {
    PrintError(error->message);
    exitCode = 2;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Ledger>>(opened));
}

// One line at a time, as typed: the prompt, the line, the query announced
// before the store is asked (or the ledger answers), then the answer.
int RunTyped(AnswerWriter& writer, Backoff& backoff, LedgerAnswers* ledger) {
  bool anyFailed = false;
  writer.Begin();
  while (const std::optional<Text> imei = ReadStandardInput()) {
    writer.Querying();
    std::optional<LookupResult> result;
    if (ledger != nullptr) result = ledger->Known(*imei);
    if (!result) {
      result = LookupActivation(*imei, backoff);
      if (ledger != nullptr) {
        if (auto error = ledger->Record(*imei, *result)) {
          PrintError(*error);
          return 1;
        }
      }
    }
    anyFailed = anyFailed || Failed(*result);
    writer.Answer(*imei, *result);
  }
  return anyFailed ? 1 : 0;
}

// Ends the process at once, with what was printed flushed: a batch left its
// lookups in flight, and maybe a read of the input that never returns.
[[noreturn]] void EndNow(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

// How a batch of the command line or of the page runs.
BatchSettings BatchSettingsFor(const ProgramOptions& options, bool withLedger) {
  BatchSettings settings;
  settings.jobs = options.jobs;
  // A read-ahead of eight lines for each lookup in flight keeps every worker
  // busy while an answer that is slow to come holds the later ones back
  // (with two, a batch through a store 50 ms away took a fifth longer).
  settings.readAhead = 8 * static_cast<std::size_t>(options.jobs);
  // With a ledger, a line is asked at most once in a run.
  settings.askEachLineOnce = withLedger;
  // As many lookups in a row without a reply as there are workers, and at
  // least three, make an outage.
  settings.outage.threshold = std::max(options.jobs, 3);
  settings.outage.waitForStore = options.waitForStore;
  return settings;
}

// One run of the page's lookups. With a ledger, a run of the ledger of its
// own (each Ledger object is a run): a line an earlier page run answered is
// answered from the ledger, with that source, and one it got no answer for
// (no record, a failure) is asked again, as a second run of the command
// line would; within the run each line is asked once.
struct PageRunLookups {
  PageRunLookups(Backoff& backoff, const ProgramOptions& options,
                 Ledger* startUpLedger) {
    if (startUpLedger != nullptr) {
      auto opened = Ledger::Open(options.ledger);
      if (auto* ledger = std::get_if<std::unique_ptr<Ledger>>(&opened)) {
        ownLedger = std::move(*ledger);
      }
      // The file was a ledger at start-up; should it not open now, the
      // run records in the program's own run of it.
      answers.emplace(ownLedger ? *ownLedger : *startUpLedger,
                      options.refresh);
    }
    lookups.emplace(backoff, answers ? &*answers : nullptr);
  }

  std::unique_ptr<Ledger> ownLedger;
  std::optional<LedgerAnswers> answers;
  std::optional<BatchLookups> lookups;
};

// orlecta serve: the page, until Ctrl-C.
int RunServe(const ProgramOptions& options, Ledger* ledger) {
  CatchInterrupts();
  AllowConcurrentRequests(options.jobs);
  const std::optional<std::string> token = NewAccessToken();
  if (!token) {
    PrintError("cannot make an access token: the system gives no randomness");
    return 2;
  }
  Backoff backoff;
  BatchSettings settings = BatchSettingsFor(options, ledger != nullptr);
  // The list is in memory: the next line is always there at once.
  settings.inputNeverWaits = true;
  // The lookups of the run going, made and used on the run's own thread
  // (a run's thread starts after the one before it has ended).
  std::unique_ptr<PageRunLookups> lookups;
  PageRun run(
      settings,
      [&](BatchCalls& calls) {
        lookups = std::make_unique<PageRunLookups>(backoff, options, ledger);
        lookups->lookups->Fill(calls);
      },
      /*ledgerFields=*/ledger != nullptr,
      [&lookups]() -> std::optional<std::string> {
        if (!lookups->lookups->Failed()) return std::nullopt;
        return lookups->lookups->FailureMessage();
      });
  PageServerSettings serving;
  serving.port = options.port;
  serving.token = *token;
  serving.ledger = ledger;
  return ServePage(serving, run, &Interrupted);
}

// A batch: the lines of standard input, or the IMEIs given as arguments,
// looked up several at once and answered in input order.
int RunBatchOfLines(const ProgramOptions& options, const Ledger* ledger,
                    LedgerAnswers* answers, AnswerWriter& writer) {
  const bool fromArguments = !options.imeis.empty();
  // Ctrl-C ends it here, not in the middle of a write.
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

  Backoff backoff;
  BatchLookups lookups(backoff, answers);
  std::size_t nextArgument = 0;
  std::size_t done = 0, failed = 0, fromLedger = 0;
  BatchCalls calls;
  calls.next = [&]() -> std::optional<Text> {
    if (!fromArguments) return ReadStandardInput();
    if (nextArgument == options.imeis.size()) return std::nullopt;
    return ArgumentToCp936(options.imeis[nextArgument++]);
  };
  lookups.Fill(calls);
  calls.answer = [&](Text imei, LookupResult result) {
    // Not recorded: not printed either.
    if (lookups.Failed()) return;
    writer.Querying();
    writer.Answer(imei, result);
    ++done;
    if (Failed(result)) ++failed;
    if (result.fromLedger) ++fromLedger;
    progress.Update(done, failed,
                    ledger ? std::optional<std::size_t>(fromLedger)
                           : std::nullopt);
  };
  // Answers that are ready together go out in one write.
  writer.HoldOutput(true);
  calls.answered = [&writer] { writer.Flush(); };
  calls.tick = [&progress](const OutageView& view) { progress.Outage(view); };
  calls.interrupted = [&lookups] { return Interrupted() || lookups.Failed(); };

  BatchSettings settings = BatchSettingsFor(options, ledger != nullptr);
  // A file or the command line: the next line is always there at once.
  settings.inputNeverWaits = total.has_value();

  writer.Begin();
  // The welcome and the first prompt, before anything is read: a script
  // may wait for them.
  writer.Flush();
  const BatchSummary summary = RunBatch(settings, std::move(calls));
  writer.HoldOutput(false);
  progress.Erase();
  if (lookups.Failed()) {
    PrintError(lookups.FailureMessage());
    EndNow(1);
  }
  if (summary.end == BatchEnd::kInterrupted) EndNow(kInterruptedExitCode);
  if (summary.end == BatchEnd::kGaveUp) {
    std::fputs(FormatGiveUp(summary).c_str(), stderr);
  }
  if (ledger) {
    std::fprintf(stderr, "orlecta: %zu of %zu answers came from the ledger\n",
                 fromLedger, done);
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int RunQueryLoop(const ProgramOptions& options) {
  UseProxyForLookups(options.proxy);
  Console console;
  std::optional<int> refused;
  const std::unique_ptr<Ledger> ledger = OpenLedger(options, refused);
  if (refused) return *refused;
  if (options.history) {
    std::vector<Text> imeis;
    for (const std::string& imei : options.imeis) {
      imeis.push_back(ArgumentToCp936(imei));
    }
    return PrintHistory(*ledger, imeis, options.format, console);
  }
  std::optional<LedgerAnswers> answers;
  if (ledger) answers.emplace(*ledger, options.refresh);
  LedgerAnswers* const ledgerAnswers = answers ? &*answers : nullptr;
  if (options.serve) return RunServe(options, ledger.get());

  const bool fromArguments = !options.imeis.empty();
  const std::unique_ptr<AnswerWriter> writer =
      MakeAnswerWriter(options.format, console, /*prompts=*/!fromArguments,
                       /*ledgerFields=*/ledger != nullptr);
  if (!fromArguments && InputIsTerminal()) {
    Backoff backoff;
    return RunTyped(*writer, backoff, ledgerAnswers);
  }
  return RunBatchOfLines(options, ledger.get(), ledgerAnswers, *writer);
}

}  // namespace orlecta
