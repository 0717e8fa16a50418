#include "console/read_input.h"

#include "console/terminal_charset.h"

namespace orlecta {

std::optional<Text> ReadLine(std::FILE* stream) {
  char buffer[kMaxReadBytes + 1];
  if (std::fgets(buffer, sizeof buffer, stream) == nullptr) {
    return std::nullopt;
  }
  Text line(buffer);
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) {
    line.pop_back();
  }
  return line;
}

std::optional<Text> ReadStandardInput() {
  std::optional<Text> line = ReadLine(stdin);
  if (line) *line = InputLineToCp936(*line);
  return line;
}

}  // namespace orlecta
