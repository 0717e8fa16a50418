#include "console/read_input.h"

#include "console/terminal_charset.h"

namespace orlecta {

std::optional<Text> ReadLine(std::FILE* stream) {
  char buffer[kMaxReadBytes + 1];
  if (std::fgets(buffer, sizeof buffer, stream) == nullptr) {
    return std::nullopt;
  }
  return Text(WithoutLineEnd(buffer));
}

Text WithoutByteOrderMark(std::string_view line) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return Text(line);
}

std::optional<Text> ReadStandardInput() {
  // Only the input's first bytes may be a byte order mark.
  static bool first = true;
  std::optional<Text> line = ReadLine(stdin);
  if (line && first) *line = WithoutByteOrderMark(*line);
  first = false;
  if (line) *line = InputLineToCp936(*line);
  return line;
}

}  // namespace orlecta
