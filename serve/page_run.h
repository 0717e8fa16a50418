#ifndef ORLECTA_SERVE_PAGE_RUN_H_
#define ORLECTA_SERVE_PAGE_RUN_H_

// The page's runs: one at a time, a list and the IMEIs scanned while it
// runs, looked up by the batch engine of the command line, its answers kept
// as the CSV the command line would print.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/answer_counts.h"
#include "batch/batch_run.h"
#include "batch/line_lookups.h"

namespace orlecta {

// The most lines, and bytes, of one list; a run takes no more scanned
// lines than a list has lines.
inline constexpr std::size_t kMaxPageLines = 100000;
inline constexpr std::size_t kMaxPageListBytes = std::size_t{16} * 1024 * 1024;
// The most bytes of records one Progress() gives, unless a single record
// is longer; the most bytes of lines one ListLines() gives.
inline constexpr std::size_t kProgressPiece = 64 * 1024;
// The most bytes of a scanned line, and the most scanned lines that wait
// to be asked at once.
inline constexpr std::size_t kMaxScanBytes = 1024;
inline constexpr std::size_t kMaxWaitingScans = 1000;

// Where a run stands.
enum class PageRunState {
  kIdle,     // no run yet
  kRunning,
  kDone,     // every line answered (a scanned line may still join the run)
  kStopped,  // Stop() ended it: the lines not answered were not asked
  kGaveUp,   // the store stayed unreachable: the rest failed unasked
  kFailed,   // a record could not be written to the ledger
};

// PageProgress
//
// A run as the page shows it: its number (0 before the first; a page tells
// by it that another run has begun), its state, whether a scanned line
// joins it, lines in all, the answers counted (AnswerCounts: answered, and
// of each kind),
// the list's lines and those of them answered, the CSV records from a
// given one on and which of those are of scanned lines (their numbers),
// the scanned lines not answered yet (oldest first), the store's outage,
// and for the end a give-up's figures or why a record could not be kept.
struct PageProgress : AnswerCounts {
  std::uint64_t run = 0;
  PageRunState state = PageRunState::kIdle;
  bool open = false;
  std::size_t total = 0;
  std::size_t listLines = 0;
  std::size_t listAnswered = 0;
  std::string csv;
  std::vector<std::size_t> scanRecords;
  std::vector<std::string> waitingScans;
  // While the store is unreachable: for how long, and when the next probe
  // starts (nothing while one is under way); the same as a line (`outage`).
  std::optional<std::chrono::milliseconds> outageFor;
  std::optional<std::chrono::milliseconds> nextTryIn;
  std::string outage;
  // A run that gave up: how long the store had been unreachable, and how
  // many lines failed unasked.
  std::chrono::milliseconds unreachableFor{0};
  std::size_t notAsked = 0;
  std::string message;
};

// PageRun
//
// Runs one list at a time on a thread of its own, with RunBatch() and the
// lookups `lookups` makes for each run (LineLookups::Fill()), as the
// command line runs a batch; each answer is kept as the CSV record
// --format csv prints (with the ledger's fields when `ledgerFields`). A
// record that could not be written ends the run (kFailed, and why). Safe
// from several threads at once.
//
// A run takes lines one at a time too (Scan(), a barcode scanner at the
// counter): a scanned line joins the run going, asked before the rest of
// its list, and keeps the run open once its list is done, so that scans in
// a row make one run (one run of the ledger's); a scanned line while no
// run takes lines begins a run of its own. The list's lines not yet
// answered are kept until they are, so that a page opened again can show
// them (ListLines()), and those a Stop() left unasked go into the export
// with the status kNotAskedStatus and into Retry().
//
// Example:
//   std::unique_ptr<LineLookups> lookups;
//   PageRun run(settings,
//               [&]() -> LineLookups& {
//                 lookups = std::make_unique<LineLookups>(backoff, nullptr);
//                 return *lookups;
//               },
//               /*ledgerFields=*/false);
//   run.Start("860000000000001\n490154203237518\n");
//   run.Scan("860000000000019");
//   PageProgress progress = run.Progress(0);
class PageRun {
 public:
  // Makes the lookups of a run, at its start and on its thread; what it
  // gives stays until it is called again, or the PageRun ends.
  using Lookups = std::function<LineLookups&()>;

  PageRun(BatchSettings settings, Lookups lookups, bool ledgerFields);
  // Stops a run in progress and waits for it.
  ~PageRun();
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  enum class StartResult { kStarted, kBusy, kTooLarge, kNothing };

  // Start()
  //
  // Looks up the lines of `list` (UTF-8, one per line, CR LF or LF, a
  // byte order mark at its start left out) as a batch of the command line
  // does: each without the spaces and tabs around it, a blank line (empty,
  // or spaces and tabs only) not asked but answered in its place with
  // status "blank". Unless a run is in progress (kBusy; a run that has
  // answered all its lines and only waits for scanned ones is ended for
  // it) or the list has more than kMaxPageLines lines, blank ones
  // included, or kMaxPageListBytes bytes (kTooLarge). `lines` receives how
  // many it has.
  StartResult Start(std::string_view list, std::size_t* lines = nullptr);

