#include "batch/batch_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace orlecta {
namespace {

using Clock = std::chrono::steady_clock;

// How long the lines held back for a doubt about the store wait when
// nothing else runs or waits (the input is slow to come, or has ended)
// before they are answered with their failures.
constexpr std::chrono::milliseconds kIdleGrace{200};

// How many lines answered at once the reader hands on together, from an
// input that never waits (BatchSettings::inputNeverWaits).
constexpr std::size_t kAnswerGroup = 64;

// The state of one batch, shared by the calling thread, the reader and the
// workers: a batch that is interrupted leaves its threads behind, and they
// must still find it.
class Run : public std::enable_shared_from_this<Run> {
 public:
  Run(const BatchSettings& settings, BatchCalls calls)
      : settings_(settings), calls_(std::move(calls)) {
    settings_.jobs = std::max(settings_.jobs, 1);
    settings_.readAhead = std::max<std::size_t>(
        settings_.readAhead, static_cast<std::size_t>(settings_.jobs));
    settings_.outage.threshold = std::max(settings_.outage.threshold, 1);
    if (settings_.outage.pauses.empty()) {
      settings_.outage.pauses.push_back(std::chrono::milliseconds(0));
    }
  }

  BatchSummary Go();

 private:
  // Who may change a slot, and when it may go: a slot leaves slots_ only
  // once it is kDone (Go()), and only the thread that holds its index
  // outside the lock may make it kDone meanwhile: the reader a line in
  // kReading (Judge()), or the batch giving up a line in flight, whose
  // worker then leaves it alone (Complete()).
  enum class State {
    kReading,   // just read: is it known, or asked already? The reader
                // judges it, and is the only one to change it
    kFollowing, // another line of the same text is asked for both
    kWaiting,   // to be asked (again)
    kInFlight,  // a worker is asking
    kHeld,      // asked, no reply: answered once the doubt is settled
    kDone,      // answered
  };
  struct Slot {
    explicit Slot(Text text) : line(std::move(text)) {}
    Text line;
    State state = State::kReading;
    bool probe = false;
    // When its latest lookup started, and when its latest lookup without
    // a reply ended.
    Clock::time_point askedAt;
    Clock::time_point failedAt;
    std::optional<LookupResult> result;
    std::optional<LookupResult> lastFailure;
    // The later lines of the same text, answered with this one's answer.
    std::vector<std::size_t> followers;
  };

  void ReaderLoop();
  void Judge(std::size_t at, std::unique_lock<std::mutex>& lock);
  void WorkerLoop();
  bool MayDispatch(Clock::time_point now) const;
  bool WorkersDone() const;
  void Complete(std::size_t at, LookupResult result, Clock::time_point now);
  void MakeWaiting(std::size_t at);
  void SettleHeld(Clock::time_point before = Clock::time_point::max());
  void Finish(std::size_t at, LookupResult result);
  void MaybeGiveUp(Clock::time_point now);
  void GiveUp(Clock::time_point now);
  void Detach();
  void NotifyAll();
  Slot& At(std::size_t at) { return slots_[at - answered_]; }

  BatchSettings settings_;
  const BatchCalls calls_;

  std::mutex mutex_;
  // What each thread waits for: workers for lines to ask, the calling
  // thread for answers, the reader for room to read ahead.
  std::condition_variable workChanged_;
  std::condition_variable answersChanged_;
  std::condition_variable windowChanged_;
  // The lines read and not yet answered, oldest first; a line's number is
  // its place in the input (answered_ is the number of the first).
  std::deque<Slot> slots_;
  std::size_t answered_ = 0;
  // Lines whose answers were given to calls_.answer: the read-ahead counts
  // from there.
  std::size_t given_ = 0;
  std::size_t read_ = 0;
  bool inputEnded_ = false;
  // Lines the reader answered at once and has not woken the caller for;
  // whether the reader waits for room to read ahead.
  std::size_t answeredUnseen_ = 0;
  bool readerWaits_ = false;
  // The lines to ask, by number: the earliest goes first.
  std::set<std::size_t> waiting_;
  // With `askEachLineOnce`: the lines asked and not yet answered, by text.
  std::unordered_map<Text, std::size_t> asking_;
  // The lines whose lookups got no reply and no later lookup has proved the
  // store up since, in the order those lookups ended.
  std::deque<std::size_t> held_;
  std::size_t inFlight_ = 0;
  bool firstStarted_ = false;
  bool firstDone_ = false;

