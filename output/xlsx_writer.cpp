#include "output/xlsx_writer.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <utility>

#include "console/terminal_charset.h"
#include "messages/messages.h"
#include "output/temp_file.h"
#include "output/xlsx_library.h"
#include "text/utf8_repair.h"

namespace orlecta {

// A folder's name, or the system's or the library's words, as a message
// quotes them: in UTF-8 from the command line's character set.
std::string Shown(std::string_view text) { return ArgumentToUtf8(text); }
namespace {

// Excel's most characters in a cell.
constexpr std::size_t kMaxCellCharacters = 32767;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How the cells of each kind are shown: the Text format for texts (so that
// Excel leaves an edited IMEI as it is), dates as ISO 8601 as the CSV has
// them.
constexpr char kTextFormat[] = "@";
constexpr char kDateFormat[] = "yyyy-mm-dd";
constexpr char kDateTimeFormat[] = "yyyy-mm-dd hh:mm:ss";

// The bytes of the UTF-8 sequence whose lead byte is `lead` (well-formed).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Whether `text` begins with an escape a workbook's text may hold,
// "_x" four hexadecimal digits "_", which Excel reads as that character.
bool BeginsWithEscape(std::string_view text) {
  return text.size() >= 7 && text[0] == '_' && text[1] == 'x' &&
         IsHexDigit(text[2]) && IsHexDigit(text[3]) && IsHexDigit(text[4]) &&
         IsHexDigit(text[5]) && text[6] == '_';
}

// `text` as a workbook's text cell can hold it (XlsxCellOf()).
std::string FitForCell(std::string_view text) {
  const std::string repaired = RepairUtf8(text);
  std::string fit;
  fit.reserve(repaired.size());
  // The characters the cell holds, counted as Excel counts them (UTF-16
  // code units); an escape counts as the characters it is written with.
  std::size_t characters = 0;
  std::string_view rest = repaired;
  while (!rest.empty()) {
    const std::size_t length =
        SequenceLength(static_cast<unsigned char>(rest[0]));
    std::string_view piece = rest.substr(0, length);
    std::size_t counted = length == 4 ? 2 : 1;
    if (piece == std::string_view("\0", 1) || piece == "\xEF\xBF\xBE" ||
        piece == "\xEF\xBF\xBF") {
      piece = kReplacement;
    } else if (BeginsWithEscape(rest)) {
      // "_x005F_" is the escape of "_": Excel reads "_x005F_x0041_" as
      // "_x0041_".
      piece = "_x005F_";
      counted = piece.size();
    }
    if (characters + counted > kMaxCellCharacters) break;
    fit.append(piece);
    characters += counted;
    rest.remove_prefix(length);
  }
  return fit;
}

// The whole of `text` as a number of 1 to 15 digits, which a spreadsheet's
// number holds exactly.
std::optional<double> WholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  double value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// libxlsxwriter makes its temporary files' names with the C library's
// rand() and a counter of its own, and reads the clock with gmtime(): no
// two workbooks may do that at once.
std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

lxw_datetime LibraryTime(const CivilTime& time) {
  return {time.year, time.month, time.day, time.hour, time.minute,
          static_cast<double>(time.second)};
}

}  // namespace

XlsxCell XlsxCellOf(XlsxCellKind kind, std::string_view text) {
  if (text.empty()) return std::monostate{};
  switch (kind) {
    case XlsxCellKind::kText:
      break;
    case XlsxCellKind::kStoreDate:
      if (const std::optional<CivilTime> date = StoreCalendarDate(text)) {
        return XlsxDate{*date};
      }
      break;
    case XlsxCellKind::kLocalTime:
      if (const std::optional<std::int64_t> seconds =
              UnixSecondsOfLedgerTime(text)) {
        const std::optional<CivilTime> local = LocalCivilTime(*seconds);
        if (local && local->year >= 1900 && local->year <= 9999) {
          return XlsxDateTime{*local};
        }
      }
      break;
    case XlsxCellKind::kBoolean:
      if (text == "true") return true;
      if (text == "false") return false;
      break;
    case XlsxCellKind::kNumber:
      if (const std::optional<double> number = WholeNumber(text)) {
        return *number;
      }
      break;
  }
  return XlsxText{FitForCell(text)};
}

struct XlsxWriter::State {
  TempFile file;
  // The folder for libxlsxwriter's own temporary files (its options take
  // it as char*).
  std::string folder;
  std::vector<std::string> headers;
  std::vector<XlsxColumn> columns;  // their headers point into `headers`
  std::string sheetName;
  std::size_t recordsPerSheet = 0;

  lxw_workbook* workbook = nullptr;  // until it is closed
  std::vector<lxw_worksheet*> sheets;
  std::size_t sheetRows = 0;  // rows of records in the last sheet
  lxw_format* headerFormat = nullptr;
  lxw_format* textFormat = nullptr;
  lxw_format* dateFormat = nullptr;
  lxw_format* dateTimeFormat = nullptr;

  std::optional<std::string> failure;
  bool finished = false;

  explicit State(TempFile made) : file(std::move(made)) {}

