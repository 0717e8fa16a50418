#include "output/answer_writer.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "console/screen_text.h"
#include "lookup/imei.h"
#include "messages/messages.h"
#include "text/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"
#include "web/headers.h"

namespace orlecta {
namespace {

// The program's own texts, in code page 936.

// "欢迎使用Orlecta\r\n"
constexpr char kWelcome[] = "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3Orlecta\r\n";
// "Vestrano 请输入你的IMEI码:"
constexpr char kPrompt[] =
    "Vestrano \xC7\xEB\xCA\xE4\xC8\xEB\xC4\xE3\xB5\xC4IMEI\xC2\xEB:";
// "查询中...\r\n"
constexpr char kQuerying[] = "\xB2\xE9\xD1\xAF\xD6\xD0...\r\n";

// Writes `bytes` to standard output and, unless `hold`, flushes them, so
// that a script reading the answers gets each one as soon as it is written.
void WriteOut(std::string_view bytes, bool hold = false) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  if (!hold) std::fflush(stdout);
}

// A line of the user's language (a message's text, UTF-8) as the console
// program prints it: code page 936, ended by CR LF.
Text ConsoleLine(const std::string& utf8) {
  return Utf8ToAnsi(BytesFromText(utf8)) + "\r\n";
}

class TextWriter : public AnswerWriter {
 public:
  TextWriter(Console& console, bool prompts, bool namesLines)
      : console_(console),
        prompts_(prompts),
        namesLines_(namesLines),
        noRecord_(ConsoleLine(Say(Message::kNoRecord))) {}

  void Begin() override {
    if (!prompts_) return;
    console_.Print(kWelcomeColor, kWelcome);
    console_.Print(kPromptColor, kPrompt);
  }

  void Querying() override {
    if (prompts_) console_.Print(kPromptColor, kQuerying);
  }

  void Answer(std::string_view imei, const LookupResult& result) override {
    if (namesLines_ && result.status != LookupStatus::kBlank) {
      console_.Write(
          (console_.ShowsOnScreen() ? ScreenSafe(imei) : Text(imei)) + "\r\n");
    }
    if (result.status == LookupStatus::kBlank) {
      // A blank line of a batch keeps its place: an empty line.
      console_.Write("\r\n");
    } else if (result.status == LookupStatus::kFailed) {
      console_.Print(kFailureColor, FailureText(result));
    } else {
      ActivationFields fields = result.fields;
      // What the page holds reaches a screen without its control bytes; a
      // file or a pipe keeps the page's bytes.
      if (console_.ShowsOnScreen()) {
        fields.model = ScreenSafe(fields.model);
        fields.date = ScreenSafe(fields.date);
      }
      console_.Print(kAnswerColor, AnswerText(fields));
      // Two empty fields read as an answer: on a screen a line says there
      // was none. A file or a pipe gets the answer as it always has.
      if (result.status == LookupStatus::kNoRecord &&
          console_.ShowsOnScreen()) {
        console_.Print(kNoRecordColor, noRecord_);
      }
    }
    if (prompts_) console_.Print(kPromptColor, kPrompt);
  }

  void HoldOutput(bool hold) override { console_.HoldOutput(hold); }
  void Flush() override { console_.Flush(); }

 private:
  Console& console_;
  bool prompts_;
  bool namesLines_;
  Text noRecord_;
};

class RecordWriter : public AnswerWriter {
 public:
  RecordWriter(OutputFormat format, bool ledgerFields, bool onScreen)
      : format_(format), ledgerFields_(ledgerFields), onScreen_(onScreen) {}

  void Begin() override {
    if (format_ == OutputFormat::kCsv) {
      WriteOut(ledgerFields_ ? kCsvLedgerHeader : kCsvHeader);
    }
  }

  void Querying() override {}

