/*
 * Runs an exchange's steps one after another on one borrowed pool thread, under a single deadline.
 * After a late or stopped step, or when no thread could be lent, the worker is expired and later
 * calls return false at once.
 */
#include "web/exchange_worker.h"

#include <utility>

namespace orlecta {

ExchangeWorker::ExchangeWorker(std::chrono::milliseconds budget,
                               ExchangePool& pool)
    : pool_(pool), budget_(budget) {}

bool ExchangeWorker::Run(std::function<void()> step, std::stop_token stop) {
  if (expired_) return false;
  if (stop.stop_requested()) {
    expired_ = stopped_ = true;
    return false;
  }
  if (!started_) {
    started_ = true;
    // The budget starts at the first step; later steps share what remains.
    deadline_ = std::chrono::steady_clock::now() + budget_;
    loan_ = pool_.Lend();
  }
  if (!loan_) {
    expired_ = true;
    return false;
  }
  switch (loan_.Run(std::move(step), deadline_, std::move(stop))) {
    case ExchangePool::Outcome::kDone:
      return true;
    case ExchangePool::Outcome::kStopped:
      stopped_ = true;
      break;
    case ExchangePool::Outcome::kLate:
      break;
  }
  expired_ = true;
  return false;
}

}  // namespace orlecta
