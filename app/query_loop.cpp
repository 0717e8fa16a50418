#include "app/query_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/data_folder.h"
#include "app/history.h"
#include "app/interrupt.h"
#include "app/open_browser.h"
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
#include "messages/complain.h"
#include "messages/ledger_words.h"
#include "messages/messages.h"
#include "output/answer_workbook.h"
#include "output/answer_writer.h"
#include "serve/access_token.h"
#include "serve/page_run.h"
#include "serve/page_server.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"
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
    Complain(LedgerErrorText(*error));
    exitCode = 2;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Ledger>>(opened));
}

// Ends the writer's output (the workbook is written whole then); 1 when
// that failed (a line says why), else `exitCode`.
int EndOutput(AnswerWriter& writer, int exitCode) {
  if (const std::optional<std::string> error = writer.End()) {
    PrintError(*error);
    return 1;
  }
  return exitCode;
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
          return EndOutput(writer, 1);
        }
      }
    }
    anyFailed = anyFailed || Failed(*result);
    writer.Answer(*imei, *result);
    if (const std::optional<std::string> error = writer.Failure()) {
      PrintError(*error);
      return 1;
    }
  }
  return EndOutput(writer, anyFailed ? 1 : 0);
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

// The files of orlecta serve in the user's data folder.
constexpr char kDefaultLedgerName[] = "ledger.db";
constexpr char kAccessTokenName[] = "access-token";

// What the console window of orlecta serve says under the address (UTF-8).
constexpr char kServeNotice[] =
    "关闭此窗口（或按 Ctrl-C）即停止网页。\r\n"
    "Closing this window (or Ctrl-C) stops the page.\r\n";

// The page's token: the one kept in the data folder when there is one (the
// address then stays the same from one start to the next: a bookmark, or a
// tab left open, keeps working), else a new one for this start.
std::optional<std::string> PageToken(const std::optional<DataFolder>& folder) {
  if (!folder) return NewAccessToken();
  std::optional<KeptToken> kept =
      KeptAccessToken(folder->File(kAccessTokenName));
  if (!kept) return std::nullopt;
  if (kept->notKept) PrintError(*kept->notKept);
  return std::move(kept->token);
}

// --open: the page's address handed to the browser, on a thread of its own
// that is left to end by itself: a browser that $BROWSER names may run for
// as long as the user keeps it open, and the server neither waits for it
// nor is held by it when it ends. A browser that cannot be started costs
// one line on standard error; the printed address still works.
void OpenInBackground(const std::string& address) {
  std::thread([address] {
    if (const std::optional<std::string> why = OpenInBrowser(address)) {
      std::fprintf(stderr,
                   "orlecta: cannot open the page in a browser (%s); open the "
                   "address above in one\n",
                   why->c_str());
      std::fflush(stderr);
    }
  }).detach();
}

// orlecta serve: the page, until Ctrl-C.
int RunServe(const ProgramOptions& options, Ledger* ledger,
             const std::optional<DataFolder>& folder, Console& console) {
  CatchInterrupts();
  AllowConcurrentRequests(options.jobs);
  const std::optional<std::string> token = PageToken(folder);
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
  serving.listening = [&options, &console](const std::string& address) {
    // Someone looks at this window: tell them how the page ends.
    if (console.ShowsOnScreen()) {
      console.Write(Utf8ToAnsi(BytesFromText(kServeNotice)));
    }
    if (options.open) OpenInBackground(address);
  };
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
  std::size_t done = 0, failed = 0, fromLedger = 0, blank = 0;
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
    // A blank line is not looked up: it keeps its place, and is no answer.
    const bool isBlank = result.status == LookupStatus::kBlank;
    if (!isBlank) writer.Querying();
    writer.Answer(imei, result);
    ++done;
    if (isBlank) ++blank;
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
  calls.interrupted = [&lookups, &writer] {
    return Interrupted() || lookups.Failed() || writer.Failure().has_value();
  };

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
  if (const std::optional<std::string> error = writer.Failure()) {
    PrintError(*error);
    EndNow(1);
  }
  // What was answered before the batch was cut short is written, the
  // workbook too.
  if (lookups.Failed()) {
    PrintError(lookups.FailureMessage());
    EndNow(EndOutput(writer, 1));
  }
  if (summary.end == BatchEnd::kInterrupted) {
    EndNow(EndOutput(writer, kInterruptedExitCode));
  }
  if (summary.end == BatchEnd::kGaveUp) {
    std::fputs(FormatGiveUp(summary).c_str(), stderr);
  }
  if (ledger) {
    std::fprintf(stderr, "orlecta: %zu of %zu answers came from the ledger\n",
                 fromLedger, done - blank);
  }
  return EndOutput(writer, failed > 0 ? 1 : 0);
}

}  // namespace

int RunQueryLoop(const ProgramOptions& given) {
  UseProxyForLookups(given.proxy);
  Console console;
  // A workbook is bytes for a file, which would only garble a terminal; as
  // gzip does, the program will not write one there.
  if (given.format == OutputFormat::kXlsx && console.ShowsOnScreen()) {
    std::fputs("orlecta: --format xlsx does not write to a terminal: send "
               "standard output to a file (> answers.xlsx) or a pipe\n"
               "Try 'orlecta --help'.\n",
               stderr);
    return 2;
  }
  ProgramOptions options = given;
  // orlecta serve keeps its answers, and its token, in the user's data
  // folder unless told otherwise; the command line keeps a ledger only
  // where --ledger says (scripts rely on that).
  std::optional<DataFolder> folder;
  if (options.serve && !options.noLedger) {
    auto made = MakeDataFolder();
    if (auto* error = std::get_if<DataFolderError>(&made)) {
      if (options.ledger.empty()) {
        PrintError(error->message);
        return 2;
      }
    } else {
      folder = std::move(std::get<DataFolder>(made));
    }
    if (options.ledger.empty()) {
      options.ledger = folder->File(kDefaultLedgerName);
    }
  }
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
  if (options.serve) return RunServe(options, ledger.get(), folder, console);

  const bool fromArguments = !options.imeis.empty();
  std::unique_ptr<AnswerWriter> writer;
  if (options.format == OutputFormat::kXlsx) {
    auto made = MakeWorkbookAnswerWriter(/*ledgerFields=*/ledger != nullptr);
    if (const auto* error = std::get_if<std::string>(&made)) {
      PrintError(*error);
      return 1;
    }
    writer = std::move(std::get<std::unique_ptr<AnswerWriter>>(made));
  } else {
    writer = MakeAnswerWriter(options.format, console,
                              /*prompts=*/!fromArguments,
                              /*ledgerFields=*/ledger != nullptr);
  }
  if (!fromArguments && InputIsTerminal()) {
    Backoff backoff;
    return RunTyped(*writer, backoff, ledgerAnswers);
  }
  return RunBatchOfLines(options, ledger.get(), ledgerAnswers, *writer);
}

}  // namespace orlecta
