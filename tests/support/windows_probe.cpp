/*
 * Runs the probe executable under the Wine launcher named by ORLECTA_WINE_EXEC and returns what it
 * prints, one result line for each case line. The case lines are written to a temporary file, and
 * that file becomes the probe's standard input through a shell redirect. The probe's whole output
 * is read before it is split into lines. The TemporaryFile object removes the file when
 * RunWindowsProbe returns, which is after pclose has waited for the probe to end.
 */
#include "tests/support/windows_probe.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orlecta {
namespace {

// Wraps a word in single quotes so the shell takes it literally; each quote inside becomes '\''
// (close, escaped quote, reopen), so it's gives 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A temporary file, removed when this goes.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* directory = getenv("TMPDIR");
    path_ = std::string(directory != nullptr ? directory : "/tmp") +
            "/orlecta-cases-XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so it needs the string's own writable buffer; on
    // failure path_ is cleared, which the caller tests and the destructor skips.
    int fd = mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
    } else {
      // Only the name is kept; the file is opened again by the ofstream and by the shell redirect.
      close(fd);
    }
  }
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::optional<std::vector<std::string>> RunWindowsProbe(
    const std::string& probePath, const std::vector<std::string>& caseLines,
    std::string* error) {
  if (access(probePath.c_str(), R_OK) != 0) {
    *error = "no probe at " + probePath;
    return std::nullopt;
  }
  TemporaryFile cases;
  if (cases.path().empty()) {
    *error = "cannot make a temporary file";
    return std::nullopt;
  }
  {
    // The inner scope closes the stream before the probe is started, so the probe reads a complete
    // file.
    std::ofstream out(cases.path(), std::ios::binary);
    for (const std::string& line : caseLines) out << line << '\n';
    if (!out.flush()) {
      *error = "cannot write " + cases.path();
      return std::nullopt;
    }
  }
  std::string command = ShellQuoted(ORLECTA_WINE_EXEC) + " " +
                        ShellQuoted(probePath) + " < " +
                        ShellQuoted(cases.path());
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run " + command;
    return std::nullopt;
  }
  std::string output;
  char buffer[65536];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, got);
  }
  int status = pclose(pipe);
  // pclose returns the wait status, so any exit code other than 0, or a signal, counts as failure.
  if (status != 0) {
    *error = command + " failed with status " + std::to_string(status);
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline adds no empty line, so "a\nb\n" gives {"a", "b"}; an empty line between two
  // others is kept.
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != caseLines.size()) {
    *error = "the probe gave " + std::to_string(lines.size()) +
             " lines for " + std::to_string(caseLines.size()) + " cases";
    return std::nullopt;
  }
  return lines;
}

}  // namespace orlecta