  // When the latest lookup without a reply ended.
  Clock::time_point lastNoReplyAt_;
  bool outage_ = false;
  Clock::time_point outageSince_;
  Clock::time_point nextProbeAt_;
  bool probeInFlight_ = false;
  std::size_t pause_ = 0;
  std::optional<Clock::time_point> idleSince_;

  bool gaveUp_ = false;
  bool interrupted_ = false;
  BatchSummary summary_;
  std::stop_source stop_;

  std::thread reader_;
  std::vector<std::thread> workers_;
};

bool Run::MayDispatch(Clock::time_point now) const {
  if (gaveUp_ || interrupted_ || waiting_.empty()) return false;
  if (firstStarted_ && !firstDone_) return false;
  if (outage_) return !probeInFlight_ && now >= nextProbeAt_;
  // Lookups have just gone without a reply: no more start than it takes
  // to tell an outage, so that a store going down sees few of them.
  if (!held_.empty()) {
    return inFlight_ + held_.size() <
           static_cast<std::size_t>(settings_.outage.threshold);
  }
  return true;
}

// Nothing is left for a worker: no line waits or is in flight, and none can
// come back (a line is asked again only when a lookup in flight ends).
bool Run::WorkersDone() const {
  return gaveUp_ || interrupted_ ||
         (inputEnded_ && waiting_.empty() && inFlight_ == 0);
}

void Run::MakeWaiting(std::size_t at) {
  At(at).state = State::kWaiting;
  waiting_.insert(at);
  // A new worker only when every one started so far is busy.
  const std::size_t idle = workers_.size() - inFlight_;
  if (waiting_.size() > idle &&
      workers_.size() < static_cast<std::size_t>(settings_.jobs)) {
    workers_.emplace_back([self = shared_from_this()] { self->WorkerLoop(); });
  }
}

// The lines held back whose lookups ended before `before` are answered
// with the failures they got.
void Run::SettleHeld(Clock::time_point before) {
  while (!held_.empty() && At(held_.front()).failedAt < before) {
    Slot& slot = At(held_.front());
    LookupResult failure = std::move(*slot.lastFailure);
    slot.lastFailure.reset();
    Finish(held_.front(), std::move(failure));
    held_.pop_front();
  }
  idleSince_.reset();
  NotifyAll();
}

// The line's answer, and that of the lines that follow it.
void Run::Finish(std::size_t at, LookupResult result) {
  Slot& slot = At(at);
  for (const std::size_t follower : slot.followers) {
    At(follower).result = result;
    At(follower).state = State::kDone;
  }
  slot.followers.clear();
  const auto asking = asking_.find(slot.line);
  if (asking != asking_.end() && asking->second == at) asking_.erase(asking);
  slot.result = std::move(result);
  slot.state = State::kDone;
}

void Run::MaybeGiveUp(Clock::time_point now) {
  if (outage_ && !gaveUp_ &&
      now - outageSince_ >= settings_.outage.waitForStore) {
    GiveUp(now);
  }
}

void Run::GiveUp(Clock::time_point now) {
  gaveUp_ = true;
  summary_.end = BatchEnd::kGaveUp;
  summary_.unreachableFor =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - outageSince_);
  stop_.request_stop();
  // A line's followers come after it, and are answered with it.
  for (std::size_t at = answered_; at < read_; ++at) {
    Slot& slot = At(at);
    if (slot.state == State::kDone) continue;
    // The reader is judging it, with the lock let go while `known` runs:
    // it stays as it is, so that it stays in slots_, and the reader
    // answers it once `known` returns (Judge()).
    if (slot.state == State::kReading) continue;
    if (slot.lastFailure) {
      LookupResult failure = std::move(*slot.lastFailure);
      slot.lastFailure.reset();
      Finish(at, std::move(failure));
    } else {
      summary_.notAsked += 1 + slot.followers.size();
      Finish(at, UnreachableResult());
    }
  }
  waiting_.clear();
  held_.clear();
  NotifyAll();
}

