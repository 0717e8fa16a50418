#ifndef ORLECTA_SERVE_PAGE_RUN_H_
#define ORLECTA_SERVE_PAGE_RUN_H_

// The page's runs: one list at a time, looked up by the batch engine of the
// command line, its answers kept as the CSV the command line would print.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch_run.h"

namespace orlecta {

// The most lines, and bytes, of one list.
inline constexpr std::size_t kMaxPageLines = 100000;
inline constexpr std::size_t kMaxPageListBytes = std::size_t{16} * 1024 * 1024;
// The most bytes of records one Progress() gives, unless a single record
// is longer.
inline constexpr std::size_t kProgressPiece = 64 * 1024;

// Where a run stands.
enum class PageRunState {
  kIdle,     // no run yet
  kRunning,
  kDone,     // every line answered
  kStopped,  // Stop() ended it: the lines not answered were not asked
  kGaveUp,   // the store stayed unreachable: the rest failed unasked
  kFailed,   // a record could not be written to the ledger
};

// PageProgress
//
// A run as the page shows it: its state, lines in all and answered, the
// counts of each kind of answer, the CSV records from a given one on, what
// the store's outage is (empty when none), and a message for the end.
struct PageProgress {
  PageRunState state = PageRunState::kIdle;
  std::size_t total = 0;
  std::size_t answered = 0;
  std::size_t answeredCount = 0;  // status "answered"
  std::size_t noRecord = 0;
  std::size_t failed = 0;
  std::size_t blank = 0;  // status "blank": lines not asked
  std::size_t fromLedger = 0;
  std::string csv;
  std::string outage;
  std::string message;
};

// PageRun
//
// Runs one list at a time on a thread of its own, with RunBatch() and the
// lookups `fill` sets (BatchLookups::Fill()), as the command line runs a
// batch; each answer is kept as the CSV record --format csv prints (with
// the ledger's fields when `ledgerFields`). `failure` (may be empty) tells
// whether a record could not be written, and why. Safe from several
// threads at once.
//
// Example:
//   PageRun run(settings, [&](BatchCalls& calls) { lookups.Fill(calls); },
//               /*ledgerFields=*/false);
//   run.Start("860000000000001\n490154203237518\n");
//   PageProgress progress = run.Progress(0);
class PageRun {
 public:
  using Fill = std::function<void(BatchCalls&)>;
  using Failure = std::function<std::optional<std::string>()>;

  PageRun(BatchSettings settings, Fill fill, bool ledgerFields,
          Failure failure = {});
  // Stops a run in progress and waits for it.
  ~PageRun();
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  enum class StartResult { kStarted, kBusy, kTooLarge };

  // Start()
  //
  // Looks up the lines of `list` (UTF-8, one per line, CR LF or LF, a
  // byte order mark at its start left out) as a batch of the command line
  // does: each without the spaces and tabs around it, a blank line (empty,
  // or spaces and tabs only) not asked but answered in its place with
  // status "blank". Unless a run is in progress (kBusy) or the list has
  // more than kMaxPageLines lines, blank ones included, or
  // kMaxPageListBytes bytes (kTooLarge). `lines` receives how many it has.
  StartResult Start(std::string_view list, std::size_t* lines = nullptr);

  // Stop(): ends the run in progress within about a second; what was
  // answered stays.
  void Stop();

  // Progress(): where the run stands, with the CSV records from number
  // `from` (0 for the first) on, as many whole ones as fit in
  // kProgressPiece bytes (at least one): while `from` plus the records
  // given is less than `answered`, there are more to ask for.
  PageProgress Progress(std::size_t from) const;

  // Csv(): what --format csv prints for the lines answered: the header
  // line, then a record for each.
  std::string Csv() const;

  // CsvNow() and CsvPiece(): the same a piece at a time, without a copy of
  // it all (a run of 100,000 lines keeps about 6 MB of records). CsvNow()
  // names the run and the size of its CSV now; what was answered stays as
  // it is until the next Start().
  struct CsvView {
    std::uint64_t run = 0;
    std::size_t size = 0;
  };
  CsvView CsvNow() const;
  // Up to `most` bytes of the CSV of `run` from byte `offset` on; nothing
  // once another run has started.
  std::optional<std::string> CsvPiece(std::uint64_t run, std::size_t offset,
                                      std::size_t most) const;

  // ExportRows(): calls `each` with the fields of each record of the run
  // (as SplitCsvRecord() gives them: kCsvHeader's, and kCsvLedgerHeader's
  // two more with `ledgerFields`), in order, until it gives false. The
  // records are copied a thousand at a time, so that a long export does
  // not hold up the run meanwhile.
  using RowCall = std::function<bool(std::span<const std::string_view>)>;
  void ExportRows(const RowCall& each) const;

  bool ledgerFields() const { return ledgerFields_; }

 private:
  void Run(std::vector<std::string> list);
  void Answer(Text imei, const LookupResult& result);

  BatchSettings settings_;
  Fill fill_;
  const bool ledgerFields_;
  Failure failure_;

  mutable std::mutex mutex_;
  PageProgress progress_;  // csv left empty: records_ holds them
  std::string records_;
  std::vector<std::uint32_t> recordEnds_;
  std::uint64_t runNumber_ = 0;  // counts the Start()s
  std::atomic<bool> stop_{false};
  std::thread runner_;
};

// PageRunStateName()
//
// The state as the page's script knows it: "idle", "running", "done",
// "stopped", "gave-up" or "failed".
const char* PageRunStateName(PageRunState state);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PAGE_RUN_H_
