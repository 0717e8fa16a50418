#include "batch/progress_line.h"

#include <cinttypes>

namespace orlecta {
namespace {

// "m:ss" for a number of seconds.
std::string MinutesAndSeconds(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60,
                seconds % 60);
  return text;
}

uint64_t WholeSeconds(std::chrono::steady_clock::duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  return seconds > 0 ? static_cast<uint64_t>(seconds + 0.5) : 0;
}

}  // namespace

std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::size_t failed,
                           std::chrono::steady_clock::duration elapsed,
                           std::optional<std::size_t> fromLedger) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? done / seconds : 0.0;
  char text[160];
  int length = total ? std::snprintf(text, sizeof text, "%zu/%zu done", done,
                                     *total)
                     : std::snprintf(text, sizeof text, "%zu done", done);
  length += std::snprintf(text + length, sizeof text - length, ", %zu failed",
                          failed);
  if (fromLedger) {
    length += std::snprintf(text + length, sizeof text - length,
                            ", %zu from the ledger", *fromLedger);
  }
  std::snprintf(text + length, sizeof text - length, ", %.1f/s", rate);
  std::string line = text;
  if (total && rate > 0 && *total >= done) {
    line += ", " +
            MinutesAndSeconds(static_cast<uint64_t>((*total - done) / rate + 0.5)) +
            " left";
  }
  return line;
}

std::string FormatOutage(
    std::chrono::steady_clock::duration unreachableFor,
    std::optional<std::chrono::steady_clock::duration> nextTryIn) {
  std::string text =
      "store unreachable for " + MinutesAndSeconds(WholeSeconds(unreachableFor));
  if (nextTryIn) {
    text += ", next try in " + std::to_string(WholeSeconds(*nextTryIn)) + " s";
  } else {
    text += ", trying again";
  }
  return text;
}

std::string FormatGiveUp(const BatchSummary& summary) {
  return "orlecta: the store was unreachable for " +
         MinutesAndSeconds(WholeSeconds(summary.unreachableFor)) +
         "; gave up on " + std::to_string(summary.notAsked) +
         (summary.notAsked == 1 ? " line" : " lines") +
         " without asking the store for them\n";
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled,
                           std::optional<std::size_t> total)
    : stream_(stream), enabled_(enabled), total_(total),
      start_(std::chrono::steady_clock::now()), shownAt_() {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Update(std::size_t done, std::size_t failed,
                          std::optional<std::size_t> fromLedger) {
  done_ = done;
  failed_ = failed;
  fromLedger_ = fromLedger;
  Redraw(/*now=*/total_ && done == *total_);
}

void ProgressLine::Outage(const OutageView& view) {
  if (!view.active && outage_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  std::string text;
  if (view.active) {
    std::optional<std::chrono::steady_clock::duration> nextTryIn;
    if (view.nextTry) nextTryIn = *view.nextTry - now;
    text = FormatOutage(now - view.since, nextTryIn);
  }
  const bool changed = text.empty() != outage_.empty();
  outage_ = std::move(text);
  Redraw(changed);
}

void ProgressLine::Erase() {
  if (!enabled_ || shownLength_ == 0) return;
  Show(std::string());
}

// At most ten times a second, unless `now`.
void ProgressLine::Redraw(bool now) {
  if (!enabled_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - shownAt_ < std::chrono::milliseconds(100)) return;
  shownAt_ = at;
  std::string text =
      FormatProgress(done_, total_, failed_, at - start_, fromLedger_);
  if (!outage_.empty()) text += "; " + outage_;
  Show(text);
}

// The cursor goes back to the start of the line, the new text is written
// over the old one, and spaces cover what is left of a longer old one;
// plain characters, which every terminal and console understands.
void ProgressLine::Show(const std::string& text) {
  std::string line(1, '\r');
  line += text;
  if (text.size() < shownLength_) {
    line.append(shownLength_ - text.size(), ' ');
    line += '\r';
    line += text;
  }
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  shownLength_ = text.size();
}

}  // namespace orlecta
