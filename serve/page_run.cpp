#include "serve/page_run.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "batch/progress_line.h"
#include "lookup/imei.h"
#include "output/answer_writer.h"
#include "serve/page_export.h"
#include "text/text.h"
#include "text/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {

// A piece of the list: its lines (each ended by LF, CR LF or the piece's
// end), the number of the first and how many.
struct PageRun::ListPiece {
  std::size_t first = 0;
  std::size_t count = 0;
  std::string text;
};

namespace {

using namespace std::chrono_literals;

// Bytes of room for each line's CSV record, taken at the start of a run; a
// record of an IMEI and a model is about 60 bytes, 90 with the ledger's
// fields.
constexpr std::size_t kRecordRoom = 128;

// Bytes of a list held as one piece while its lines are asked.
constexpr std::size_t kListPiece = 64 * 1024;

// How long the batch's reader waits for a line before it looks again
// whether the run is to end (a stop, or a ledger that failed, says so
// without a word to it).
constexpr auto kLineWait = 50ms;

// The UTF-8 byte order mark, which a list saved by Notepad or Excel may
// begin with.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The next line of `list`, taken off its front, as a line read from
// standard input: without its line end and any control bytes at the end.
// A blank line is a line too (the batch answers it as blank, in its
// place). Nothing when no line is left.
std::optional<std::string_view> NextListLine(std::string_view& list) {
  if (list.empty()) return std::nullopt;
  const std::size_t end = list.find('\n');
  const std::string_view line = list.substr(0, end);
  list = end == std::string_view::npos ? std::string_view()
                                       : list.substr(end + 1);
  return WithoutLineEnd(line);
}

// How many lines of `list` count, up to one past kMaxPageLines.
std::size_t CountListLines(std::string_view list) {
  std::size_t count = 0;
  while (count <= kMaxPageLines && NextListLine(list)) ++count;
  return count;
}

// The fields of a line the run did not ask.
std::vector<std::string> NotAskedFields(const std::string& line,
                                        bool ledgerFields) {
  std::vector<std::string> fields = {line, kNotAskedStatus, "", "",
                                     IsValidImei(line) ? "true" : "false", ""};
  if (ledgerFields) fields.resize(8);
  return fields;
}

bool FailedOrNotAsked(std::span<const std::string_view> fields) {
  return fields.size() > 1 &&
         (fields[1] == "failed" || fields[1] == kNotAskedStatus);
}

// Hands `fields` to `each`, unless only failures are wanted and it is none.
bool Give(const std::vector<std::string>& fields, bool failedOnly,
          const PageRun::RowCall& each) {
  const std::vector<std::string_view> views(fields.begin(), fields.end());
  if (failedOnly && !FailedOrNotAsked(views)) return true;
  return each(views);
}

}  // namespace

PageRun::PageRun(BatchSettings settings, Lookups lookups, bool ledgerFields)
    : settings_(std::move(settings)),
      lookups_(std::move(lookups)),
      ledgerFields_(ledgerFields) {}

PageRun::~PageRun() {
  Stop();
  if (runner_.joinable()) runner_.join();
}

bool PageRun::Ending() const {
  return stop_.load() || closing_ || failed_;
}

bool PageRun::EndIdleRun() {
  {
    std::lock_guard lock(mutex_);
    if (progress_.state == PageRunState::kRunning) {
      // A run at work (or one stopped with lookups still in flight) is
      // left to end; one that only waits for scanned lines ends at once:
      // nothing is in flight, and its batch ends as soon as it is told.
      if (!idle_) return false;
      closing_ = true;
    }
  }
  linesChanged_.notify_all();
  if (runner_.joinable()) runner_.join();
  return true;
}

