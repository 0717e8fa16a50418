#include "batch/batch_lookups.h"

#include <utility>

namespace orlecta {

void BatchLookups::Fill(BatchCalls& calls) {
  if (ledger_ != nullptr) {
    calls.known = [this](const Text& imei) { return ledger_->Known(imei); };
  }
  calls.lookUp = [this](const Text& imei, std::stop_token stop) {
    return LookUp(imei, std::move(stop));
  };
}

std::string BatchLookups::FailureMessage() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

LookupResult BatchLookups::LookUp(const Text& imei, std::stop_token stop) {
  LookupResult result = LookupActivation(imei, backoff_, std::move(stop));
  // Recorded before it counts as answered: an answer is printed only once
  // its record is committed.
  if (ledger_ != nullptr && result.error != kCancelledError) {
    if (std::optional<std::string> error = ledger_->Record(imei, result)) {
      std::lock_guard lock(mutex_);
      if (!failed_) failure_ = std::move(*error);
      failed_ = true;
    }
  }
  return result;
}

}  // namespace orlecta