void Run::Complete(std::size_t at, LookupResult result, Clock::time_point now) {
  firstDone_ = true;
  // Given up or interrupted: the line was answered without this lookup,
  // and may be gone from slots_; it is not looked at. Otherwise it is still
  // there: a line in flight is answered by nothing but this and GiveUp().
  if (gaveUp_ || interrupted_) return;
  Slot& slot = At(at);
  const bool wasProbe = slot.probe;
  if (wasProbe) {
    slot.probe = false;
    probeInFlight_ = false;
  }
  if (!NoReplyCame(result)) {
    // The store answered a lookup that started at slot.askedAt: the
    // lookups without a reply that had ended by then were no outage.
    SettleHeld(slot.askedAt);
    if (outage_ && slot.askedAt > lastNoReplyAt_) outage_ = false;
    slot.lastFailure.reset();
    Finish(at, std::move(result));
    return;
  }
  slot.lastFailure = std::move(result);
  slot.failedAt = lastNoReplyAt_ = now;
  const auto& pauses = settings_.outage.pauses;
  if (outage_) {
    if (wasProbe) {
      // A failed probe: the next waits longer. (A lookup that was already
      // in flight when the outage began changes nothing.)
      if (pause_ + 1 < pauses.size()) ++pause_;
      nextProbeAt_ = now + pauses[pause_];
    }
    MakeWaiting(at);
    MaybeGiveUp(now);
    return;
  }
  slot.state = State::kHeld;
  held_.push_back(at);
  if (held_.size() < static_cast<std::size_t>(settings_.outage.threshold)) {
    return;
  }
  // The outage begins: every line held is asked again, the first after the
  // first pause.
  outage_ = true;
  outageSince_ = At(held_.front()).failedAt;
  pause_ = 0;
  nextProbeAt_ = now + pauses[pause_];
  for (const std::size_t heldAt : held_) MakeWaiting(heldAt);
  held_.clear();
  idleSince_.reset();
  MaybeGiveUp(now);
}

void Run::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (;;) {
      if (WorkersDone()) return;
      const Clock::time_point now = Clock::now();
      if (MayDispatch(now)) break;
      if (outage_ && !probeInFlight_ && !waiting_.empty()) {
        workChanged_.wait_until(lock, nextProbeAt_);
      } else {
        workChanged_.wait(lock);
      }
    }
    const std::size_t at = *waiting_.begin();
    waiting_.erase(waiting_.begin());
    Slot& slot = At(at);
    slot.state = State::kInFlight;
    slot.askedAt = Clock::now();
    if (outage_) slot.probe = probeInFlight_ = true;
    firstStarted_ = true;
    ++inFlight_;
    // A copy, and from here on only the line's number: once the batch gives
    // up, the line may be answered and gone while this lookup still runs
    // (Complete() then leaves it alone).
    const Text line = slot.line;
    const std::stop_token stop = stop_.get_token();
    lock.unlock();
    LookupResult result = calls_.lookUp(line, stop);
    lock.lock();
    --inFlight_;
    Complete(at, std::move(result), Clock::now());
    NotifyAll();
  }
}

void Run::ReaderLoop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Lines held back do not count: the lookups that settle the doubt
      // about them need lines to ask. (There are fewer of them than the
      // outage threshold.)
      readerWaits_ = true;
      windowChanged_.wait(lock, [&] {
        return interrupted_ ||
               read_ - given_ - held_.size() < settings_.readAhead;
      });
      readerWaits_ = false;
      if (interrupted_) return;
    }
    std::optional<Text> line = calls_.next();
    if (line) *line = BatchLine(*line);
    std::unique_lock lock(mutex_);
    if (interrupted_) return;
    if (!line) {
      inputEnded_ = true;
      NotifyAll();
      return;
    }
    const std::size_t at = read_++;
    const bool blank = line->empty();
    slots_.emplace_back(std::move(*line));
    if (blank) {
      // Nothing to ask: answered at once, in its place.
      At(at).result = BlankResult();
      At(at).state = State::kDone;
    } else {
      Judge(at, lock);
    }
    // A line to ask wakes a worker; one answered at once, the caller: at
    // once, or, from an input that never waits, once a group of them is
    // ready or no more can be read ahead.
    if (At(at).state == State::kDone) {
      ++answeredUnseen_;
      if (!settings_.inputNeverWaits || answeredUnseen_ >= kAnswerGroup ||
          read_ - given_ - held_.size() >= settings_.readAhead) {
        answeredUnseen_ = 0;
        answersChanged_.notify_one();
      }
    } else if (At(at).state == State::kWaiting) {
      workChanged_.notify_one();
    }
  }
}

