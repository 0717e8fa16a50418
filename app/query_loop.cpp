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
#include "batch/batch_run.h"
#include "batch/ledger_answers.h"
#include "batch/line_batch.h"
#include "batch/line_lookups.h"
#include "console/console.h"
#include "console/error_stream.h"
#include "console/read_input.h"
#include "console/standard_streams.h"
#include "console/terminal_charset.h"
#include "ledger/ledger.h"
#include "ledger/ledger_file.h"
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
#include "text/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

// Why there is no data folder, in the user's words.
std::string DataFolderErrorText(DataFolderError error) {
  switch (error) {
    case DataFolderError::kNoLocalAppData:
      return Say(Message::kServeNoDataFolderWindows);
    case DataFolderError::kNameLossy:
      return Say(Message::kServeDataFolderNameLossy);
    case DataFolderError::kNoHome: break;
  }
  return Say(Message::kServeNoDataFolderPosix);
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

// --retry-failed: the lines to ask again (code page 936), from the ledger,
// or of the IMEIs given (`imeis`, as the command line gave them); a line
// that says so when there are none. `exitCode` is set when the ledger
// could not be read (a line says why).
std::vector<Text> LinesToAskAgain(const Ledger& ledger,
                                  const std::vector<std::string>& imeis,
                                  std::optional<int>& exitCode) {
  // The ledger keys a line by its UTF-8; the line itself is asked as given.
  std::vector<Text> given;
  std::vector<std::string> keys;
  for (const std::string& imei : imeis) {
    given.push_back(ArgumentToCp936(imei));
    keys.push_back(Utf8FromCp936(given.back()));
  }
  auto again = ledger.ToAskAgain(keys);
  if (const auto* error = std::get_if<LedgerError>(&again)) {
    Complain(LedgerErrorText(*error));
    exitCode = 2;
    return {};
  }
  std::vector<Text> lines;
  for (const std::string& key : std::get<std::vector<std::string>>(again)) {
    const auto at = std::find(keys.begin(), keys.end(), key);
    lines.push_back(at != keys.end()
                        ? given[static_cast<std::size_t>(at - keys.begin())]
                        : Utf8ToAnsi(BytesFromText(key)));
  }
  if (lines.empty()) Complain(Say(Message::kNothingToRetry));
  return lines;
}

// One line at a time, as typed: the prompt, the line, the query announced
// before the store is asked (or the ledger answers), then the answer.
int RunTyped(AnswerWriter& writer, LineLookups& lookups) {
  writer.Begin();
  while (const std::optional<Text> imei = ReadStandardInput()) {
    writer.Querying();
    const std::optional<LookupResult> result = lookups.Look(*imei);
    if (!result) {
      Complain(lookups.FailureMessage());
      return EndOutput(writer, 1);
    }
    writer.Answer(*imei, *result);
    if (const std::optional<std::string> error = writer.Failure()) {
      Complain(*error);
      return 1;
    }
  }
  return EndOutput(writer, lookups.Counts().failed > 0 ? 1 : 0);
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
  std::optional<LineLookups> lookups;
};

// The files of orlecta serve in the user's data folder.
constexpr char kDefaultLedgerName[] = "ledger.db";
constexpr char kAccessTokenName[] = "access-token";

// The page's token: the one kept in the data folder when there is one (the
// address then stays the same from one start to the next: a bookmark, or a
// tab left open, keeps working), else a new one for this start.
std::optional<std::string> PageToken(const std::optional<DataFolder>& folder) {
  if (!folder) return NewAccessToken();
  const std::string file = folder->File(kAccessTokenName);
  std::optional<KeptToken> kept = KeptAccessToken(file);
  if (!kept) return std::nullopt;
  if (kept->notKept) {
    Complain(kept->notKept->empty()
                 ? Say(Message::kServeTokenKeepsChanging, {ArgumentToUtf8(file)})
                 : Say(Message::kServeTokenNotKept,
                       {ArgumentToUtf8(file), ArgumentToUtf8(*kept->notKept)}));
  }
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
      Complain(Say(Message::kServeCannotOpenBrowser, {ArgumentToUtf8(*why)}));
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
    Complain(Say(Message::kServeNoRandomness));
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
      [&]() -> LineLookups& {
        lookups = std::make_unique<PageRunLookups>(backoff, options, ledger);
        return *lookups->lookups;
      },
      /*ledgerFields=*/ledger != nullptr);
  PageServerSettings serving;
  serving.port = options.port;
  serving.token = *token;
  serving.ledger = ledger;
  if (ledger != nullptr) serving.ledgerPath = SqliteFileName(options.ledger);
  serving.listening = [&options, &console](const std::string& address) {
    // Someone looks at this window: tell them how the page ends.
    if (console.ShowsOnScreen()) {
      console.Write(Utf8ToAnsi(BytesFromText(Say(Message::kServeNotice))) +
                    "\r\n");
    }
    if (options.open) OpenInBackground(address);
  };
  return ServePage(serving, run, &Interrupted);
}