  ~State() {
    if (workbook == nullptr) return;
    // Never closed: its sheets' temporary files are the library's to close
    // only in workbook_close().
    for (lxw_worksheet* sheet : sheets) {
      if (sheet->optimize_tmpfile != nullptr) {
        std::fclose(sheet->optimize_tmpfile);
      }
    }
    Xlsx().workbookFree(workbook);
  }

  // Why a write to the temporary files failed, from the errno it left.
  std::string WriteFailure(int error) const {
    if (error == 0) {
      return Say(Message::kWorkbookTempNotWritten, {Shown(folder)});
    }
    return Say(Message::kWorkbookTempNotWrittenWhy,
               {Shown(folder), Shown(std::generic_category().message(error))});
  }
};

XlsxWriter::XlsxWriter(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

XlsxWriter::~XlsxWriter() = default;

std::variant<std::unique_ptr<XlsxWriter>, std::string> XlsxWriter::Create(
    std::span<const XlsxColumn> columns, std::string_view sheetName,
    std::size_t recordsPerSheet) {
  auto made = TempFile::Make();
  if (auto* why = std::get_if<std::string>(&made)) return std::move(*why);
  auto state = std::make_unique<State>(std::move(std::get<TempFile>(made)));
  state->folder = state->file.Folder();
  state->headers.reserve(columns.size());
  for (const XlsxColumn& column : columns) {
    state->headers.emplace_back(column.header);
    state->columns.push_back(
        {state->headers.back(), column.width, column.kind});
  }
  state->sheetName = std::string(sheetName);
  state->recordsPerSheet = recordsPerSheet > 0 ? recordsPerSheet : 1;

  lxw_workbook_options options{};
  // Each row is written out when the next begins: memory stays flat.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = state->folder.data();
  const XlsxLibrary& xlsx = Xlsx();
  state->workbook = xlsx.workbookNewOpt(state->file.Path().c_str(), &options);
  if (state->workbook == nullptr) {
    return Say(Message::kWorkbookOutOfMemory);
  }
  state->headerFormat = xlsx.workbookAddFormat(state->workbook);
  xlsx.formatSetBold(state->headerFormat);
  state->textFormat = xlsx.workbookAddFormat(state->workbook);
  xlsx.formatSetNumFormat(state->textFormat, kTextFormat);
  state->dateFormat = xlsx.workbookAddFormat(state->workbook);
  xlsx.formatSetNumFormat(state->dateFormat, kDateFormat);
  state->dateTimeFormat = xlsx.workbookAddFormat(state->workbook);
  xlsx.formatSetNumFormat(state->dateTimeFormat, kDateTimeFormat);

  auto writer = std::make_unique<XlsxWriter>(std::move(state));
  if (std::optional<std::string> why = writer->StartSheet()) {
    return std::move(*why);
  }
  return writer;
}

std::optional<std::string> XlsxWriter::StartSheet() {
  State& state = *state_;
  const XlsxLibrary& xlsx = Xlsx();
  std::string name = state.sheetName;
  if (!state.sheets.empty()) {
    name.push_back(' ');
    name += std::to_string(state.sheets.size() + 1);
  }
  lxw_worksheet* sheet;
  {
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    errno = 0;
    sheet = xlsx.workbookAddWorksheet(state.workbook, name.c_str());
  }
  if (sheet == nullptr && errno != 0) {
    return Say(Message::kWorkbookNoTempFile,
               {Shown(state.folder),
                Shown(std::generic_category().message(errno))});
  }
  if (sheet == nullptr) return Say(Message::kWorkbookNoSheet, {name});
  state.sheets.push_back(sheet);
  state.sheetRows = 0;
  for (std::size_t i = 0; i < state.columns.size(); ++i) {
    const XlsxColumn& column = state.columns[i];
    const auto at = static_cast<lxw_col_t>(i);
    // A column's own format is what Excel gives a cell typed into it.
    lxw_format* format = nullptr;
    switch (column.kind) {
      case XlsxCellKind::kText: format = state.textFormat; break;
      case XlsxCellKind::kStoreDate: format = state.dateFormat; break;
      case XlsxCellKind::kLocalTime: format = state.dateTimeFormat; break;
      case XlsxCellKind::kBoolean:
      case XlsxCellKind::kNumber: break;
    }
    xlsx.worksheetSetColumn(sheet, at, at, column.width, format);
    xlsx.worksheetWriteString(sheet, 0, at, std::string(column.header).c_str(),
                              state.headerFormat);
  }
  xlsx.worksheetFreezePanes(sheet, 1, 0);
  // Text cells that hold digits (IMEIs) are meant as text: no warning
  // triangle on each.
  xlsx.worksheetIgnoreErrors(sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT,
                             "A1:XFD1048576");
  return std::nullopt;
}

std::optional<std::string> XlsxWriter::AddRow(
    std::span<const std::string_view> texts) {
  State& state = *state_;
  if (state.failure) return state.failure;
  if (state.finished) return "the workbook is finished";
  if (state.sheetRows == state.recordsPerSheet) {
    if ((state.failure = StartSheet())) return state.failure;
  }
  const XlsxLibrary& xlsx = Xlsx();
  lxw_worksheet* sheet = state.sheets.back();
  const auto row = static_cast<lxw_row_t>(state.sheetRows + 1);
  errno = 0;
  lxw_error error = LXW_NO_ERROR;
  const std::size_t count = std::min(texts.size(), state.columns.size());
  for (std::size_t i = 0; i < count && error == LXW_NO_ERROR; ++i) {
    const auto column = static_cast<lxw_col_t>(i);
    const XlsxCell cell = XlsxCellOf(state.columns[i].kind, texts[i]);
    if (const auto* text = std::get_if<XlsxText>(&cell)) {
      error = xlsx.worksheetWriteString(sheet, row, column,
                                        text->text.c_str(), state.textFormat);
    } else if (const auto* date = std::get_if<XlsxDate>(&cell)) {
      lxw_datetime value = LibraryTime(date->date);
      error = xlsx.worksheetWriteDatetime(sheet, row, column, &value,
                                          state.dateFormat);
    } else if (const auto* time = std::get_if<XlsxDateTime>(&cell)) {
      lxw_datetime value = LibraryTime(time->time);
      error = xlsx.worksheetWriteDatetime(sheet, row, column, &value,
                                          state.dateTimeFormat);
    } else if (const auto* flag = std::get_if<bool>(&cell)) {
      error = xlsx.worksheetWriteBoolean(sheet, row, column, *flag, nullptr);
    } else if (const auto* number = std::get_if<double>(&cell)) {
      error = xlsx.worksheetWriteNumber(sheet, row, column, *number, nullptr);
    }
  }
  if (error != LXW_NO_ERROR) {
    state.failure =
        Say(Message::kWorkbookLibraryFailed, {Shown(xlsx.strerror(error))});
    return state.failure;
  }
  // A row is written to the sheet's temporary file as the next one begins;
  // a write that failed (a full disk) leaves the file's error flag set.
  if (std::ferror(sheet->optimize_tmpfile)) {
    state.failure = state.WriteFailure(errno);
    return state.failure;
  }
  ++state.sheetRows;
  ++rows_;
  return std::nullopt;
}

std::optional<std::string> XlsxWriter::Finish() {
  State& state = *state_;
  if (state.failure) return state.failure;
  if (state.finished) return "the workbook is finished";
  state.finished = true;
  for (lxw_worksheet* sheet : state.sheets) {
    if (std::fflush(sheet->optimize_tmpfile) != 0 ||
        std::ferror(sheet->optimize_tmpfile)) {
      state.failure = state.WriteFailure(errno);
      return state.failure;
    }
  }
  lxw_error error;
  {
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    errno = 0;
    // Closes the sheets' temporary files and frees the workbook, whatever
    // comes of it.
    error = Xlsx().workbookClose(std::exchange(state.workbook, nullptr));
  }
  if (error != LXW_NO_ERROR) {
    std::string why = Xlsx().strerror(error);
    if (errno != 0) {
      why += " (" + std::generic_category().message(errno) + ")";
    }
    state.failure =
        Say(Message::kWorkbookNotWritten, {Shown(state.folder), Shown(why)});
    return state.failure;
  }
  std::FILE* file = std::fopen(state.file.Path().c_str(), "rb");
  long size = -1;
  if (file != nullptr) {
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
  }
  if (size <= 0) {
    state.failure = Say(Message::kWorkbookNotReadBack, {Shown(state.folder)});
    return state.failure;
  }
  size_ = static_cast<std::uint64_t>(size);
  return std::nullopt;
}

const std::string& XlsxWriter::Path() const { return state_->file.Path(); }

std::optional<std::string> XlsxWriter::CopyTo(std::FILE* out) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(Path().c_str(), "rb"), &std::fclose);
  if (!file) {
    return Say(Message::kWorkbookNotReadBack, {Shown(state_->folder)});
  }
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const std::size_t got =
        std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got == 0) break;
    errno = 0;
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      return Say(Message::kWorkbookNotWrittenOut,
                 {Shown(std::generic_category().message(errno != 0 ? errno
                                                                   : EIO))});
    }
  }
  if (std::ferror(file.get())) {
    return Say(Message::kWorkbookNotReadBack, {Shown(state_->folder)});
  }
  errno = 0;
  if (std::fflush(out) != 0) {
    return Say(Message::kWorkbookNotWrittenOut,
               {Shown(std::generic_category().message(errno != 0 ? errno
                                                                 : EIO))});
  }
  return std::nullopt;
}

std::optional<std::string> XlsxWriter::Read(std::uint64_t offset,
                                            std::size_t most) const {
  if (offset > size_ || offset > static_cast<std::uint64_t>(LONG_MAX)) {
    return std::nullopt;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(Path().c_str(), "rb"), &std::fclose);
  if (!file ||
      std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    return std::nullopt;
  }
  std::string piece(std::min<std::uint64_t>(most, size_ - offset), '\0');
  const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
  if (got != piece.size()) return std::nullopt;
  return piece;
}

}  // namespace orlecta
