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
using Mode = OutageMachine::Mode;

// How many lines answered at once the reader hands on together, from an
// input that never waits (BatchSettings::inputNeverWaits).
constexpr std::size_t kAnswerGroup = 64;

// The state of one batch, shared by the calling thread, the reader and the
// workers: a batch that is interrupted leaves its threads behind, and they
// must still find it.
class Run : public std::enable_shared_from_this<Run> {
 public:
  Run(const BatchSettings& settings, BatchCalls calls)
      : settings_(settings),
        calls_(std::move(calls)),
        machine_(settings_.outage) {
    settings_.jobs = std::max(settings_.jobs, 1);
    settings_.readAhead = std::max<std::size_t>(
        settings_.readAhead, static_cast<std::size_t>(settings_.jobs));
  }

  BatchSummary Go();

 private:
  // Who may answer a slot, and when it may go: a slot leaves slots_ only
  // once it has its result (Go()), and only the thread that holds its index
  // outside the lock may answer it meanwhile: the reader a line it judges
  // (Judge()), or the batch giving up a line in flight, whose worker then
  // leaves it alone (Complete()).
  struct Slot {
    explicit Slot(Text text) : line(std::move(text)) {}
    Text line;
    // Just read: is it known, or asked already? The reader judges it, and
    // nothing else answers it meanwhile.
    bool judging = true;
    // Its latest lookup, as the outage machine saw it start.
    OutageMachine::Lookup lookup;
    // The answer; a line is done once it has one.
    std::optional<LookupResult> result;
    std::optional<LookupResult> lastFailure;
    // The later lines of the same text, answered with this one's answer.
    std::vector<std::size_t> followers;
  };

  void ReaderLoop();
  void Judge(std::size_t at, std::unique_lock<std::mutex>& lock);
  void WorkerLoop();
  bool MayDispatch() const;
  bool WorkersDone() const;
  void Complete(std::size_t at, LookupResult result);
  void MakeWaiting(std::size_t at);
  bool Take(const OutageMachine::Steps& steps);
  void Finish(std::size_t at, LookupResult result);
  bool GiveReady(std::unique_lock<std::mutex>& lock);
  void GiveUp();
  BatchSummary Summary() const;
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
  std::size_t inFlight_ = 0;
  bool firstStarted_ = false;
  bool firstDone_ = false;

  // Whether the store is taken for up, in doubt or down, and whether the
  // batch goes on: asked and told under mutex_.
  OutageMachine machine_;
  // Lines that failed unasked when the batch gave up.
  std::size_t notAsked_ = 0;
  std::stop_source stop_;

  std::thread reader_;
  std::vector<std::thread> workers_;
};

bool Run::MayDispatch() const {
  if (waiting_.empty()) return false;
  if (firstStarted_ && !firstDone_) return false;
  return machine_.MayStart(inFlight_);
}

// Nothing is left for a worker: no line waits or is in flight, and none can
// come back (a line is asked again only when a lookup in flight ends).
bool Run::WorkersDone() const {
  return machine_.LookupsOver() ||
         (inputEnded_ && waiting_.empty() && inFlight_ == 0);
}

void Run::MakeWaiting(std::size_t at) {
  waiting_.insert(at);
  // A new worker only when every one started so far is busy.
  const std::size_t idle = workers_.size() - inFlight_;
  if (waiting_.size() > idle &&
      workers_.size() < static_cast<std::size_t>(settings_.jobs)) {
    workers_.emplace_back([self = shared_from_this()] { self->WorkerLoop(); });
  }
}

// Does what the outage machine said: the lines it held back answered with
// the failures they got, the lines to ask again queued, or every line
// failed. Whether there was anything to do.
bool Run::Take(const OutageMachine::Steps& steps) {
  for (const std::size_t at : steps.answer) {
    Slot& slot = At(at);
    LookupResult failure = std::move(*slot.lastFailure);
    slot.lastFailure.reset();
    Finish(at, std::move(failure));
  }
  for (const std::size_t at : steps.askAgain) MakeWaiting(at);
  if (steps.giveUp) GiveUp();
  const bool any =
      !steps.answer.empty() || !steps.askAgain.empty() || steps.giveUp;
  if (any) NotifyAll();
  return any;
}

// The line's answer, and that of the lines that follow it.
void Run::Finish(std::size_t at, LookupResult result) {
  Slot& slot = At(at);
  for (const std::size_t follower : slot.followers) {
    At(follower).result = result;
  }
  slot.followers.clear();
  const auto asking = asking_.find(slot.line);
  if (asking != asking_.end() && asking->second == at) asking_.erase(asking);
  slot.result = std::move(result);
}

// The outage outlasted its wait: the lookups in flight are stopped, and
// every line not answered fails.
void Run::GiveUp() {
  stop_.request_stop();
  // A line's followers come after it, and are answered with it.
  for (std::size_t at = answered_; at < read_; ++at) {
    Slot& slot = At(at);
    if (slot.result) continue;
    // The reader is judging it, with the lock let go while `known` runs:
    // it stays as it is, so that it stays in slots_, and the reader
    // answers it once `known` returns (Judge()).
    if (slot.judging) continue;
    if (slot.lastFailure) {
      LookupResult failure = std::move(*slot.lastFailure);
      slot.lastFailure.reset();
      Finish(at, std::move(failure));
    } else {
      notAsked_ += 1 + slot.followers.size();
      Finish(at, UnreachableResult());
    }
  }
  waiting_.clear();
}

