/*
 * Converts between lookup results and ledger records, and wraps the ledger so answers can be
 * reused. Known finds a stored record by the IMEI's UTF-8 form and rebuilds a LookupResult from
 * it. Record timestamps a fresh result and stores it. Statuses pass through two private maps, in
 * which anything other than answered or no-record becomes failed.
 */
#include "batch/ledger_answers.h"

#include <chrono>
#include <utility>

#include "text/utf8_from_cp936.h"
#include "lookup/imei.h"
#include "messages/ledger_words.h"

namespace orlecta {
namespace {

RecordStatus RecordStatusOf(LookupStatus status) {
  switch (status) {
    case LookupStatus::kAnswered: return RecordStatus::kAnswered;
    case LookupStatus::kNoRecord: return RecordStatus::kNoRecord;
    case LookupStatus::kFailed: break;
    case LookupStatus::kBlank: break;  // never asked, so never recorded
  }
  return RecordStatus::kFailed;
}

// This is the inverse of RecordStatusOf, but a blank lookup status is stored as failed and so
// comes back as failed, not blank.
LookupStatus LookupStatusOf(RecordStatus status) {
  switch (status) {
    case RecordStatus::kAnswered: return LookupStatus::kAnswered;
    case RecordStatus::kNoRecord: return LookupStatus::kNoRecord;
    case RecordStatus::kFailed: break;
  }
  return LookupStatus::kFailed;
}

}  // namespace

LedgerRecord RecordOf(std::string_view imei, const LookupResult& result,
                      std::string answeredAt) {
  LedgerRecord record;
  record.imei = Utf8FromCp936(imei);
  record.answeredAt = std::move(answeredAt);
  record.status = RecordStatusOf(result.status);
  record.model = result.utf8Fields.model;
  record.activated = result.utf8Fields.date;
  record.shownModel = result.fields.model;
  record.shownActivated = result.fields.date;
  // Validity is checked on the raw CP936 text, while the stored IMEI is its UTF-8 form.
  record.imeiValid = IsValidImei(imei);
  record.error = result.error;
  record.httpStatus = result.httpStatus;
  return record;
}

LookupResult AnswerOf(const LedgerRecord& record, bool fromLedger) {
  LookupResult result;
  result.status = LookupStatusOf(record.status);
  result.fields = {record.shownModel, record.shownActivated};
  result.utf8Fields = {record.model, record.activated};
  result.error = record.error;
  result.httpStatus = record.httpStatus;
  result.answeredAt = record.answeredAt;
  result.fromLedger = fromLedger;
  return result;
}

std::optional<LookupResult> LedgerAnswers::Known(const Text& imei) const {
  const std::optional<LedgerRecord> record = ledger_.Known(
      Utf8FromCp936(imei), refresh_ ? KnownFrom::kThisRun : KnownFrom::kAnyRun);
  if (!record) return std::nullopt;
  // This run's own records are the store's answers of this run: a line
  // asked again within it gets the answer its first got, as from the store.
  return AnswerOf(*record, /*fromLedger=*/record->run != ledger_.run());
}

std::optional<std::string> LedgerAnswers::Record(const Text& imei,
                                                 LookupResult& result) {
  // The stamp is written into the caller's result before storing, so the result and the record
  // carry the same time. It stays set even if storing fails.
  result.answeredAt = LedgerTime(std::chrono::system_clock::now());
  if (auto error = ledger_.Record(RecordOf(imei, result, result.answeredAt))) {
    return LedgerErrorText(*error);
  }
  return std::nullopt;
}

}  // namespace orlecta
