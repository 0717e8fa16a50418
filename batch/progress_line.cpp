/*
 * Builds the text of a batch's progress line and keeps it on one terminal line, drawn over itself
 * in place. Update and Outage store the counts and the outage text in members, and both go through
 * Redraw. Redraw draws at most once per 100 ms unless told to draw now, and rebuilds the whole
 * text from the stored state each time. Show converts the text to code page 936 and writes it over
 * the old one, keeping its byte length so that a shorter text, or Erase's empty one, can be padded
 * with spaces. The destructor erases whatever is still shown.
 */
#include "batch/progress_line.h"

#include <cinttypes>

#include "console/error_stream.h"
#include "messages/messages.h"
#include "text/text.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

// "m:ss" for a number of seconds.
std::string MinutesAndSeconds(uint64_t seconds) {
  char text[32];
  // Minutes are not capped at 59, so 3599 s gives "59:59" and 3600 s gives "60:00".
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60,
                seconds % 60);
  return text;
}

uint64_t WholeSeconds(std::chrono::steady_clock::duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  // Rounds to the nearest second, so 7.6 s gives 8. A zero or negative duration, such as a next
  // try that is already due, gives 0 instead of going through an unsigned cast.
  return seconds > 0 ? static_cast<uint64_t>(seconds + 0.5) : 0;
}

}  // namespace

std::string FormatProgress(std::size_t done, std::optional<std::size_t> total,
                           std::size_t failed,
                           std::chrono::steady_clock::duration elapsed,
                           std::optional<std::size_t> fromLedger,
                           Language language) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // With no time elapsed the rate is 0.0, and a zero rate also leaves out the time left below.
  const double rate = seconds > 0 ? done / seconds : 0.0;
  const std::string separator =
      SayIn(language, Message::kProgressSeparator);
  std::string line =
      total ? SayIn(language, Message::kProgressDoneOf, {done, *total})
            : SayIn(language, Message::kProgressDone, {done});
  line += separator + SayIn(language, Message::kProgressFailed, {failed});
  if (fromLedger) {
    line += separator +
            SayIn(language, Message::kProgressFromLedger, {*fromLedger});
  }
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.1f", rate);
  line += separator + SayIn(language, Message::kProgressRate, {rateText});
  // The time left needs a positive rate and done not past the total, because *total - done is
  // unsigned. For 50 of 200 at 5.0/s it is 150 / 5 = 30 s, shown as "0:30".
  if (total && rate > 0 && *total >= done) {
    line += separator +
            SayIn(language, Message::kProgressLeft,
                  {MinutesAndSeconds(static_cast<uint64_t>(
                      (*total - done) / rate + 0.5))});
  }
  return line;
}

std::string FormatOutage(
    std::chrono::steady_clock::duration unreachableFor,
    std::optional<std::chrono::steady_clock::duration> nextTryIn,
    Language language) {
  const std::string unreachable =
      MinutesAndSeconds(WholeSeconds(unreachableFor));
  // nextTryIn is absent while a probe is under way, so the text says it is trying again instead of
  // counting down.
  if (nextTryIn) {
    return SayIn(language, Message::kOutageNextTry,
                 {unreachable, WholeSeconds(*nextTryIn)});
  }
  return SayIn(language, Message::kOutageTryingAgain, {unreachable});
}

std::string FormatGiveUp(const BatchSummary& summary, Language language) {
  return "orlecta: " +
         SayIn(language,
               summary.notAsked == 1 ? Message::kGaveUpOnOne
                                     : Message::kGaveUpOnMany,
               {MinutesAndSeconds(WholeSeconds(summary.unreachableFor)),
                summary.notAsked}) +
         "\n";
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled,
                           std::optional<std::size_t> total,
                           Language language)
    : stream_(stream), enabled_(enabled), language_(language), total_(total),
      start_(std::chrono::steady_clock::now()), shownAt_() {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Update(std::size_t done, std::size_t failed,
                          std::optional<std::size_t> fromLedger) {
  done_ = done;
  failed_ = failed;
  fromLedger_ = fromLedger;
  // The update that reaches a known total draws at once, so the final count is never skipped by
  // the limit.
  Redraw(/*now=*/total_ && done == *total_);
}

void ProgressLine::Outage(const OutageView& view) {
  if (!view.active && outage_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  std::string text;
  if (view.active) {
    std::optional<std::chrono::steady_clock::duration> nextTryIn;
    if (view.nextTry) nextTryIn = *view.nextTry - now;
    text = FormatOutage(now - view.since, nextTryIn, language_);
  }
  // Only an outage appearing or disappearing forces a draw. A changed countdown waits for the
  // limit.
  const bool changed = text.empty() != outage_.empty();
  outage_ = std::move(text);
  Redraw(changed);
}

void ProgressLine::Erase() {
  // An empty Show writes "\r", spaces over the old length, and "\r" again, which leaves a blank
  // line with the cursor at its start.
  if (!enabled_ || shownLength_ == 0) return;
  Show(std::string());
}

// At most ten times a second, unless `now`.
void ProgressLine::Redraw(bool now) {
  if (!enabled_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - shownAt_ < std::chrono::milliseconds(100)) return;
  shownAt_ = at;
  std::string text = FormatProgress(done_, total_, failed_, at - start_,
                                    fromLedger_, language_);
  if (!outage_.empty()) {
    text += SayIn(language_, Message::kOutageSeparator) + outage_;
  }
  Show(text);
}

// The cursor goes back to the start of the line, the new text is written
// over the old one, and spaces cover what is left of a longer old one;
// plain characters, which every terminal and console understands. The
// text is measured in code page 936, where a character takes as many bytes
// as it takes columns on a screen (two for a Chinese one).
void ProgressLine::Show(const std::string& utf8) {
  const Text text = Utf8ToAnsi(BytesFromText(utf8));
  std::string line(1, '\r');
  line += text;
  // After the padding, the text is written once more so that the cursor ends right after it.
  if (text.size() < shownLength_) {
    line.append(shownLength_ - text.size(), ' ');
    line += '\r';
    line += text;
  }
  WriteToStream(stream_, line);
  // The length is kept in code page 936 bytes, which equals screen columns, so the next padding
  // covers exactly what is visible.
  shownLength_ = text.size();
}

}  // namespace orlecta
