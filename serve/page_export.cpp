/*
 * Builds a downloadable export of answers, as CSV or XLSX, behind PageExport: Begin picks the
 * format, AddRow takes each row, Finish completes the file, and Size and Read hand it out in
 * pieces. The CSV writer streams to a temporary file, starting with a UTF-8 byte order mark and
 * the header, and keeps its first write error to return from every later call. The workbook writer
 * forwards to XlsxWriter, trimming rows to the field count. In CSV, fields that came from outside
 * the program go through SpreadsheetSafe.
 */
#include "serve/page_export.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <utility>

#include "output/answer_workbook.h"
#include "output/answer_writer.h"
#include "output/temp_file.h"

namespace orlecta {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Written ahead of the header so spreadsheet programs read the file as UTF-8.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The fields of a record whose text did not come from the program: the
// line as the list gave it, the model and the date as the store wrote them.
constexpr bool IsForeignField(std::size_t index) {
  return index == 0 || index == 2 || index == 3;
}

std::string SystemError() {
  // An errno of 0 (callers clear it first) means the failing call set none, so EIO's message is
  // used instead.
  return std::generic_category().message(errno != 0 ? errno : EIO);
}

// Up to `most` bytes of the file at `path` (`size` bytes long) from
// `offset` on.
std::optional<std::string> ReadPiece(const std::string& path,
                                     std::uint64_t size, std::uint64_t offset,
                                     std::size_t most) {
  // An offset equal to `size` gives an empty piece; the LONG_MAX check keeps the cast for fseek in
  // range.
  if (offset > size || offset > static_cast<std::uint64_t>(LONG_MAX)) {
    return std::nullopt;
  }
  // The file is reopened for each piece, so reads do not move the writer's position.
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file ||
      std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    return std::nullopt;
  }
  // With size 10000, offset 8192 and most 4096 the piece is 1808 bytes.
  std::string piece(std::min<std::uint64_t>(most, size - offset), '\0');
  // A short read fails the whole piece rather than returning fewer bytes.
  if (std::fread(piece.data(), 1, piece.size(), file.get()) != piece.size()) {
    return std::nullopt;
  }
  return piece;
}

class CsvExport final : public PageExport {
 public:
  // fieldCount_ is 8 with the ledger fields, else 6, and every row gets exactly that many.
  CsvExport(TempFile file, File out, bool ledgerFields)
      : file_(std::move(file)),
        out_(std::move(out)),
        fieldCount_(ledgerFields ? 8 : 6) {}

  // Called once, before any row; a failure here makes Begin return the message.
  std::optional<std::string> Start(std::string_view header) {
    Write(kByteOrderMark);
    Write(header);
    return failure_;
  }

  std::optional<std::string> AddRow(
      std::span<const std::string_view> fields) override {
    // Once a write has failed, each call returns the same message and writes nothing.
    if (failure_) return failure_;
    std::string line;
    for (std::size_t i = 0; i < fieldCount_; ++i) {
      if (i > 0) line.push_back(',');
      // Missing trailing fields become empty and extra ones are dropped: with 6 fields and 4
      // given, the line ends in two empty fields.
      const std::string_view field = i < fields.size() ? fields[i] : "";
      if (IsForeignField(i)) {
        AppendCsvField(line, SpreadsheetSafe(field));
      } else {
        AppendCsvField(line, field);
      }
    }
    line.push_back('\n');
    Write(line);
    return failure_;
  }

  std::optional<std::string> Finish() override {
    if (failure_) return failure_;
    errno = 0;
    // release() hands the FILE to fclose, so the unique_ptr does not close it again; fclose also
    // flushes buffered rows, where a write error can first show.
    if (std::fclose(out_.release()) != 0) {
      failure_ = "cannot write the export in " + file_.Folder() + ": " +
                 SystemError();
    }
    return failure_;
  }

  // size_ counts every byte given to fwrite, byte order mark included; Read takes it as the file's
  // length, so it needs Finish first, for buffered bytes to be on disk.
  std::uint64_t Size() const override { return size_; }

  std::optional<std::string> Read(std::uint64_t offset,
                                  std::size_t most) const override {
    return ReadPiece(file_.Path(), size_, offset, most);
  }