BatchSummary Run::Summary() const {
  BatchSummary summary;
  switch (machine_.mode()) {
    case Mode::kRunning:
    case Mode::kInDoubt:
    case Mode::kOutage:
      break;
    case Mode::kGaveUp: summary.end = BatchEnd::kGaveUp; break;
    case Mode::kStopped: summary.end = BatchEnd::kStopped; break;
    case Mode::kInterrupted: summary.end = BatchEnd::kInterrupted; break;
  }
  summary.unreachableFor = machine_.UnreachableFor();
  summary.notAsked = notAsked_;
  return summary;
}

void Run::Complete(std::size_t at, LookupResult result) {
  firstDone_ = true;
  // Given up or interrupted: the line was answered without this lookup,
  // and may be gone from slots_; it is not looked at. Otherwise it is still
  // there: a line in flight is answered by nothing but this and GiveUp().
  if (machine_.LookupsOver()) return;
  Slot& slot = At(at);
  if (!NoReplyCame(result)) {
    Take(machine_.Replied(slot.lookup));
    slot.lastFailure.reset();
    Finish(at, std::move(result));
    return;
  }
  // Held back, asked again, or failed with the rest: as the machine says.
  slot.lastFailure = std::move(result);
  Take(machine_.NoReply(slot.lookup, at));
}

void Run::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (;;) {
      if (WorkersDone()) return;
      if (MayDispatch()) break;
      const std::optional<Clock::time_point> probeAt = machine_.ProbeAt();
      if (probeAt && !waiting_.empty()) {
        workChanged_.wait_until(lock, *probeAt);
      } else {
        workChanged_.wait(lock);
      }
    }
    const std::size_t at = *waiting_.begin();
    waiting_.erase(waiting_.begin());
    Slot& slot = At(at);
    slot.lookup = machine_.Started();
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
    Complete(at, std::move(result));
    NotifyAll();
  }
}

// Every answer ready at the front, taken at once and given to calls_.answer
// outside the lock; whether there was one.
bool Run::GiveReady(std::unique_lock<std::mutex>& lock) {
  std::vector<Slot> done;
  while (!slots_.empty() && slots_.front().result) {
    done.push_back(std::move(slots_.front()));
    slots_.pop_front();
  }
  if (done.empty()) return false;
  answered_ += done.size();
  lock.unlock();
  for (Slot& slot : done) {
    calls_.answer(std::move(slot.line), std::move(*slot.result));
  }
  lock.lock();
  given_ += done.size();
  if (readerWaits_) windowChanged_.notify_one();
  return true;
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
        return machine_.Over() ||
               read_ - given_ - machine_.Held() < settings_.readAhead;
      });
      readerWaits_ = false;
      if (machine_.Over()) return;
    }
    std::optional<Text> line = calls_.next();
    if (line) *line = BatchLine(*line);
    std::unique_lock lock(mutex_);
    if (machine_.Over()) return;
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
    } else {
      Judge(at, lock);
    }
    At(at).judging = false;
    // A line to ask wakes a worker; one answered at once, the caller: at
    // once, or, from an input that never waits, once a group of them is
    // ready or no more can be read ahead.
    if (At(at).result) {
      ++answeredUnseen_;
      if (!settings_.inputNeverWaits || answeredUnseen_ >= kAnswerGroup ||
          read_ - given_ - machine_.Held() >= settings_.readAhead) {
        answeredUnseen_ = 0;
        answersChanged_.notify_one();
      }
    } else if (waiting_.contains(at)) {
      workChanged_.notify_one();
    }
  }
}

// Whether the line just read is answered already, is asked already by a
// line before it, or is to be asked. Called with `lock` held; lets it go
// while `calls_.known` runs. The line is being judged until this answers
// it or makes it wait: meanwhile nothing else answers it (not even a
// GiveUp()), so it stays in slots_.
void Run::Judge(std::size_t at, std::unique_lock<std::mutex>& lock) {
  if (settings_.askEachLineOnce) {
    const auto asking = asking_.find(At(at).line);
    if (asking != asking_.end()) {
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
  // Given up, stopped or interrupted (maybe while `known` ran): the line
  // fails unasked, and no worker starts for it.
  if (machine_.LookupsOver()) {
    if (machine_.mode() == Mode::kGaveUp) ++notAsked_;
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
    const bool interrupted = calls_.interrupted && calls_.interrupted();
    const bool stopped = !interrupted && calls_.stopped && calls_.stopped();
    if (interrupted || stopped) {
      if (interrupted) {
        machine_.Interrupt();
      } else {
        machine_.Stop();
      }
      stop_.request_stop();
      NotifyAll();
      // The answers that came before the end still go out, in order, up to
      // the first line without one; nothing that comes after.
      if (GiveReady(lock) || unannounced) {
        if (calls_.answered) {
          lock.unlock();
          calls_.answered();
          lock.lock();
        }
      }
      if (interrupted) {
        Detach();
        return Summary();
      }
      // The threads leave as for an interruption; they are waited for here.
      break;
    }
    if (GiveReady(lock)) {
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

    // The outage's wait may have run out; lines held back while nothing
    // else runs or waits cannot be settled by another lookup.
    if (Take(machine_.Tick(inFlight_ == 0 && waiting_.empty()))) continue;

    if (now >= nextTick) {
      const OutageView view = machine_.View();
      nextTick = now + settings_.tick;
      if (calls_.tick) {
        lock.unlock();
        calls_.tick(view);
        lock.lock();
        continue;
      }
    }
    Clock::time_point wake = nextTick;
    if (const auto change = machine_.NextChange()) {
      wake = std::min(wake, *change);
    }
    answersChanged_.wait_until(lock, wake);
  }
  lock.unlock();
  reader_.join();
  for (std::thread& worker : workers_) worker.join();
  return Summary();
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