  void Answer(std::string_view imei, const LookupResult& result) override {
    Text imeiUtf8 = Utf8FromCp936(imei);
    const bool valid = IsValidImei(imei);
    LookupResult shown = result;
    // On a terminal, what the page or the ledger holds is shown without
    // its control bytes, as in the text format; a file or a pipe gets the
    // record as it is. JSON writes every control byte below 0x20 as an
    // escape ("\u001b") anyway, and is left as it is.
    if (onScreen_ && format_ == OutputFormat::kCsv) {
      imeiUtf8 = ScreenSafe(imeiUtf8);
      shown.utf8Fields.model = ScreenSafe(shown.utf8Fields.model);
      shown.utf8Fields.date = ScreenSafe(shown.utf8Fields.date);
      shown.error = ScreenSafe(shown.error);
      shown.answeredAt = ScreenSafe(shown.answeredAt);
    }
    WriteOut(format_ == OutputFormat::kCsv
                 ? CsvRecord(imeiUtf8, valid, shown, ledgerFields_)
                 : JsonRecord(imeiUtf8, valid, shown, ledgerFields_),
             hold_);
  }

  void HoldOutput(bool hold) override {
    if (!hold) Flush();
    hold_ = hold;
  }
  void Flush() override { std::fflush(stdout); }

 private:
  OutputFormat format_;
  bool ledgerFields_;
  bool onScreen_;
  bool hold_ = false;
};

// Where an answer came from, as the `source` field names it: nowhere for a
// blank line.
const char* SourceName(const LookupResult& result) {
  if (result.status == LookupStatus::kBlank) return "";
  return result.fromLedger ? "ledger" : "store";
}

}  // namespace

std::unique_ptr<AnswerWriter> MakeAnswerWriter(OutputFormat format,
                                               Console& console, bool prompts,
                                               bool ledgerFields,
                                               bool namesLines) {
  if (format == OutputFormat::kText) {
    return std::make_unique<TextWriter>(console, prompts, namesLines);
  }
  return std::make_unique<RecordWriter>(format, ledgerFields,
                                        console.ShowsOnScreen());
}

void AppendCsvField(Text& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  line.push_back('"');
  for (const char c : field) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

const char* StatusName(LookupStatus status) {
  switch (status) {
    case LookupStatus::kAnswered: return "answered";
    case LookupStatus::kNoRecord: return "no-record";
    case LookupStatus::kBlank: return "blank";
    case LookupStatus::kFailed: break;
  }
  return "failed";
}

Text FailureText(const LookupResult& result, Language language) {
  if (result.error == kProxyError) {
    return ConsoleLine(SayIn(language, Message::kLookupFailedNoProxy));
  }
  if (result.error == kProxyAuthError) {
    return ConsoleLine(SayIn(language, Message::kLookupFailedProxyAuth));
  }
  if (result.httpStatus != 0 && !IsSuccessStatus(result.httpStatus)) {
    return ConsoleLine(SayIn(language, Message::kLookupFailedHttpStatus,
                             {result.httpStatus}));
  }
  return ConsoleLine(SayIn(language, Message::kLookupFailedNoReply));
}

Text CsvRecord(std::string_view imeiUtf8, bool imeiValid,
               const LookupResult& result, bool ledgerFields) {
  Text line;
  const std::string_view fields[] = {
      imeiUtf8, StatusName(result.status), result.utf8Fields.model,
      result.utf8Fields.date, imeiValid ? "true" : "false", result.error,
      SourceName(result), result.answeredAt};
  const std::size_t count = ledgerFields ? std::size(fields) : 6;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line.push_back(',');
    AppendCsvField(line, fields[i]);
  }
  line.push_back('\n');
  return line;
}

Text JsonRecord(std::string_view imeiUtf8, bool imeiValid,
                const LookupResult& result, bool ledgerFields) {
  nlohmann::ordered_json record;
  record["imei"] = imeiUtf8;
  record["status"] = StatusName(result.status);
  record["model"] = result.utf8Fields.model;
  record["activated"] = result.utf8Fields.date;
  record["imei_valid"] = imeiValid;
  record["error"] = result.error;
  if (ledgerFields) {
    record["source"] = SourceName(result);
    record["asked_at"] = result.answeredAt;
  }
  // The values are well-formed UTF-8 already; should one not be, it is
  // written with U+FFFD rather than ending the program.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace orlecta