  // Retry()
  //
  // Starts a run of the lines of the last one that failed or were not
  // asked, each once, in the order ExportRows() gives them; kNothing when
  // there are none. As Start() otherwise.
  StartResult Retry(std::size_t* lines = nullptr);

  enum class ScanResult { kJoined, kStarted, kBusy, kTooMany, kEmpty };

  // Scan()
  //
  // Looks up one line (UTF-8, without the spaces and tabs around it): in
  // the run going (kJoined), asked before the lines of its list not yet
  // read, or in a run of its own (kStarted). kBusy while a run is ending
  // (stopped, given up), kTooMany when kMaxWaitingScans wait already or the
  // run has taken kMaxPageLines scanned lines, kEmpty for a blank line or
  // one longer than kMaxScanBytes.
  ScanResult Scan(std::string_view line);

  // Stop(): ends the run in progress within about a second; what was
  // answered stays.
  void Stop();

  // Progress(): where the run stands, with the CSV records from number
  // `from` (0 for the first) on, as many whole ones as fit in
  // kProgressPiece bytes (at least one): while `from` plus the records
  // given is less than `answered`, there are more to ask for.
  PageProgress Progress(std::size_t from) const;

  // ListLines()
  //
  // The lines of the run's list (each as it is asked: without the spaces
  // and tabs around it) from number `from` on, as many as fit in
  // kProgressPiece bytes (at least one), with the number of the first.
  // Only the lines not yet answered are kept: for a `from` before them,
  // they begin with the first not answered.
  struct Lines {
    std::uint64_t run = 0;
    std::size_t from = 0;
    std::vector<std::string> lines;
  };
  Lines ListLines(std::size_t from) const;

  // Csv(): what --format csv prints for the lines answered: the header
  // line, then a record for each, in the order they were answered.
  std::string Csv() const;

  // ExportRows()
  //
  // Calls `each` with the fields of each line of the run (as
  // SplitCsvRecord() gives them: kCsvHeader's, and kCsvLedgerHeader's two
  // more with `ledgerFields`) until it gives false: the list's lines in its
  // order, then the scanned ones in theirs; once the run has ended, the
  // lines it did not ask among them, with the status kNotAskedStatus.
  // `failedOnly`: only the lines that failed or were not asked. The
  // records are copied a thousand at a time, so that a long export holds
  // up the run no more than that.
  using RowCall = std::function<bool(std::span<const std::string_view>)>;
  void ExportRows(bool failedOnly, const RowCall& each) const;

  bool ledgerFields() const { return ledgerFields_; }

 private:
  struct ListPiece;
  enum class Source : std::uint8_t { kList, kScan };

  // `list` cut at line ends into pieces of about 64 KiB, so that a run can
  // let go of each piece once its lines have been answered.
  static std::vector<ListPiece> PiecesOf(std::string_view list);
  StartResult Begin(std::vector<ListPiece> pieces, std::size_t lines,
                    std::optional<std::string> scan);
  // Ends a run that only waits for scanned lines and waits for its thread;
  // false when a run is still at work. Called without mutex_.
  bool EndIdleRun();
  void Run();
  std::optional<Text> NextLine();
  void Answer(Text imei, const LookupResult& result,
              const AnswerCounts& counts);
  bool Ending() const;

  BatchSettings settings_;
  Lookups lookups_;
  const bool ledgerFields_;

  mutable std::mutex mutex_;
  std::condition_variable linesChanged_;
  PageProgress progress_;  // csv and the lists left empty: kept below
  // The lookups of the run going (null between runs): a record that
  // failed ends the reading too.
  const LineLookups* running_ = nullptr;
  std::uint64_t runNumber_ = 0;  // counts the runs begun

  // The list's lines not yet answered, in pieces of about 64 KiB, each let
  // go once all its lines have been answered; where the batch reads next.
  std::deque<ListPiece> listPieces_;
  std::size_t listRead_ = 0;
  std::size_t readPiece_ = 0;  // the line number that begins the piece read
  std::size_t readOffset_ = 0;
  // Every scanned line of the run (UTF-8), and how many were read and
  // answered.
  std::vector<std::string> scans_;
  std::size_t scansRead_ = 0;
  std::size_t scansAnswered_ = 0;
  // The source of each line read and not answered yet, oldest first (the
  // batch answers in the order it reads).
  std::deque<Source> reading_;
  // Whether the line the batch judges now (BatchCalls::known) was scanned:
  // the batch's reader reads a line, then judges it, on one thread.
  bool judgingScan_ = false;

  std::string records_;
  std::vector<std::uint32_t> recordEnds_;
  std::vector<std::size_t> scanRecords_;

  bool open_ = false;     // a scanned line may join the run
  bool idle_ = false;     // every line read is answered, none waits
  bool closing_ = false;  // the idle run is to end (Start())
  bool gaveUp_ = false;   // the batch gave up on the store
  bool failed_ = false;   // a record could not be written: the run ends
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
