#include "batch/line_lookups.h"

#include <utility>

namespace orlecta {

LineLookups::LineLookups(Backoff& backoff, AnswerLedger* ledger)
    : LineLookups(
          [&backoff](const Text& imei, std::stop_token stop) {
            return LookupActivation(imei, backoff, std::move(stop));
          },
          ledger) {}

LineLookups::LineLookups(Ask ask, AnswerLedger* ledger)
    : ask_(std::move(ask)), ledger_(ledger) {}

std::optional<LookupResult> LineLookups::Look(const Text& imei) {
  std::optional<LookupResult> result = Known(imei);
  if (!result) result = AskAndRecord(imei, {});
  if (!Shown(imei, *result)) return std::nullopt;
  return result;
}

void LineLookups::Fill(BatchCalls& calls, Show show) {
  if (ledger_ != nullptr) {
    calls.known = [this](const Text& imei) { return Known(imei); };
  }
  calls.lookUp = [this](const Text& imei, std::stop_token stop) {
    return AskAndRecord(imei, std::move(stop));
  };
  calls.answer = [this, show = std::move(show)](Text imei,
                                                LookupResult result) {
    if (Shown(imei, result)) show(std::move(imei), result);
  };
}

std::string LineLookups::FailureMessage() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<LookupResult> LineLookups::Known(const Text& imei) const {
  if (ledger_ == nullptr) return std::nullopt;
  return ledger_->Known(imei);
}

LookupResult LineLookups::AskAndRecord(const Text& imei, std::stop_token stop) {
  LookupResult result = ask_(imei, std::move(stop));
  // Recorded before it is shown: an answer is printed only once its record
  // is committed.
  if (ledger_ != nullptr && result.failure != WebFailure::kCancelled) {
    if (std::optional<std::string> error = ledger_->Record(imei, result)) {
      std::lock_guard lock(mutex_);
      if (!failed_) failure_ = std::move(*error);
      unrecorded_.insert(imei);
      failed_ = true;
    }
  }
  return result;
}

bool LineLookups::Shown(const Text& imei, const LookupResult& result) {
  // Not recorded: not shown either, nor any answer after it. The answers
  // before it, recorded, still are, though a later line's record may have
  // failed first.
  if (!hidden_ && failed_) {
    std::lock_guard lock(mutex_);
    hidden_ = unrecorded_.contains(imei);
  }
  if (hidden_) return false;
  counts_.Count(result);
  return true;
}

}  // namespace orlecta