PageRun::StartResult PageRun::Start(std::string_view list,
                                    std::size_t* count) {
  if (list.size() > kMaxPageListBytes) return StartResult::kTooLarge;
  if (list.starts_with(kByteOrderMark)) list.remove_prefix(kByteOrderMark.size());
  const std::size_t lines = CountListLines(list);
  if (lines > kMaxPageLines) return StartResult::kTooLarge;
  if (!EndIdleRun()) return StartResult::kBusy;
  if (count != nullptr) *count = lines;
  return Begin(PiecesOf(list), lines, std::nullopt);
}

PageRun::StartResult PageRun::Retry(std::size_t* count) {
  // The lines to ask again, each once, while nothing runs.
  {
    std::lock_guard lock(mutex_);
    if (progress_.state == PageRunState::kRunning && !idle_) {
      return StartResult::kBusy;
    }
  }
  std::string list;
  std::unordered_set<std::string> seen;
  ExportRows(/*failedOnly=*/true, [&](std::span<const std::string_view> fields) {
    const std::string line(fields[0]);
    if (!line.empty() && seen.insert(line).second) list += line + "\n";
    return true;
  });
  if (seen.empty()) return StartResult::kNothing;
  return Start(list, count);
}

PageRun::ScanResult PageRun::Scan(std::string_view given) {
  // As a line of a list: without the line end a scanner may send after
  // it, and without the spaces and tabs around it; but one line only.
  const Text line = BatchLine(WithoutLineEnd(given));
  if (line.empty() || line.size() > kMaxScanBytes ||
      line.find_first_of("\r\n") != Text::npos) {
    return ScanResult::kEmpty;
  }
  {
    std::lock_guard lock(mutex_);
    if (progress_.state == PageRunState::kRunning && open_ && !gaveUp_ &&
        !Ending()) {
      if (scans_.size() - scansAnswered_ >= kMaxWaitingScans ||
          scans_.size() >= kMaxPageLines) {
        return ScanResult::kTooMany;
      }
      scans_.push_back(line);
      ++progress_.total;
      idle_ = false;
      linesChanged_.notify_all();
      return ScanResult::kJoined;
    }
  }
  // No run takes lines: one begins with this one, once the last has ended
  // (a run stopped with lookups still in flight, or one that gave up, is
  // left to end).
  if (!EndIdleRun()) return ScanResult::kBusy;
  Begin({}, 0, line);
  return ScanResult::kStarted;
}

PageRun::StartResult PageRun::Begin(std::vector<ListPiece> pieces,
                                    std::size_t lines,
                                    std::optional<std::string> scan) {
  std::lock_guard lock(mutex_);
  progress_ = PageProgress();
  progress_.state = PageRunState::kRunning;
  progress_.total = lines + (scan ? 1 : 0);
  progress_.listLines = lines;
  listPieces_.assign(std::make_move_iterator(pieces.begin()),
                     std::make_move_iterator(pieces.end()));
  listRead_ = 0;
  readPiece_ = 0;
  readOffset_ = 0;
  std::vector<std::string>().swap(scans_);
  if (scan) scans_.push_back(std::move(*scan));
  scansRead_ = 0;
  scansAnswered_ = 0;
  reading_.clear();
  // Room for the records at once: a string that doubles as it grows would
  // hold the old copy and the new at each step, about three times the
  // records at the last. Pages of the room that no record reaches are
  // never touched, so they take no memory.
  std::string().swap(records_);
  records_.reserve(progress_.total * kRecordRoom);
  std::vector<std::uint32_t>().swap(recordEnds_);
  recordEnds_.reserve(progress_.total);
  std::vector<std::size_t>().swap(scanRecords_);
  ++runNumber_;
  open_ = true;
  idle_ = false;
  closing_ = false;
  gaveUp_ = false;
  failed_ = false;
  stop_ = false;
  runner_ = std::thread([this] { Run(); });
  return StartResult::kStarted;
}

void PageRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  linesChanged_.notify_all();
}

