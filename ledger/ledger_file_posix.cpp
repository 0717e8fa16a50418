#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_descriptor_posix.h"
#include "ledger/ledger_file.h"

namespace orlecta {
namespace {

LedgerReason SystemReason(int error) {
  switch (error) {
    case ENOENT:
      return {LedgerProblem::kNoSuchFolder, {}};
    case EACCES:
    case EPERM:
      return {LedgerProblem::kPermissionDenied, {}};
    case EROFS:
      return {LedgerProblem::kReadOnlyFileSystem, {}};
    default:
      return {LedgerProblem::kSystemError,
              {std::generic_category().message(error)}};
  }
}

LedgerReason Because(LedgerProblem problem) { return {problem, {}}; }

}  // namespace

std::variant<LedgerFileLook, LedgerReason> ProbeLedgerFile(
    std::string_view fileName) {
  if (fileName.empty()) return Because(LedgerProblem::kNoFileName);
  std::string path(fileName);
  LedgerFileLook look;
  int fd = -1;
  // Two runs may make a new ledger at once: the one that did not make the
  // file opens the other's.
  for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return Because(LedgerProblem::kIsFolder);
      if (!S_ISREG(status.st_mode)) {
        return Because(LedgerProblem::kNotRegularFile);
      }
      fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (fd < 0 && errno != ENOENT) return SystemReason(errno);
    } else if (errno == ENOENT) {
      // A symbolic link to nothing: not followed to make a file where it
      // points (O_EXCL would not follow it, and say "File exists").
      struct stat link;
      if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        return Because(LedgerProblem::kLinkToNothing);
      }
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                0600);
      if (fd < 0 && errno != EEXIST) return SystemReason(errno);
    } else {
      return SystemReason(errno);
    }
  }
  if (fd < 0) return SystemReason(errno);
  FileDescriptor file(fd);
  struct stat status;
  if (fstat(file.get(), &status) != 0) return SystemReason(errno);
  look.size = static_cast<std::uint64_t>(status.st_size);
  // An empty file becomes a new ledger, which holds IMEIs: readable by its
  // owner alone, as a file made here is, whatever mode the file had (and
  // the -wal and -shm files take the ledger's mode). The descriptor's
  // file: through a symbolic link, the file it points to.
  if (look.size == 0 && (status.st_mode & 07777) != 0600 &&
      fchmod(file.get(), 0600) != 0) {
    if (errno == EPERM) {
      return Because(LedgerProblem::kEmptyFileOfAnotherUser);
    }
    return LedgerReason{LedgerProblem::kCannotMakePrivate,
                        {std::generic_category().message(errno)}};
  }
  char header[kSqliteHeaderSize];
  std::size_t got = 0;
  while (got < sizeof header) {
    ssize_t n = pread(file.get(), header + got, sizeof header - got,
                      static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemReason(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  look.header.assign(header, got);
  return look;
}

std::string SqliteFileName(std::string_view fileName) {
  return std::string(fileName);
}

}  // namespace orlecta
