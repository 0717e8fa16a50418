#ifndef ORLECTA_BASE_FILE_DESCRIPTOR_POSIX_H_
#define ORLECTA_BASE_FILE_DESCRIPTOR_POSIX_H_

// FileDescriptor
//
// Owns one file descriptor of a POSIX system and closes it when it goes,
// or sooner by Close(), which says whether the system took the close
// without an error (a write that did not reach the disk).
//
// Example:
//   FileDescriptor file(open(name, O_RDONLY | O_CLOEXEC));
//   if (file.get() < 0) return errno;
//   ...read(file.get(), ...)...

#include <unistd.h>

namespace orlecta {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

  // Closes it now; false when the system reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace orlecta

#endif  // ORLECTA_BASE_FILE_DESCRIPTOR_POSIX_H_