// The batch's next line: a scanned one first, then the list's; once both
// are done, it waits for a scanned line until the run is to end. A run
// that gave up waits for none.
std::optional<Text> PageRun::NextLine() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (Ending() || (running_ != nullptr && running_->Failed())) {
      return std::nullopt;
    }
    if (scansRead_ < scans_.size()) {
      reading_.push_back(Source::kScan);
      judgingScan_ = true;
      idle_ = false;
      return Utf8ToAnsi(BytesFromText(scans_[scansRead_++]));
    }
    if (listRead_ < progress_.listLines) {
      // The piece that holds line listRead_: pieces before it may have
      // been let go, so it is found by its first line's number.
      const auto piece = std::find_if(
          listPieces_.begin(), listPieces_.end(),
          [&](const ListPiece& p) { return p.first == readPiece_; });
      std::string_view rest = std::string_view(piece->text).substr(readOffset_);
      const std::string_view line = *NextListLine(rest);
      ++listRead_;
      if (rest.empty()) {
        readPiece_ += piece->count;
        readOffset_ = 0;
      } else {
        readOffset_ = piece->text.size() - rest.size();
      }
      reading_.push_back(Source::kList);
      judgingScan_ = false;
      idle_ = false;
      // The page sends UTF-8; the store is asked in code page 936, as for
      // a line typed at a terminal.
      return Utf8ToAnsi(BytesFromText(std::string(line)));
    }
    if (gaveUp_) return std::nullopt;
    idle_ = reading_.empty();
    linesChanged_.wait_for(lock, kLineWait);
  }
}

void PageRun::Answer(Text imei, const LookupResult& result,
                     const AnswerCounts& counts) {
  const Text imeiUtf8 = Utf8FromCp936(imei);
  const Text record =
      CsvRecord(imeiUtf8, IsValidImei(imei), result, ledgerFields_);
  {
    std::lock_guard lock(mutex_);
    const Source source = reading_.empty() ? Source::kList : reading_.front();
    if (!reading_.empty()) reading_.pop_front();
    if (source == Source::kScan) {
      scanRecords_.push_back(recordEnds_.size());
      ++scansAnswered_;
    } else {
      ++progress_.listAnswered;
      while (!listPieces_.empty() &&
             listPieces_.front().first + listPieces_.front().count <=
                 progress_.listAnswered) {
        listPieces_.pop_front();
      }
    }
    records_ += record;
    recordEnds_.push_back(static_cast<std::uint32_t>(records_.size()));
    static_cast<AnswerCounts&>(progress_) = counts;
    // The batch gave up on the store: every line left fails unasked, and
    // the run takes no more.
    if (result.unreachable) gaveUp_ = true;
  }
  linesChanged_.notify_all();
}

