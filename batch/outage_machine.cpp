#include "batch/outage_machine.h"

#include <algorithm>
#include <utility>

namespace orlecta {

OutageMachine::OutageMachine(OutagePolicy policy,
                             std::function<Clock::time_point()> now)
    : policy_(std::move(policy)), now_(std::move(now)) {
  policy_.threshold = std::max(policy_.threshold, 1);
  if (policy_.pauses.empty()) {
    policy_.pauses.push_back(std::chrono::milliseconds(0));
  }
}

bool OutageMachine::LookupsOver() const {
  return mode_ == Mode::kGaveUp || Over();
}

bool OutageMachine::Over() const {
  return mode_ == Mode::kStopped || mode_ == Mode::kInterrupted;
}

bool OutageMachine::MayStart(std::size_t inFlight) const {
  switch (mode_) {
    case Mode::kRunning:
      return true;
    case Mode::kInDoubt:
      // No more start than it takes to tell an outage, so that a store
      // going down sees few of them.
      return inFlight + held_.size() <
             static_cast<std::size_t>(policy_.threshold);
    case Mode::kOutage:
      return nextProbeAt_ && now_() >= *nextProbeAt_;
    case Mode::kGaveUp:
    case Mode::kStopped:
    case Mode::kInterrupted:
      break;
  }
  return false;
}

std::optional<OutageMachine::Clock::time_point> OutageMachine::ProbeAt()
    const {
  if (mode_ != Mode::kOutage) return std::nullopt;
  return nextProbeAt_;
}

std::optional<OutageMachine::Clock::time_point> OutageMachine::NextChange()
    const {
  if (mode_ == Mode::kOutage) return outageSince_ + policy_.waitForStore;
  if (mode_ == Mode::kInDoubt && idleSince_) return *idleSince_ + kIdleGrace;
  return std::nullopt;
}

OutageView OutageMachine::View() const {
  OutageView view;
  view.active = mode_ == Mode::kOutage;
  view.since = outageSince_;
  if (view.active) view.nextTry = nextProbeAt_;
  return view;
}

OutageMachine::Lookup OutageMachine::Started() {
  Lookup lookup{.startedAt = now_(), .probe = mode_ == Mode::kOutage};
  if (lookup.probe) nextProbeAt_.reset();
  return lookup;
}

OutageMachine::Steps OutageMachine::Replied(const Lookup& lookup) {
  Steps steps;
  if (LookupsOver()) return steps;
  // The store answered a lookup that started then: the lookups without a
  // reply that had ended by then were no outage.
  while (!held_.empty() && held_.front().failedAt < lookup.startedAt) {
    steps.answer.push_back(held_.front().line);
    held_.pop_front();
  }
  idleSince_.reset();
  if (mode_ == Mode::kInDoubt && held_.empty()) mode_ = Mode::kRunning;
  if (mode_ == Mode::kOutage) {
    // Only a lookup begun after the latest failure proves the store up: one
    // begun before may have been answered before it went down.
    if (lookup.startedAt > lastNoReplyAt_) {
      mode_ = Mode::kRunning;
    } else if (lookup.probe) {
      // A lookup in flight since before the outage failed while the probe
      // ran: the reply proves nothing, and the next probe starts at once.
      nextProbeAt_ = now_();
    }
  }
  return steps;
}

OutageMachine::Steps OutageMachine::NoReply(const Lookup& lookup,
                                            std::size_t line) {
  Steps steps;
  if (LookupsOver()) return steps;
  const Clock::time_point now = now_();
  lastNoReplyAt_ = now;
  const auto& pauses = policy_.pauses;
  if (mode_ == Mode::kOutage) {
    if (lookup.probe) {
      // A failed probe: the next waits longer. (A lookup that was already
      // in flight when the outage began changes nothing.)
      if (pause_ + 1 < pauses.size()) ++pause_;
      nextProbeAt_ = now + pauses[pause_];
    }
    steps.askAgain.push_back(line);
    GiveUpIfTooLong(now, steps);
    return steps;
  }
  mode_ = Mode::kInDoubt;
  held_.push_back({line, now});
  if (held_.size() < static_cast<std::size_t>(policy_.threshold)) {
    return steps;
  }
  // The outage begins: every line held is asked again, the first after the
  // first pause.
  mode_ = Mode::kOutage;
  outageSince_ = held_.front().failedAt;
  pause_ = 0;
  nextProbeAt_ = now + pauses[pause_];
  for (const HeldLine& held : held_) steps.askAgain.push_back(held.line);
  held_.clear();
  idleSince_.reset();
  GiveUpIfTooLong(now, steps);
  return steps;
}

OutageMachine::Steps OutageMachine::Tick(bool idle) {
  Steps steps;
  const Clock::time_point now = now_();
  if (mode_ == Mode::kOutage) {
    GiveUpIfTooLong(now, steps);
    return steps;
  }
  if (mode_ != Mode::kInDoubt || !idle) {
    idleSince_.reset();
    return steps;
  }
  // Nothing else runs or waits: no other lookup can settle the doubt, so
  // the lines held are answered as they are.
  if (!idleSince_) idleSince_ = now;
  if (now - *idleSince_ < kIdleGrace) return steps;
  for (const HeldLine& held : held_) steps.answer.push_back(held.line);
  held_.clear();
  idleSince_.reset();
  mode_ = Mode::kRunning;
  return steps;
}

void OutageMachine::Interrupt() {
  if (!Over()) mode_ = Mode::kInterrupted;
}

void OutageMachine::Stop() {
  if (!Over()) mode_ = Mode::kStopped;
}

void OutageMachine::GiveUpIfTooLong(Clock::time_point now, Steps& steps) {
  if (now - outageSince_ < policy_.waitForStore) return;
  mode_ = Mode::kGaveUp;
  unreachableFor_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - outageSince_);
  held_.clear();
  nextProbeAt_.reset();
  // Every line fails now: none is asked again.
  steps.askAgain.clear();
  steps.giveUp = true;
}

}  // namespace orlecta
