#ifndef ORLECTA_BATCH_BATCH_RUN_H_
#define ORLECTA_BATCH_BATCH_RUN_H_

// Many lookups at once, answered in input order, riding out an outage of
// the store.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "batch/outage_machine.h"
#include "lookup/activation_lookup.h"
#include "text/text.h"

namespace orlecta {

// BatchSettings
//
// `jobs`: the most lookups in flight at once. `readAhead`: the most lines
// read ahead of the last one answered. `askEachLineOnce`: a line that comes
// again while it is being asked is not asked again: it gets the answer of
// the first. `inputNeverWaits`: `calls.next` never waits for more input to
// come (a file, the command line), so lines answered at once may be handed
// on in groups; where it may wait (a pipe, a terminal), each is handed on
// at once, so that a writer who waits for an answer gets it. `tick`: how
// often the progress callback runs and the interruption test is made.
struct BatchSettings {
  int jobs = 4;
  std::size_t readAhead = 32;
  bool askEachLineOnce = false;
  bool inputNeverWaits = false;
  OutagePolicy outage;
  std::chrono::milliseconds tick{100};
};

// BatchCalls
//
// What a batch does with its lines. `next` reads the next line (on a thread
// of its own; it may block) and gives nothing at the end of the input.
// `lookUp` looks one line up, on one of up to `jobs` worker threads, and
// ends soon once its stop is requested. `answer` takes each line with its
// result, in input order, on the calling thread. `tick` (may be empty) is
// called on the calling thread every tick with the outage's state.
// `interrupted` (may be empty) is asked every tick whether to stop now.
// `stopped` (may be empty) is asked every tick whether to end the batch
// now, cleanly (see RunBatch()). `known` (may be empty) gives the answer a
// line has already, if any, so
// that it is not asked; it runs on the reading thread, before the line
// waits to be asked. `answered` (may be empty) runs on the calling thread
// once the answers ready have been given to `answer` and the batch waits for
// more: the place to push them out.
struct BatchCalls {
  std::function<std::optional<Text>()> next;
  std::function<std::optional<LookupResult>(const Text&)> known;
  std::function<LookupResult(const Text&, std::stop_token)> lookUp;
  std::function<void(Text, LookupResult)> answer;
  std::function<void()> answered;
  std::function<void(const OutageView&)> tick;
  std::function<bool()> interrupted;
  std::function<bool()> stopped;
};

// How a batch ended.
enum class BatchEnd {
  kCompleted,    // every line was answered
  kGaveUp,       // an outage outlasted the wait: the rest failed unasked
  kInterrupted,  // `interrupted` said so: see RunBatch()
  kStopped,      // `stopped` said so: the lines not answered were not given
};

struct BatchSummary {
  BatchEnd end = BatchEnd::kCompleted;
  // kGaveUp: how long the store had been unreachable, and how many lines
  // failed without being asked (error "unreachable").
  std::chrono::milliseconds unreachableFor{0};
  std::size_t notAsked = 0;
};

// RunBatch()
//
// Reads lines with `calls.next` until it gives nothing, looks each up on up
// to `settings.jobs` threads at once, and hands each line with its result to
// `calls.answer` in input order, as soon as it and every line before it are
// done: nothing waits for the end of the input. At most
// `settings.readAhead` lines are read ahead of the last one answered (and
// besides them the lines held back, below), so memory stays bounded
// however long the input.
//
// - Each line is taken without the spaces and tabs around it (BatchLine()),
//   and `calls.answer` gets it so. A line left empty is blank: answered at
//   once, in its place, with BlankResult(), and never given to
//   `calls.known` or `calls.lookUp`.
// - A line `calls.known` knows is answered without a lookup (even when the
//   batch gives up while `known` runs); with
//   `settings.askEachLineOnce`, a line that comes again while the same text
//   is being asked waits for that answer.
// - The first line asked runs alone: the others start once it is done, so
//   that they reuse what it set up (a connection, the resolved name, the
//   store's cookies).
// - A worker thread starts only when a line waits and every worker is busy:
//   input that comes one line at a time, each after the answer to the one
//   before, runs on one thread.
// - A line whose lookup got no reply is held back while the next lookups
//   tell whether the store is down: a reply to a lookup that started after
//   that failure ends the doubt, and the line is answered with its failure
//   (so it is when nothing else is left to run). A reply to a lookup that
//   started before proves nothing: the store may have gone down since.
//   Meanwhile no more lookups start than it takes to tell: with those in
//   flight, `settings.outage.threshold` in a row.
//   When `settings.outage.threshold` lookups in a row got no reply, the
//   store is taken for unreachable and the lines are asked again, as
//   OutagePolicy says; a line waiting to be asked again goes before every
//   line read after it. A line that got a reply is never asked again, and
//   every line is answered once.
// - When an outage outlasts its wait, the lookups in flight are stopped,
//   and every line not yet answered fails: with the failure of its last
//   lookup, or, for a line never asked, UnreachableResult().
//
// Returns once every line was answered. When `calls.stopped` says so, the
// lookups in flight are stopped and waited for (within about a second),
// nothing more is given to `calls.answer`, and it returns
// BatchEnd::kStopped; `calls.next` must then not block. When
// `calls.interrupted` says so, returns at once with BatchEnd::kInterrupted:
// the lookups in flight are stopped but not waited for, and `calls.next` may
// still be blocked; the caller must then end the process without returning
// further (std::_Exit).
//
// Example:
//   BatchCalls calls;
//   calls.next = [&]() -> std::optional<Text> { return ReadStandardInput(); };
//   calls.lookUp = [&](const Text& imei, std::stop_token stop) {
//     return LookupActivation(imei, backoff, stop);
//   };
//   calls.answer = [&](Text imei, LookupResult result) { Print(imei, result); };
//   BatchSummary summary = RunBatch({.jobs = 8, .readAhead = 64}, calls);
BatchSummary RunBatch(const BatchSettings& settings, BatchCalls calls);

// BatchLine()
//
// A line of a batch as it is asked: without the spaces and tabs at its
// beginning and end (neither byte is ever part of a double-byte character
// of code page 936). Empty for a blank line.
//
// Example:
//   EXPECT_EQ(BatchLine(" \t860000000000001 "), "860000000000001");
//   EXPECT_EQ(BatchLine(" \t "), "");
Text BatchLine(std::string_view line);

}  // namespace orlecta

#endif  // ORLECTA_BATCH_BATCH_RUN_H_
