#include "serve/page_run.h"

#include <algorithm>
#include <utility>

#include "batch/progress_line.h"
#include "lookup/imei.h"
#include "output/answer_writer.h"
#include "serve/page_export.h"
#include "text/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

// Bytes of room for each line's CSV record, taken at the start of a run; a
// record of an IMEI and a model is about 60 bytes, 90 with the ledger's
// fields.
constexpr std::size_t kRecordRoom = 128;

// Bytes of a list held as one piece while its lines are asked.
constexpr std::size_t kListPiece = 64 * 1024;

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
  std::string_view line = list.substr(0, end);
  list = end == std::string_view::npos ? std::string_view()
                                       : list.substr(end + 1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) {
    line.remove_suffix(1);
  }
  return line;
}

// `list` cut at line ends into pieces of about kListPiece bytes, so that a
// run can let go of each piece once its lines have been asked.
std::vector<std::string> ListPieces(std::string_view list) {
  std::vector<std::string> pieces;
  while (!list.empty()) {
    const std::size_t lineEnd =
        list.size() <= kListPiece ? std::string_view::npos
                                  : list.find('\n', kListPiece);
    const std::size_t end =
        lineEnd == std::string_view::npos ? list.size() : lineEnd + 1;
    pieces.emplace_back(list.substr(0, end));
    list.remove_prefix(end);
  }
  return pieces;
}

// How many lines of `list` count, up to one past kMaxPageLines.
std::size_t CountListLines(std::string_view list) {
  std::size_t count = 0;
  while (count <= kMaxPageLines && NextListLine(list)) ++count;
  return count;
}

// The length of the first CSV record of `records`, its line end included:
// a line break inside a quoted field does not end it.
std::size_t RecordEnd(std::string_view records) {
  bool quoted = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] == '"') quoted = !quoted;
    if (records[i] == '\n' && !quoted) return i + 1;
  }
  return records.size();
}

}  // namespace

PageRun::PageRun(BatchSettings settings, Fill fill, bool ledgerFields,
                 Failure failure)
    : settings_(std::move(settings)),
      fill_(std::move(fill)),
      ledgerFields_(ledgerFields),
      failure_(std::move(failure)) {}

PageRun::~PageRun() {
  Stop();
  if (runner_.joinable()) runner_.join();
}

PageRun::StartResult PageRun::Start(std::string_view list,
                                    std::size_t* count) {
  if (list.size() > kMaxPageListBytes) return StartResult::kTooLarge;
  if (list.starts_with(kByteOrderMark)) list.remove_prefix(kByteOrderMark.size());
  const std::size_t lines = CountListLines(list);
  if (lines > kMaxPageLines) return StartResult::kTooLarge;
  std::lock_guard lock(mutex_);
  if (progress_.state == PageRunState::kRunning) return StartResult::kBusy;
  if (runner_.joinable()) runner_.join();  // ended: only its thread is left
  if (count != nullptr) *count = lines;
  progress_ = PageProgress();
  progress_.state = PageRunState::kRunning;
  progress_.total = lines;
  // Room for the records at once: a string that doubles as it grows would
  // hold the old copy and the new at each step, about three times the
  // records at the last. Pages of the room that no record reaches are
  // never touched, so they take no memory.
  std::string().swap(records_);
  records_.reserve(lines * kRecordRoom);
  std::vector<std::uint32_t>().swap(recordEnds_);
  recordEnds_.reserve(lines);
  ++runNumber_;
  stop_ = false;
  // The list is kept in pieces, its lines taken as the batch asks for them
  // and each piece let go once read: a string for each line would take
  // twice the list's room again, and all of it until the run's end.
  runner_ = std::thread([this, pieces = ListPieces(list)]() mutable {
    Run(std::move(pieces));
  });
  return StartResult::kStarted;
}

void PageRun::Stop() { stop_ = true; }

void PageRun::Answer(Text imei, const LookupResult& result) {
  const Text imeiUtf8 = Utf8FromCp936(imei);
  const Text record =
      CsvRecord(imeiUtf8, IsValidImei(imei), result, ledgerFields_);
  std::lock_guard lock(mutex_);
  records_ += record;
  recordEnds_.push_back(static_cast<std::uint32_t>(records_.size()));
  ++progress_.answered;
  switch (result.status) {
    case LookupStatus::kAnswered: ++progress_.answeredCount; break;
    case LookupStatus::kNoRecord: ++progress_.noRecord; break;
    case LookupStatus::kFailed: ++progress_.failed; break;
    case LookupStatus::kBlank: ++progress_.blank; break;
  }
  if (result.fromLedger) ++progress_.fromLedger;
}

