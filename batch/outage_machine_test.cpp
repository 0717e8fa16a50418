#include "batch/outage_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orlecta {
namespace {

using namespace std::chrono_literals;
using Clock = OutageMachine::Clock;
using Mode = OutageMachine::Mode;
using Lookup = OutageMachine::Lookup;
using Lines = std::vector<std::size_t>;

// A machine on a clock that moves only when told: three failures in a row
// make an outage, probes after 1, 2, then 4 s, given up after 10 s.
struct Machine {
  static OutagePolicy Policy() {
    return {.threshold = 3, .pauses = {1s, 2s, 4s}, .waitForStore = 10s};
  }
  const Clock::time_point start = Clock::time_point() + 1h;
  Clock::time_point now = start;
  OutageMachine machine{Policy(), [this] { return now; }};
  // The lookup that the outage's probe made, once it started.
  Lookup probe;

  // A lookup of `line` that began at `start` and ends now without a reply.
  OutageMachine::Steps Fail(std::size_t line) {
    return machine.NoReply({.startedAt = start}, line);
  }
};

// The states a batch can be in, each reached by the events that lead there.
// Each ends 10 ms after its last event.
enum class From {
  kRunning,
  kInDoubt,     // line 0 got no reply
  kInDoubtTwo,  // lines 0 and 1 got no reply
  kOutage,      // lines 0, 1, 2 got no reply; the first probe waits
  kProbing,     // the first probe is under way
  kGaveUp,
  kStopped,
  kInterrupted,
};

void Reach(Machine& m, From from) {
  switch (from) {
    case From::kRunning:
      break;
    case From::kInDoubt:
      m.now += 10ms;
      m.Fail(0);
      break;
    case From::kInDoubtTwo:
      m.now += 10ms;
      m.Fail(0);
      m.now += 1ms;
      m.Fail(1);
      break;
    case From::kOutage:
    case From::kProbing:
    case From::kGaveUp:
      m.now += 10ms;
      m.Fail(0);
      m.now += 1ms;
      m.Fail(1);
      m.now += 1ms;
      m.Fail(2);
      if (from == From::kProbing) {
        m.now += 1s;
        m.probe = m.machine.Started();
      } else if (from == From::kGaveUp) {
        m.now = m.start + 10ms + 10s;
        m.machine.Tick(false);
      }
      break;
    case From::kStopped:
      m.machine.Stop();
      break;
    case From::kInterrupted:
      m.machine.Interrupt();
      break;
  }
  m.now += 10ms;
}

using Event = std::function<OutageMachine::Steps(Machine&)>;

// A reply to a lookup that began now, after every failure so far.
const Event kReply = [](Machine& m) {
  return m.machine.Replied({.startedAt = m.now});
};
// A reply to a lookup that began before the first failure.
const Event kEarlierReply = [](Machine& m) {
  return m.machine.Replied({.startedAt = m.start});
};
// Line 9, asked before the first failure, gets no reply either.
const Event kNoReply = [](Machine& m) { return m.Fail(9); };
const Event kProbeReplied = [](Machine& m) {
  return m.machine.Replied(m.probe);
};
// The probe, of line 0, gets no reply.
const Event kProbeFailed = [](Machine& m) {
  return m.machine.NoReply(m.probe, 0);
};
const Event kWaitRunsOut = [](Machine& m) {
  m.now += 10s;
  return m.machine.Tick(false);
};
// Nothing runs or waits, for the grace and no longer.
const Event kIdle = [](Machine& m) {
  m.machine.Tick(true);
  m.now += OutageMachine::kIdleGrace;
  return m.machine.Tick(true);
};
const Event kCtrlC = [](Machine& m) {
  m.machine.Interrupt();
  return OutageMachine::Steps();
};
const Event kStop = [](Machine& m) {
  m.machine.Stop();
  return OutageMachine::Steps();
};

struct Case {
  std::string name;
  From from;
  Event event;
  Mode mode;
  Lines answer;
  Lines askAgain;
  bool giveUp = false;
  // Whether a lookup may start at once afterwards, with none in flight.
  bool mayStart = false;
};

TEST(OutageMachineTest, EachEventInEachState) {
  const std::vector<Case> cases = {
      {"running, reply", From::kRunning, kReply, Mode::kRunning, {}, {},
       false, true},
      {"running, no reply", From::kRunning, kNoReply, Mode::kInDoubt, {}, {},
       false, true},
      {"running, wait", From::kRunning, kWaitRunsOut, Mode::kRunning, {}, {},
       false, true},
      {"running, idle", From::kRunning, kIdle, Mode::kRunning, {}, {}, false,
       true},
      {"running, ctrl-c", From::kRunning, kCtrlC, Mode::kInterrupted, {}, {}},
      {"running, stop", From::kRunning, kStop, Mode::kStopped, {}, {}},

      // A reply to a lookup begun after the failure: the store is up, and
      // the failure was the line's own.
      {"doubt, reply", From::kInDoubt, kReply, Mode::kRunning, {0}, {}, false,
       true},
      // Begun before: it proves nothing of the store since.
      {"doubt, earlier reply", From::kInDoubt, kEarlierReply, Mode::kInDoubt,
       {}, {}, false, true},
      {"doubt, no reply", From::kInDoubt, kNoReply, Mode::kInDoubt, {}, {},
       false, true},
      {"doubt of two, no reply", From::kInDoubtTwo, kNoReply, Mode::kOutage,
       {}, {0, 1, 9}},
      {"doubt of two, reply", From::kInDoubtTwo, kReply, Mode::kRunning,
       {0, 1}, {}, false, true},
      {"doubt, wait", From::kInDoubt, kWaitRunsOut, Mode::kInDoubt, {}, {},
       false, true},
      {"doubt, idle", From::kInDoubt, kIdle, Mode::kRunning, {0}, {}, false,
       true},
      {"doubt, ctrl-c", From::kInDoubt, kCtrlC, Mode::kInterrupted, {}, {}},
      {"doubt, stop", From::kInDoubt, kStop, Mode::kStopped, {}, {}},

      // Waiting for the first probe (1 s after the last failure).
      {"outage, earlier reply", From::kOutage, kEarlierReply, Mode::kOutage,
       {}, {}},
      {"outage, no reply", From::kOutage, kNoReply, Mode::kOutage, {}, {9}},
      {"outage, wait", From::kOutage, kWaitRunsOut, Mode::kGaveUp, {}, {},
       true},
      {"outage, idle", From::kOutage, kIdle, Mode::kOutage, {}, {}},
      {"outage, ctrl-c", From::kOutage, kCtrlC, Mode::kInterrupted, {}, {}},
      {"outage, stop", From::kOutage, kStop, Mode::kStopped, {}, {}},

      {"probe, replied", From::kProbing, kProbeReplied, Mode::kRunning, {},
       {}, false, true},
      // The next probe waits 2 s.
      {"probe, failed", From::kProbing, kProbeFailed, Mode::kOutage, {}, {0}},
      // A lookup in flight since before the outage: the probe stays the
      // only one.
      {"probe, earlier reply", From::kProbing, kEarlierReply, Mode::kOutage,
       {}, {}},
      {"probe, no reply", From::kProbing, kNoReply, Mode::kOutage, {}, {9}},
      {"probe, wait", From::kProbing, kWaitRunsOut, Mode::kGaveUp, {}, {},
       true},
      {"probe, ctrl-c", From::kProbing, kCtrlC, Mode::kInterrupted, {}, {}},
      {"probe, stop", From::kProbing, kStop, Mode::kStopped, {}, {}},

      // Given up: what ends changes nothing; the answers still go out.
      {"gave up, reply", From::kGaveUp, kReply, Mode::kGaveUp, {}, {}},
      {"gave up, no reply", From::kGaveUp, kNoReply, Mode::kGaveUp, {}, {}},
      {"gave up, wait", From::kGaveUp, kWaitRunsOut, Mode::kGaveUp, {}, {}},
      {"gave up, idle", From::kGaveUp, kIdle, Mode::kGaveUp, {}, {}},
      {"gave up, ctrl-c", From::kGaveUp, kCtrlC, Mode::kInterrupted, {}, {}},
      {"gave up, stop", From::kGaveUp, kStop, Mode::kStopped, {}, {}},

      {"stopped, reply", From::kStopped, kReply, Mode::kStopped, {}, {}},
      {"stopped, no reply", From::kStopped, kNoReply, Mode::kStopped, {}, {}},
      {"stopped, wait", From::kStopped, kWaitRunsOut, Mode::kStopped, {}, {}},
      {"stopped, ctrl-c", From::kStopped, kCtrlC, Mode::kStopped, {}, {}},
      {"interrupted, reply", From::kInterrupted, kReply, Mode::kInterrupted,
       {}, {}},
      {"interrupted, no reply", From::kInterrupted, kNoReply,
       Mode::kInterrupted, {}, {}},
      {"interrupted, stop", From::kInterrupted, kStop, Mode::kInterrupted,
       {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    Reach(m, c.from);
    const OutageMachine::Steps steps = c.event(m);
    EXPECT_EQ(m.machine.mode(), c.mode);
    EXPECT_EQ(steps.answer, c.answer);
    EXPECT_EQ(steps.askAgain, c.askAgain);
    EXPECT_EQ(steps.giveUp, c.giveUp);
    EXPECT_EQ(m.machine.MayStart(0), c.mayStart);
  }
}

// While in doubt, no more lookups run than it takes to tell an outage:
// with the lines held, `threshold` at most.
TEST(OutageMachineTest, DoubtLimitsTheLookupsInFlight) {
  Machine m;
  Reach(m, From::kInDoubt);
  EXPECT_TRUE(m.machine.MayStart(1));
  EXPECT_FALSE(m.machine.MayStart(2));
  m.Fail(1);
  EXPECT_TRUE(m.machine.MayStart(0));
  EXPECT_FALSE(m.machine.MayStart(1));
}

// A reply settles only the failures that had ended when its lookup began.
TEST(OutageMachineTest, AReplySettlesTheFailuresBeforeItsLookupBegan) {
  Machine m;
  m.now += 10ms;
  m.Fail(4);
  const Clock::time_point between = m.now + 1ms;
  m.now += 2ms;
  m.Fail(5);
  const OutageMachine::Steps steps = m.machine.Replied({.startedAt = between});
  EXPECT_EQ(steps.answer, Lines{4});
  EXPECT_EQ(m.machine.mode(), Mode::kInDoubt);
  EXPECT_EQ(m.machine.Held(), 1u);
}

// Each failed probe waits the next pause, the last one repeating; the
// progress line sees when the next probe comes, and none while one runs.
// The batch gives up the wait after the first failure, however the probes
// went, and tells how long the store was unreachable.
TEST(OutageMachineTest, ProbesWaitLongerUntilTheBatchGivesUp) {
  Machine m;
  Reach(m, From::kOutage);
  const Clock::time_point since = m.start + 10ms;
  EXPECT_EQ(m.machine.View().since, since);
  EXPECT_EQ(m.machine.ProbeAt(), m.start + 12ms + 1s);
  for (const auto pause : {2s, 4s, 4s}) {
    const Clock::time_point at = *m.machine.ProbeAt();
    EXPECT_EQ(m.machine.View().nextTry, at);
    m.now = at - 1ms;
    EXPECT_FALSE(m.machine.MayStart(0));
    m.now = at;
    ASSERT_TRUE(m.machine.MayStart(0));
    const Lookup probe = m.machine.Started();
    EXPECT_TRUE(probe.probe);
    EXPECT_FALSE(m.machine.MayStart(0));
    EXPECT_FALSE(m.machine.View().nextTry);
    m.now += 100ms;
    m.machine.NoReply(probe, 0);
    EXPECT_EQ(m.machine.ProbeAt(), m.now + pause) << pause.count();
  }
  EXPECT_EQ(m.machine.NextChange(), since + 10s);
  m.now = since + 10s;
  EXPECT_TRUE(m.machine.Tick(false).giveUp);
  EXPECT_EQ(m.machine.UnreachableFor(), 10s);
  EXPECT_FALSE(m.machine.View().active);
}

// Lines held while nothing runs wait out the grace, and no longer: the
// batch is woken for it.
TEST(OutageMachineTest, IdleDoubtEndsAfterTheGrace) {
  Machine m;
  Reach(m, From::kInDoubt);
  EXPECT_FALSE(m.machine.NextChange());
  EXPECT_TRUE(m.machine.Tick(true).answer.empty());
  EXPECT_EQ(m.machine.NextChange(), m.now + OutageMachine::kIdleGrace);
  // Something ran meanwhile: the grace starts over.
  m.now += 150ms;
  m.machine.Tick(false);
  m.machine.Tick(true);
  m.now += 150ms;
  EXPECT_TRUE(m.machine.Tick(true).answer.empty());
  m.now += 50ms;
  EXPECT_EQ(m.machine.Tick(true).answer, Lines{0});
}

}  // namespace
}  // namespace orlecta