void PageRun::Run() {
  LineLookups& lookups = lookups_();
  {
    std::lock_guard lock(mutex_);
    running_ = &lookups;
  }
  BatchCalls calls;
  lookups.Fill(calls, [this, &lookups](Text imei, const LookupResult& result) {
    Answer(std::move(imei), result, lookups.Counts());
  });
  calls.next = [this] { return NextLine(); };
  // A scanned line is the clerk asking again: only an answer from the
  // ledger spares the store, not this run's failure or no record.
  if (calls.known) {
    calls.known = [this, known = std::move(calls.known)](const Text& imei)
        -> std::optional<LookupResult> {
      std::optional<LookupResult> result = known(imei);
      if (result && judgingScan_ && result->status != LookupStatus::kAnswered) {
        return std::nullopt;
      }
      return result;
    };
  }
  calls.tick = [this](const OutageView& view) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::string outage;
    std::optional<milliseconds> outageFor;
    std::optional<milliseconds> nextTryIn;
    if (view.active) {
      const auto now = std::chrono::steady_clock::now();
      outageFor = duration_cast<milliseconds>(now - view.since);
      if (view.nextTry) {
        nextTryIn = std::max(milliseconds(0),
                             duration_cast<milliseconds>(*view.nextTry - now));
      }
      outage = FormatOutage(*outageFor, nextTryIn);
    }
    std::lock_guard lock(mutex_);
    progress_.outage = std::move(outage);
    progress_.outageFor = outageFor;
    progress_.nextTryIn = nextTryIn;
  };
  calls.stopped = [this, &lookups] {
    if (stop_.load()) return true;
    if (!lookups.Failed()) return false;
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    linesChanged_.notify_all();
    return true;
  };
  const BatchSummary summary = RunBatch(settings_, std::move(calls));

  std::lock_guard lock(mutex_);
  progress_.outage.clear();
  progress_.outageFor.reset();
  progress_.nextTryIn.reset();
  const bool allAnswered = progress_.listAnswered == progress_.listLines &&
                           scansAnswered_ == scans_.size();
  running_ = nullptr;
  if (lookups.Failed()) {
    progress_.state = PageRunState::kFailed;
    progress_.message = lookups.FailureMessage();
  } else if (summary.end == BatchEnd::kStopped && !allAnswered) {
    progress_.state = PageRunState::kStopped;
  } else if (summary.end == BatchEnd::kGaveUp) {
    progress_.state = PageRunState::kGaveUp;
    progress_.unreachableFor = summary.unreachableFor;
    progress_.notAsked = summary.notAsked;
    progress_.message = FormatGiveUp(summary);
    if (!progress_.message.empty() && progress_.message.back() == '\n') {
      progress_.message.pop_back();
    }
  } else {
    progress_.state = PageRunState::kDone;
  }
  open_ = false;
  idle_ = false;
  reading_.clear();
}

PageProgress PageRun::Progress(std::size_t from) const {
  std::lock_guard lock(mutex_);
  PageProgress progress = progress_;
  progress.run = runNumber_;
  progress.open = progress_.state == PageRunState::kRunning && open_ &&
                  !gaveUp_ && !Ending();
  // A run that has answered every line and waits for scanned ones is done
  // as the page sees it.
  if (progress_.state == PageRunState::kRunning && idle_) {
    progress.state = PageRunState::kDone;
  }
  if (from < recordEnds_.size()) {
    // Whole records, as many as fit in kProgressPiece bytes (one at least):
    // a page opened late asks again for the rest, rather than the server
    // making a reply of a whole long run at once.
    const std::size_t start = from == 0 ? 0 : recordEnds_[from - 1];
    const auto first = recordEnds_.begin() + static_cast<std::ptrdiff_t>(from);
    auto past = std::upper_bound(first, recordEnds_.end(),
                                 static_cast<std::uint32_t>(start + kProgressPiece));
    if (past == first) ++past;
    progress.csv = records_.substr(start, *(past - 1) - start);
    const std::size_t end = static_cast<std::size_t>(past - recordEnds_.begin());
    for (auto scan = std::lower_bound(scanRecords_.begin(), scanRecords_.end(), from);
         scan != scanRecords_.end() && *scan < end; ++scan) {
      progress.scanRecords.push_back(*scan);
    }
  }
  progress.waitingScans.assign(
      scans_.begin() + static_cast<std::ptrdiff_t>(scansAnswered_), scans_.end());
  return progress;
}

PageRun::Lines PageRun::ListLines(std::size_t from) const {
  std::lock_guard lock(mutex_);
  Lines found;
  found.run = runNumber_;
  // Only the lines not answered are kept (the pieces kept may begin with
  // a few answered ones).
  found.from = std::max(from, progress_.listAnswered);
  std::size_t bytes = 0;
  for (const ListPiece& piece : listPieces_) {
    if (piece.first + piece.count <= found.from) continue;
    std::string_view rest = piece.text;
    std::size_t number = piece.first;
    while (const std::optional<std::string_view> line = NextListLine(rest)) {
      if (number++ < found.from) continue;
      if (!found.lines.empty() && bytes + line->size() + 1 > kProgressPiece) {
        return found;
      }
      found.lines.push_back(BatchLine(*line));
      bytes += line->size() + 1;
    }
  }
  return found;
}