void PageRun::Run(std::vector<std::string> list) {
  std::size_t piece = 0;
  std::string_view rest;
  BatchCalls calls;
  fill_(calls);
  // The page sends UTF-8; the store is asked in code page 936, as for a
  // line typed at a terminal.
  calls.next = [&]() -> std::optional<Text> {
    while (true) {
      if (const std::optional<std::string_view> line = NextListLine(rest)) {
        return Utf8ToAnsi(BytesFromText(std::string(*line)));
      }
      if (piece > 0) std::string().swap(list[piece - 1]);
      if (piece == list.size()) return std::nullopt;
      rest = list[piece++];
    }
  };
  calls.answer = [this](Text imei, LookupResult result) {
    if (failure_ && failure_()) return;  // not recorded: not shown either
    Answer(std::move(imei), result);
  };
  calls.tick = [this](const OutageView& view) {
    std::string outage;
    if (view.active) {
      const auto now = std::chrono::steady_clock::now();
      std::optional<std::chrono::steady_clock::duration> nextTryIn;
      if (view.nextTry) nextTryIn = *view.nextTry - now;
      outage = FormatOutage(now - view.since, nextTryIn);
    }
    std::lock_guard lock(mutex_);
    progress_.outage = std::move(outage);
  };
  calls.stopped = [this] {
    return stop_.load() || (failure_ && failure_().has_value());
  };
  const BatchSummary summary = RunBatch(settings_, std::move(calls));

  std::lock_guard lock(mutex_);
  progress_.outage.clear();
  if (std::optional<std::string> failure = failure_ ? failure_() : std::nullopt) {
    progress_.state = PageRunState::kFailed;
    progress_.message = *failure;
  } else if (summary.end == BatchEnd::kStopped) {
    progress_.state = PageRunState::kStopped;
  } else if (summary.end == BatchEnd::kGaveUp) {
    progress_.state = PageRunState::kGaveUp;
    progress_.message = FormatGiveUp(summary);
    if (!progress_.message.empty() && progress_.message.back() == '\n') {
      progress_.message.pop_back();
    }
  } else {
    progress_.state = PageRunState::kDone;
  }
}

PageProgress PageRun::Progress(std::size_t from) const {
  std::lock_guard lock(mutex_);
  PageProgress progress = progress_;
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
  }
  return progress;
}

std::string PageRun::Csv() const {
  std::lock_guard lock(mutex_);
  return (ledgerFields_ ? kCsvLedgerHeader : kCsvHeader) + records_;
}

PageRun::CsvView PageRun::CsvNow() const {
  std::lock_guard lock(mutex_);
  const std::string_view header = ledgerFields_ ? kCsvLedgerHeader : kCsvHeader;
  return {runNumber_, header.size() + records_.size()};
}

std::optional<std::string> PageRun::CsvPiece(std::uint64_t run,
                                             std::size_t offset,
                                             std::size_t most) const {
  std::lock_guard lock(mutex_);
  if (run != runNumber_) return std::nullopt;
  const std::string_view header = ledgerFields_ ? kCsvLedgerHeader : kCsvHeader;
  std::string piece;
  if (offset < header.size()) {
    piece = header.substr(offset, most);
    offset = header.size();
  }
  offset -= header.size();
  if (offset < records_.size()) {
    piece.append(records_, offset, most - piece.size());
  }
  return piece;
}

void PageRun::ExportRows(const RowCall& each) const {
  constexpr std::size_t kChunk = 1000;
  std::size_t next = 0;
  std::uint64_t run = 0;
  while (true) {
    std::string chunk;
    {
      std::lock_guard lock(mutex_);
      if (next == 0) run = runNumber_;
      // Another run begun meanwhile: what was given stands.
      if (run != runNumber_ || next >= recordEnds_.size()) return;
      const std::size_t past = std::min(recordEnds_.size(), next + kChunk);
      const std::size_t start = next == 0 ? 0 : recordEnds_[next - 1];
      chunk = records_.substr(start, recordEnds_[past - 1] - start);
      next = past;
    }
    std::string_view rest = chunk;
    while (!rest.empty()) {
      const std::size_t end = RecordEnd(rest);
      const std::vector<std::string> fields = SplitCsvRecord(rest.substr(0, end));
      std::vector<std::string_view> views(fields.begin(), fields.end());
      if (!each(views)) return;
      rest.remove_prefix(end);
    }
  }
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
