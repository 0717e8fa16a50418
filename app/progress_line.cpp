/*
 * Formats a progress text from counts and elapsed time, and keeps one rewritable line on a stream.
 * Update() throttles and formats, Show() overwrites the earlier text, and Erase() shows an empty
 * text; shownLength_ carries how much is on screen between calls.
 */
#include "app/progress_line.h"

#include <cinttypes>

namespace orlecta {

std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::size_t failed,
                           std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // With no elapsed time the rate is 0, which also leaves out the time-left part instead of
  // dividing by zero.
  const double rate = seconds > 0 ? done / seconds : 0.0;
  char text[160];
  int length = total ? std::snprintf(text, sizeof text, "%zu/%zu done", done,
                                     *total)
                     : std::snprintf(text, sizeof text, "%zu done", done);
  length += std::snprintf(text + length, sizeof text - length,
                          ", %zu failed, %.1f/s", failed, rate);
  if (total && rate > 0 && *total >= done) {
    const auto left = static_cast<uint64_t>((*total - done) / rate + 0.5);
    std::snprintf(text + length, sizeof text - length,
                  ", %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled,
                           std::optional<std::size_t> total)
    : stream_(stream), enabled_(enabled), total_(total),
      start_(std::chrono::steady_clock::now()), shownAt_() {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Update(std::size_t done, std::size_t failed) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = total_ && done == *total_;
  // Updates less than 100 ms apart are dropped, except the one that reaches the known total, so
  // the final count always shows.
  if (!last && now - shownAt_ < std::chrono::milliseconds(100)) return;
  shownAt_ = now;
  Show(FormatProgress(done, total_, failed, now - start_));
}

void ProgressLine::Erase() {
  if (!enabled_ || shownLength_ == 0) return;
  Show(std::string());
}

// The cursor goes back to the start of the line, the new text is written
// over the old one, and spaces cover what is left of a longer old one;
// plain characters, which every terminal and console understands.
void ProgressLine::Show(const std::string& text) {
  std::string line(1, '\r');
  line += text;
  // A shorter text would leave old characters: 12 shown and 5 new gives 7 spaces, then a second
  // carriage return and the text again, so the cursor ends just after it.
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