 private:
  // Only the first failure is kept, so the message names the first cause.
  void Write(std::string_view bytes) {
    if (failure_) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) !=
        bytes.size()) {
      failure_ = "cannot write the export in " + file_.Folder() + ": " +
                 SystemError();
      return;
    }
    size_ += bytes.size();
  }

  TempFile file_;
  File out_;
  const std::size_t fieldCount_;
  std::uint64_t size_ = 0;
  std::optional<std::string> failure_;
};

class WorkbookExport final : public PageExport {
 public:
  WorkbookExport(std::unique_ptr<XlsxWriter> workbook, bool ledgerFields)
      : workbook_(std::move(workbook)),
        fieldCount_(ledgerFields ? kAnswerLedgerFieldCount
                                 : kAnswerFieldCount) {}

  std::optional<std::string> AddRow(
      std::span<const std::string_view> fields) override {
    // first() drops fields past the count; a shorter row is passed as given.
    return workbook_->AddRow(fields.first(std::min(fields.size(), fieldCount_)));
  }

  std::optional<std::string> Finish() override { return workbook_->Finish(); }

  std::uint64_t Size() const override { return workbook_->Size(); }

  std::optional<std::string> Read(std::uint64_t offset,
                                  std::size_t most) const override {
    return workbook_->Read(offset, most);
  }

 private:
  std::unique_ptr<XlsxWriter> workbook_;
  const std::size_t fieldCount_;
};

}  // namespace

std::string SpreadsheetSafe(std::string_view field) {
  // A field starting with =, +, -, @, tab or carriage return gets a leading apostrophe, so =1+2
  // becomes '=1+2 and a spreadsheet shows it as text.
  if (!field.empty() &&
      std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos) {
    // Built by appends: GCC 12 warns about the same concatenation
    // written with +.
    std::string safe;
    safe.reserve(field.size() + 1);
    safe.append(1, '\'').append(field);
    return safe;
  }
  return std::string(field);
}

std::vector<std::string> SplitCsvRecord(std::string_view record) {
  // Starts with one field, so an empty record gives one empty field. Quotes group a field, a
  // doubled quote inside them is one literal quote, an unquoted newline ends the record and
  // unquoted carriage returns are dropped: a,"x,""y""" gives a and x,"y".
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back().push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::variant<std::unique_ptr<PageExport>, std::string> PageExport::Begin(
    ExportFormat format, bool ledgerFields) {
  // The workbook path writes nothing yet; the CSV path creates its file and writes the byte order
  // mark and header first, so an unwritable folder is reported by Begin.
  if (format == ExportFormat::kXlsx) {
    auto made = AnswerWorkbook(ledgerFields);
    if (auto* why = std::get_if<std::string>(&made)) return std::move(*why);
    return std::make_unique<WorkbookExport>(
        std::move(std::get<std::unique_ptr<XlsxWriter>>(made)), ledgerFields);
  }
  auto made = TempFile::Make();
  if (auto* why = std::get_if<std::string>(&made)) return std::move(*why);
  TempFile file = std::move(std::get<TempFile>(made));
  // Cleared so SystemError reports fopen's own error, or EIO if it set none.
  errno = 0;
  File out(std::fopen(file.Path().c_str(), "wb"), &std::fclose);
  if (!out) {
    return "cannot write the export in " + file.Folder() + ": " + SystemError();
  }
  auto csv = std::make_unique<CsvExport>(std::move(file), std::move(out),
                                         ledgerFields);
  // On a failed header write the CsvExport is destroyed along with its open FILE.
  if (auto why = csv->Start(ledgerFields ? kCsvLedgerHeader : kCsvHeader)) {
    return std::move(*why);
  }
  return std::unique_ptr<PageExport>(std::move(csv));
}

std::string_view ExportContentType(ExportFormat format) {
  // kXlsx gets the workbook type; every other format is served as CSV.
  return format == ExportFormat::kXlsx
             ? "application/vnd.openxmlformats-officedocument.spreadsheetml."
               "sheet"
             : "text/csv; charset=utf-8";
}

std::string_view ExportExtension(ExportFormat format) {
  // Matches ExportContentType: kXlsx or else CSV.
  return format == ExportFormat::kXlsx ? "xlsx" : "csv";
}

}  // namespace orlecta