std::string PageRun::Csv() const {
  std::lock_guard lock(mutex_);
  return (ledgerFields_ ? kCsvLedgerHeader : kCsvHeader) + records_;
}

void PageRun::ExportRows(bool failedOnly, const RowCall& each) const {
  constexpr std::size_t kChunk = 1000;
  // What the export holds: the records answered when it began, and, once
  // the run has ended, the lines it left unasked.
  std::uint64_t run = 0;
  std::size_t records = 0;
  std::vector<std::string> notAskedList;
  std::vector<std::string> notAskedScans;
  {
    std::lock_guard lock(mutex_);
    run = runNumber_;
    records = recordEnds_.size();
    if (progress_.state != PageRunState::kRunning) {
      // The pieces kept hold the lines not answered, and maybe a few
      // answered ones before them.
      for (const ListPiece& piece : listPieces_) {
        std::string_view rest = piece.text;
        std::size_t number = piece.first;
        while (const std::optional<std::string_view> line = NextListLine(rest)) {
          if (number++ >= progress_.listAnswered) {
            notAskedList.push_back(BatchLine(*line));
          }
        }
      }
      notAskedScans.assign(
          scans_.begin() + static_cast<std::ptrdiff_t>(scansAnswered_),
          scans_.end());
    }
  }
  // The records of one source, the list's or the scanned lines', a chunk
  // at a time; false once `each` said to stop, or another run began.
  const auto give = [&](Source source) {
    for (std::size_t next = 0; next < records;) {
      std::vector<std::string> chunk;
      {
        std::lock_guard lock(mutex_);
        if (run != runNumber_) return false;
        const std::size_t past = std::min(records, next + kChunk);
        auto scan = std::lower_bound(scanRecords_.begin(), scanRecords_.end(), next);
        for (; next < past; ++next) {
          const bool scanned = scan != scanRecords_.end() && *scan == next;
          if (scanned) ++scan;
          if (scanned != (source == Source::kScan)) continue;
          const std::size_t start = next == 0 ? 0 : recordEnds_[next - 1];
          chunk.push_back(records_.substr(start, recordEnds_[next] - start));
        }
      }
      for (const std::string& record : chunk) {
        if (!Give(SplitCsvRecord(record), failedOnly, each)) return false;
      }
    }
    return true;
  };
  const auto giveNotAsked = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      if (!Give(NotAskedFields(line, ledgerFields_), failedOnly, each)) {
        return false;
      }
    }
    return true;
  };
  if (!give(Source::kList) || !giveNotAsked(notAskedList)) return;
  if (!give(Source::kScan)) return;
  giveNotAsked(notAskedScans);
}

std::vector<PageRun::ListPiece> PageRun::PiecesOf(std::string_view list) {
  std::vector<ListPiece> pieces;
  std::size_t line = 0;
  while (!list.empty()) {
    const std::size_t lineEnd =
        list.size() <= kListPiece ? std::string_view::npos
                                  : list.find('\n', kListPiece);
    const std::size_t end =
        lineEnd == std::string_view::npos ? list.size() : lineEnd + 1;
    ListPiece piece;
    piece.first = line;
    piece.text = std::string(list.substr(0, end));
    std::string_view rest = piece.text;
    while (NextListLine(rest)) ++piece.count;
    line += piece.count;
    pieces.push_back(std::move(piece));
    list.remove_prefix(end);
  }
  return pieces;
}

const char* PageRunStateName(PageRunState state) {
  switch (state) {
    case PageRunState::kIdle: return "idle";
    case PageRunState::kRunning: return "running";
    case PageRunState::kDone: return "done";
    case PageRunState::kStopped: return "stopped";
    case PageRunState::kGaveUp: return "gave-up";
    case PageRunState::kFailed: return "failed";
  }
  return "idle";
}

}  // namespace orlecta