// Whether the line just read is answered already, is asked already by a
// line before it, or is to be asked. Called with `lock` held; lets it go
// while `calls_.known` runs. The line stays in kReading until this answers
// it or makes it wait: meanwhile nothing else answers it (not even a
// GiveUp()), so it stays in slots_.
void Run::Judge(std::size_t at, std::unique_lock<std::mutex>& lock) {
  if (settings_.askEachLineOnce) {
    const auto asking = asking_.find(At(at).line);
    if (asking != asking_.end()) {
      At(at).state = State::kFollowing;
      At(asking->second).followers.push_back(at);
      return;
    }
  }
  if (calls_.known) {
    // A line asked before and answered since has its answer recorded
    // before it counts as answered here, so that `known` finds it.
    const Text text = At(at).line;
    lock.unlock();
    std::optional<LookupResult> known = calls_.known(text);
    lock.lock();
    // An answer known is the line's, even if the batch gave up meanwhile.
    if (known) {
      Finish(at, std::move(*known));
      return;
    }
  }
  // Given up (maybe while `known` ran): the line fails unasked.
  if (gaveUp_) {
    ++summary_.notAsked;
    Finish(at, UnreachableResult());
    return;
  }
  if (settings_.askEachLineOnce) asking_.emplace(At(at).line, at);
  MakeWaiting(at);
}

void Run::NotifyAll() {
  workChanged_.notify_all();
  answersChanged_.notify_all();
  windowChanged_.notify_all();
}

// Leaves the threads to end with the process; they hold this batch.
void Run::Detach() {
  reader_.detach();
  for (std::thread& worker : workers_) worker.detach();
}

BatchSummary Run::Go() {
  reader_ = std::thread([self = shared_from_this()] { self->ReaderLoop(); });
  std::unique_lock lock(mutex_);
  Clock::time_point nextTick = Clock::now();
  // Answers given to calls_.answer since calls_.answered last ran.
  bool unannounced = false;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (calls_.interrupted && calls_.interrupted()) {
      interrupted_ = true;
      summary_.end = BatchEnd::kInterrupted;
      stop_.request_stop();
      NotifyAll();
      Detach();
      return summary_;
    }
    if (calls_.stopped && calls_.stopped()) {
      // The threads see interrupted_ as an interruption's; they are
      // waited for here.
      interrupted_ = true;
      summary_.end = BatchEnd::kStopped;
      stop_.request_stop();
      NotifyAll();
      break;
    }
    if (!slots_.empty() && slots_.front().state == State::kDone) {
      // Every answer ready at the front, taken at once and given outside
      // the lock.
      std::vector<Slot> done;
      while (!slots_.empty() && slots_.front().state == State::kDone) {
        done.push_back(std::move(slots_.front()));
        slots_.pop_front();
      }
      answered_ += done.size();
      lock.unlock();
      for (Slot& slot : done) {
        calls_.answer(std::move(slot.line), std::move(*slot.result));
      }
      lock.lock();
      given_ += done.size();
      if (readerWaits_) windowChanged_.notify_one();
      unannounced = true;
      continue;
    }
    // Every answer ready is given: out they go, before any wait.
    if (unannounced && calls_.answered) {
      unannounced = false;
      lock.unlock();
      calls_.answered();
      lock.lock();
      continue;
    }
    if (inputEnded_ && slots_.empty()) break;

    MaybeGiveUp(now);
    // Lines held back while nothing else runs or waits: the doubt cannot
    // be settled by another lookup, so they are answered as they are.
    if (!held_.empty() && inFlight_ == 0 && waiting_.empty()) {
      if (!idleSince_) idleSince_ = now;
      if (now - *idleSince_ >= kIdleGrace) {
        SettleHeld();
        continue;
      }
    } else {
      idleSince_.reset();
    }

    if (now >= nextTick) {
      OutageView view;
      view.active = outage_ && !gaveUp_;
      view.since = outageSince_;
      if (view.active && !probeInFlight_) view.nextTry = nextProbeAt_;
      nextTick = now + settings_.tick;
      if (calls_.tick) {
        lock.unlock();
        calls_.tick(view);
        lock.lock();
        continue;
      }
    }
    Clock::time_point wake = nextTick;
    if (outage_ && !gaveUp_) {
      wake = std::min(wake, outageSince_ + settings_.outage.waitForStore);
    }
    if (idleSince_) wake = std::min(wake, *idleSince_ + kIdleGrace);
    answersChanged_.wait_until(lock, wake);
  }
  lock.unlock();
  reader_.join();
  for (std::thread& worker : workers_) worker.join();
  return summary_;
}

}  // namespace

Text BatchLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return Text();
  const std::size_t last = line.find_last_not_of(" \t");
  return Text(line.substr(first, last - first + 1));
}

BatchSummary RunBatch(const BatchSettings& settings, BatchCalls calls) {
  return std::make_shared<Run>(settings, std::move(calls))->Go();
}

}  // namespace orlecta
