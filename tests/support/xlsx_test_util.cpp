/*
 * Reads an .xlsx back for tests. ZipEntry goes from the end-of-central-directory record to the
 * central entries, then to the matching local header, and returns the entry's bytes either stored
 * or inflated. SheetCells first maps format ids to format codes: the numFmt codes found in the
 * styles, plus the built-in ids 0 and 49. It then lists the cellXfs entries in order. Finally it
 * scans each sheet cell with regexes for its type, its text or value, whether it has a formula,
 * and the format its style index picks.
 */
#include "tests/support/xlsx_test_util.h"

#include <cstdint>
#include <regex>
#include <vector>

#include <zlib.h>

namespace orlecta {
namespace {

// Reads `size` bytes from `at` as little-endian, so the bytes 50 4B 05 06 give 0x06054B50; the
// caller keeps `at` + `size` within `bytes`.
std::uint32_t Little(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// -MAX_WBITS selects raw deflate with no zlib header, which is how zip entries are stored; the
// result counts only if the stream ends having filled exactly the declared `size`.
std::optional<std::string> Inflate(std::string_view data, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (status != Z_STREAM_END || stream.total_out != size) return std::nullopt;
  return out;
}

std::string Unescaped(std::string text) {
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  // &amp; comes last, so "&amp;lt;" turns into "&lt;" and not "<"; ++at steps past each replaced
  // character so a produced "&" is not scanned again.
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = 0;
         (at = text.find(entity, at)) != std::string::npos; ++at) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> ZipEntry(std::string_view zip,
                                    std::string_view name) {
  // The end of central directory record: 22 bytes at the end (no comment).
  if (zip.size() < 22 || Little(zip, zip.size() - 22, 4) != 0x06054B50) {
    return std::nullopt;
  }
  // In this record the entry count is at offset 10 and the central directory's offset is at 16.
  const std::size_t count = Little(zip, zip.size() - 22 + 10, 2);
  std::size_t at = Little(zip, zip.size() - 22 + 16, 4);
  for (std::size_t i = 0; i < count; ++i) {
    // Each central entry has 46 fixed bytes: method at 10, compressed size at 20, uncompressed
    // size at 24, then the name, extra and comment lengths at 28, 30 and 32, and the local
    // header's offset at 42.
    if (at + 46 > zip.size() || Little(zip, at, 4) != 0x02014B50) break;
    const std::uint32_t method = Little(zip, at + 10, 2);
    const std::uint32_t packed = Little(zip, at + 20, 4);
    const std::uint32_t size = Little(zip, at + 24, 4);
    const std::size_t nameLength = Little(zip, at + 28, 2);
    const std::size_t skip = nameLength + Little(zip, at + 30, 2) +
                             Little(zip, at + 32, 2);
    const std::size_t local = Little(zip, at + 42, 4);
    if (zip.substr(at + 46, nameLength) == name) {
      if (local + 30 > zip.size()) return std::nullopt;
      // The local header has 30 fixed bytes; its own name and extra lengths, at 26 and 28, decide
      // where the data starts.
      const std::size_t data = local + 30 + Little(zip, local + 26, 2) +
                               Little(zip, local + 28, 2);
      if (data + packed > zip.size()) return std::nullopt;
      const std::string_view content = zip.substr(data, packed);
      if (method == 0) return std::string(content);
      // Method 0 is stored and 8 is deflated; any other method gives nothing.
      if (method == 8) return Inflate(content, size);
      return std::nullopt;
    }
    at += 46 + skip;
  }
  return std::nullopt;
}

std::map<std::string, SheetCell> SheetCells(std::string_view sheetXml,
                                            std::string_view stylesXml) {
  // The number formats: the workbook's own, and the built-in ones it uses.
  std::map<std::string, std::string> formats = {{"0", "General"}, {"49", "@"}};
  const std::string styles(stylesXml);
  // The attributes must stand in this order; the format code is unescaped, since it may hold
  // entities such as &quot;.
  const std::regex numFmt(R"re(<numFmt numFmtId="(\d+)" formatCode="([^"]*)")re");
  for (std::sregex_iterator it(styles.begin(), styles.end(), numFmt), end;
       it != end; ++it) {
    formats[(*it)[1]] = Unescaped((*it)[2]);
  }
  // The cell styles in order: a cell's s="N" is the Nth.
  std::vector<std::string> cellFormats;
  // Only the cellXfs section is read, because other sections also hold xf elements; stylesXml must
  // contain "<cellXfs".
  const std::size_t xfs = styles.find("<cellXfs");
  const std::string cellXfs =
      styles.substr(xfs, styles.find("</cellXfs>", xfs) - xfs);
  const std::regex xf(R"re(<xf numFmtId="(\d+)")re");
  for (std::sregex_iterator it(cellXfs.begin(), cellXfs.end(), xf), end;
       it != end; ++it) {
    // An id that is in neither list shows as "?".
    cellFormats.push_back(formats.count((*it)[1]) ? formats[(*it)[1]] : "?");
  }

  std::map<std::string, SheetCell> cells;
  const std::string sheet(sheetXml);
  // Groups: 1 is the reference, 3 the style index, 5 the type, 7 the content, which is empty for a
  // self-closing cell; r, s and t must come in that order.
  const std::regex cell(
      R"re(<c r="([A-Z]+[0-9]+)"( s="(\d+)")?( t="(\w+)")?(/>|>([\s\S]*?)</c>))re");
  const std::regex text(R"re(<t(?: [^>]*)?>([\s\S]*)</t>)re");
  const std::regex value(R"re(<v>([\s\S]*)</v>)re");
  for (std::sregex_iterator it(sheet.begin(), sheet.end(), cell), end;
       it != end; ++it) {
    SheetCell found;
    found.type = (*it)[5];
    const std::string inner = (*it)[7];
    std::smatch part;
    if (std::regex_search(inner, part, text)) {
      found.value = Unescaped(part[1]);
    } else if (std::regex_search(inner, part, value)) {
      found.value = part[1];
    }
    found.formula = inner.find("<f>") != std::string::npos ||
                    inner.find("<f ") != std::string::npos;
    // A cell without s takes style 0, and an index past the list shows as "?".
    const std::size_t style = (*it)[3].matched ? std::stoul((*it)[3]) : 0;
    found.format = style < cellFormats.size() ? cellFormats[style] : "?";
    cells[(*it)[1]] = found;
  }
  return cells;
}

}  // namespace orlecta
