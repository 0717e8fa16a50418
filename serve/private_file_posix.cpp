/*
 * Reads and publishes small files private to this user on POSIX. ReadPrivateFile checks the name
 * with lstat, opens it without following links, and checks the opened file's type, owner, mode and
 * size before reading it. PublishPrivateFile writes to a mkstemp file beside the name, syncs and
 * closes it, then renames it over the name or links it to the name only when that is free.
 * TemporaryName unlinks the temporary name on return unless rename moved it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_descriptor_posix.h"
#include "serve/private_file.h"

namespace orlecta {
namespace {

// A file made to be renamed: removed at the end unless it was.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : name_(std::move(name)) {}
  ~TemporaryName() {
    if (!name_.empty()) unlink(name_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& name() const { return name_; }
  // The file has another name now: nothing to remove.
  void Renamed() { name_.clear(); }

 private:
  std::string name_;
};

// write() may take only part of the bytes, so the loop goes on after what was written and retries
// on EINTR.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

PrivateFileRead ReadPrivateFile(std::string_view fileName,
                                std::size_t maxBytes) {
  const std::string name(fileName);
  PrivateFileRead read;
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) {
    // Any failure but ENOENT, such as EACCES on the folder, still counts as something being there.
    read.exists = errno != ENOENT;
    return read;
  }
  read.exists = true;
  // A link could lead to another's file: only the file itself is read.
  FileDescriptor file(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC |
                                             O_NONBLOCK));
  // O_NOFOLLOW makes open fail on a link and O_NONBLOCK keeps a FIFO from stalling it. fstat then
  // checks the object actually opened, not the name again.
  if (file.get() < 0 || fstat(file.get(), &status) != 0) return read;
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0 ||
      static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    return read;
  }
  // The buffer holds one byte more than allowed, so a file that grew after fstat fills it and is
  // refused below: with maxBytes 64, reading 65 bytes returns no contents.
  std::string bytes(maxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n =
        ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return read;
  bytes.resize(got);
  read.contents = std::move(bytes);
  return read;
}

PublishResult PublishPrivateFile(std::string_view fileName,
                                 std::string_view contents, bool replace,
                                 std::string& why) {
  const std::string name(fileName);
  // mkstemp replaces the XXXXXX in `pattern` itself, so `pattern` then holds the name it made.
  std::string pattern = name + ".new-XXXXXX";
  // mkstemp() makes the file with mode 0600, whatever the umask.
  FileDescriptor file(mkstemp(pattern.data()));
  if (file.get() < 0) {
    why = std::strerror(errno);
    return PublishResult::kFailed;
  }
  TemporaryName temporary(pattern);
  // fsync and a checked close make the bytes reach the disk before any name shows them.
  if (!WriteAll(file.get(), contents) || fsync(file.get()) != 0 ||
      !file.Close()) {
    why = std::strerror(errno);
    return PublishResult::kFailed;
  }
  if (replace) {
    if (rename(temporary.name().c_str(), name.c_str()) != 0) {
      why = std::strerror(errno);
      return PublishResult::kFailed;
    }
    temporary.Renamed();
    return PublishResult::kPublished;
  }
  // link() takes the name only when nothing has it.
  if (link(temporary.name().c_str(), name.c_str()) != 0) {
    // Both on success and on EEXIST the temporary name is unlinked when `temporary` ends. The file
    // then stays under `fileName` alone, or the file already there is kept.
    if (errno == EEXIST) return PublishResult::kAlreadyThere;
    why = std::strerror(errno);
    return PublishResult::kFailed;
  }
  return PublishResult::kPublished;
}

}  // namespace orlecta
