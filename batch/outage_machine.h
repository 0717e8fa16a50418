#ifndef ORLECTA_BATCH_OUTAGE_MACHINE_H_
#define ORLECTA_BATCH_OUTAGE_MACHINE_H_

// Whether a batch takes the store for up, in doubt or down, and when it
// gives up on it: every rule of a batch's outage in one place, on a clock
// of the caller's choosing.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace orlecta {

// OutagePolicy
//
// When a batch takes the store for unreachable, and how it waits for it.
// An outage begins when `threshold` lookups in a row end without any HTTP
// reply (NoReplyCame()). During an outage no lookup starts but one probe at
// a time: the earliest line that waits, after a pause from `pauses` (the
// first pause, then the next after each probe that failed; the last one
// repeats). The first reply of any status to a lookup that started after
// the latest failure ends the outage. An outage that
// has lasted `waitForStore` (counted from the first of the lookups that
// began it) ends the batch's lookups: every line not answered yet fails.
struct OutagePolicy {
  int threshold = 3;
  std::vector<std::chrono::milliseconds> pauses = {
      std::chrono::seconds(1), std::chrono::seconds(2),
      std::chrono::seconds(4), std::chrono::seconds(8),
      std::chrono::seconds(16), std::chrono::seconds(30)};
  std::chrono::milliseconds waitForStore = std::chrono::seconds(120);
};

// OutageView
//
// What a progress line shows of an outage: whether one is on, since when,
// and when the next probe starts (none while one is under way).
struct OutageView {
  bool active = false;
  std::chrono::steady_clock::time_point since;
  std::optional<std::chrono::steady_clock::time_point> nextTry;
};

// OutageMachine
//
// The state of a batch's lookups, told each event and asked before each
// step; it keeps no lock (the batch calls it under its own) and reads the
// time from the clock it is given, so that its transitions can be driven
// without threads or sleeps. Lines are known by their numbers.
//
// - kRunning: lookups start as lines wait.
// - kInDoubt: lookups got no reply, and their lines are held: a reply to a
//   lookup that started after one of them ended answers that line with its
//   failure (the store is up; the failure was its own); `threshold` in a
//   row begin an outage; with nothing else to run or wait for, they are
//   answered with their failures after kIdleGrace. Meanwhile no more
//   lookups start than it takes to tell: with those in flight, `threshold`.
// - kOutage: the lines held, and each that fails from then on, are asked
//   again, one probe at a time after the pause; the first reply to a lookup
//   that started after the latest failure ends it.
// - kGaveUp: the outage outlasted `waitForStore`: no lookup starts again,
//   and every line not answered fails. The answers still go out.
// - kStopped, kInterrupted: the batch ends (Stop(), Interrupt()).
//
// Example:
//   OutageMachine machine(policy, [&] { return fakeNow; });
//   const OutageMachine::Lookup lookup = machine.Started();
//   OutageMachine::Steps steps = machine.NoReply(lookup, /*line=*/7);
//   for (std::size_t line : steps.askAgain) Queue(line);
class OutageMachine {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Mode {
    kRunning,
    kInDoubt,
    kOutage,
    kGaveUp,
    kStopped,
    kInterrupted,
  };

  // How long lines held in doubt wait while nothing else runs or waits (the
  // input is slow to come, or has ended) before they are answered with
  // their failures.
  static constexpr std::chrono::milliseconds kIdleGrace{200};

  // A lookup as Started() saw it begin; given back with its outcome.
  struct Lookup {
    Clock::time_point startedAt;
    bool probe = false;
  };

  // What the batch does after an event. `answer`: lines held in doubt, to
  // answer now with the failures of their latest lookups, in order.
  // `askAgain`: lines to ask again. `giveUp`: every line not answered fails
  // now (with the failure of its latest lookup, or unreachable when never
  // asked), and the lookups in flight are stopped.
  struct Steps {
    std::vector<std::size_t> answer;
    std::vector<std::size_t> askAgain;
    bool giveUp = false;
  };

  explicit OutageMachine(OutagePolicy policy,
                         std::function<Clock::time_point()> now = &Clock::now);

  Mode mode() const { return mode_; }
  // Given up, stopped or interrupted: no lookup starts, and none that ends
  // changes anything.
  bool LookupsOver() const;
  // Stopped or interrupted: the batch's threads leave.
  bool Over() const;

  // MayStart()
  //
  // Whether a lookup may start now, with `inFlight` lookups under way.
  bool MayStart(std::size_t inFlight) const;

  // When the next probe may start: during an outage with none under way.
  std::optional<Clock::time_point> ProbeAt() const;

  // When Tick() next has something to do, if ever: the outage's wait runs
  // out, or lines held in doubt have waited their grace.
  std::optional<Clock::time_point> NextChange() const;

  // How many lines are held in doubt.
  std::size_t Held() const { return held_.size(); }

  OutageView View() const;

  // How long the store had been unreachable when the batch gave up; zero
  // when it did not.
  std::chrono::milliseconds UnreachableFor() const { return unreachableFor_; }

  // Started()
  //
  // A lookup starts (MayStart() said so): during an outage, it is the
  // probe.
  Lookup Started();

  // Replied()
  //
  // `lookup` got a reply, of any status.
  Steps Replied(const Lookup& lookup);

  // NoReply()
  //
  // `lookup`, of line `line`, got no reply (NoReplyCame()).
  Steps NoReply(const Lookup& lookup, std::size_t line);

  // Tick()
  //
  // Time has passed: the outage's wait may have run out; `idle` says that
  // no lookup runs or waits, so that nothing can settle the doubt.
  Steps Tick(bool idle);

  // Ctrl-C, and a clean stop: the batch ends.
  void Interrupt();
  void Stop();

 private:
  struct HeldLine {
    std::size_t line;
    Clock::time_point failedAt;
  };

  void GiveUpIfTooLong(Clock::time_point now, Steps& steps);

  OutagePolicy policy_;
  std::function<Clock::time_point()> now_;
  Mode mode_ = Mode::kRunning;

  // kInDoubt: the lines whose lookups got no reply, in the order those
  // ended, and since when nothing else runs or waits.
  std::deque<HeldLine> held_;
  std::optional<Clock::time_point> idleSince_;
  // When the latest lookup without a reply ended.
  Clock::time_point lastNoReplyAt_;
  // kOutage: since when, and when the next probe may start (none while
  // one is under way).
  Clock::time_point outageSince_;
  std::optional<Clock::time_point> nextProbeAt_;
  std::size_t pause_ = 0;
  std::chrono::milliseconds unreachableFor_{0};
};

}  // namespace orlecta

#endif  // ORLECTA_BATCH_OUTAGE_MACHINE_H_
