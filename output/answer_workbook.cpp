#include "output/answer_workbook.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "lookup/imei.h"
#include "text/utf8_from_cp936.h"

namespace orlecta {
namespace {

// --format xlsx: the rows go to a workbook in a temporary file, which End()
// writes to standard output whole (a zip file is only readable once it is
// finished, so nothing can go out before). The temporary file is removed as
// soon as it has been written out or cannot be: the program may end by
// _Exit() then, which runs no destructor.
class WorkbookAnswerWriter : public AnswerWriter {
 public:
  explicit WorkbookAnswerWriter(std::unique_ptr<XlsxWriter> workbook,
                                bool ledgerFields)
      : workbook_(std::move(workbook)), ledgerFields_(ledgerFields) {}

  void Begin() override {}
  void Querying() override {}

  void Answer(std::string_view imei, const LookupResult& result) override {
    if (failure_) return;
    const AnswerFields fields = AnswerRow(Utf8FromCp936(imei),
                                          IsValidImei(imei), result,
                                          ledgerFields_);
    const auto view = AnswerRowView(fields);
    failure_ = workbook_->AddRow(
        std::span(view).first(ledgerFields_ ? kAnswerLedgerFieldCount
                                            : kAnswerFieldCount));
    if (failure_) workbook_.reset();
  }

  void HoldOutput(bool) override {}
  void Flush() override {}

  std::optional<std::string> End() override {
    if (!workbook_) return failure_;
    if (!failure_) failure_ = workbook_->Finish();
    if (!failure_) failure_ = workbook_->CopyTo(stdout);
    workbook_.reset();
    return failure_;
  }

  std::optional<std::string> Failure() const override { return failure_; }

 private:
  std::unique_ptr<XlsxWriter> workbook_;
  bool ledgerFields_;
  std::optional<std::string> failure_;
};

}  // namespace

std::span<const XlsxColumn> AnswerColumns(bool ledgerFields) {
  return std::span(kAnswerColumns)
      .first(ledgerFields ? kAnswerLedgerFieldCount : kAnswerFieldCount);
}

std::variant<std::unique_ptr<XlsxWriter>, std::string> AnswerWorkbook(
    bool ledgerFields) {
  return XlsxWriter::Create(AnswerColumns(ledgerFields), kAnswerSheetName);
}

AnswerFields AnswerRow(std::string_view imeiUtf8, bool imeiValid,
                       const LookupResult& result, bool ledgerFields) {
  AnswerFields fields = {std::string(imeiUtf8),
                         StatusName(result.status),
                         result.utf8Fields.model,
                         result.utf8Fields.date,
                         imeiValid ? "true" : "false",
                         result.error};
  if (ledgerFields) {
    fields[6] = result.fromLedger ? "ledger" : "store";
    fields[7] = result.answeredAt;
  }
  return fields;
}

std::array<std::string_view, kAnswerLedgerFieldCount> AnswerRowView(
    const AnswerFields& fields) {
  std::array<std::string_view, kAnswerLedgerFieldCount> view;
  for (std::size_t i = 0; i < fields.size(); ++i) view[i] = fields[i];
  return view;
}

std::variant<std::unique_ptr<AnswerWriter>, std::string>
MakeWorkbookAnswerWriter(bool ledgerFields) {
  auto made = AnswerWorkbook(ledgerFields);
  if (auto* why = std::get_if<std::string>(&made)) return std::move(*why);
  return std::make_unique<WorkbookAnswerWriter>(
      std::move(std::get<std::unique_ptr<XlsxWriter>>(made)), ledgerFields);
}

}  // namespace orlecta