// A batch: the lines of standard input, or `lines` (code page 936: the
// IMEIs given as arguments, or those --retry-failed asks again) when there
// are any, looked up several at once and answered in input order.
int RunBatchOfLines(const ProgramOptions& options, const Ledger* ledger,
                    LedgerAnswers* answers, AnswerWriter& writer,
                    const std::optional<std::vector<Text>>& lines) {
  const bool fromArguments = lines.has_value();
  // Ctrl-C ends it here, not in the middle of a write.
  CatchInterrupts();
  AllowConcurrentRequests(options.jobs);
  LineBatch batch;
  batch.settings = BatchSettingsFor(options, ledger != nullptr);
  if (fromArguments) {
    batch.total = lines->size();
    batch.next = [&lines, next = std::size_t{0}]() mutable
        -> std::optional<Text> {
      if (next == lines->size()) return std::nullopt;
      return (*lines)[next++];
    };
  } else {
    batch.total = InputLineCount();
    batch.next = [] { return ReadStandardInput(); };
  }
  // A file or the command line: the next line is always there at once.
  batch.settings.inputNeverWaits = batch.total.has_value();
  // A list the program made itself (--retry-failed) may be long: it shows
  // its progress as a list from a file does.
  batch.showProgress = !options.quiet && ErrorIsTerminal() &&
                       (fromArguments ? options.retryFailed
                                      : !InputIsTerminal());
  batch.withLedger = ledger != nullptr;
  batch.sayFromLedger = ledger != nullptr && !options.retryFailed;
  batch.interrupted = &Interrupted;
  batch.interruptedExitCode = kInterruptedExitCode;

  Backoff backoff;
  LineLookups lookups(backoff, answers);
  const LineBatchEnd end = RunLineBatch(std::move(batch), lookups, writer);
  if (end.endNow) EndNow(end.exitCode);
  return end.exitCode;
}

}  // namespace

int RunQueryLoop(const ProgramOptions& given) {
  UseProxyForLookups(given.proxy);
  Console console;
  // A workbook is bytes for a file, which would only garble a terminal; as
  // gzip does, the program will not write one there.
  if (given.format == OutputFormat::kXlsx && console.ShowsOnScreen()) {
    Complain(Say(Message::kWorkbookNotToTerminal));
    WriteToStream(stderr,
                  Utf8ToAnsi(BytesFromText(Say(Message::kTryHelp) + "\n")));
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
        Complain(DataFolderErrorText(*error));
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
  // A retry asks the store for each of its lines, once, as --refresh does.
  std::optional<LedgerAnswers> answers;
  if (ledger) answers.emplace(*ledger, options.refresh || options.retryFailed);
  LedgerAnswers* const ledgerAnswers = answers ? &*answers : nullptr;
  if (options.serve) return RunServe(options, ledger.get(), folder, console);

  std::optional<std::vector<Text>> lines;
  if (options.retryFailed) {
    lines = LinesToAskAgain(*ledger, options.imeis, refused);
    if (refused) return *refused;
  } else if (!options.imeis.empty()) {
    lines.emplace();
    for (const std::string& imei : options.imeis) {
      lines->push_back(ArgumentToCp936(imei));
    }
  }
  const bool fromArguments = lines.has_value();
  std::unique_ptr<AnswerWriter> writer;
  if (options.format == OutputFormat::kXlsx) {
    auto made = MakeWorkbookAnswerWriter(/*ledgerFields=*/ledger != nullptr);
    if (const auto* error = std::get_if<std::string>(&made)) {
      Complain(*error);
      return 1;
    }
    writer = std::move(std::get<std::unique_ptr<AnswerWriter>>(made));
  } else {
    writer = MakeAnswerWriter(options.format, console,
                              /*prompts=*/!fromArguments,
                              /*ledgerFields=*/ledger != nullptr,
                              /*namesLines=*/options.retryFailed);
  }
  if (!fromArguments && InputIsTerminal()) {
    Backoff backoff;
    LineLookups lookups(backoff, ledgerAnswers);
    return RunTyped(*writer, lookups);
  }
  return RunBatchOfLines(options, ledger.get(), ledgerAnswers, *writer, lines);
}

}  // namespace orlecta
