#ifndef ORLECTA_BASE_FILE_HANDLE_WINDOWS_H_
#define ORLECTA_BASE_FILE_HANDLE_WINDOWS_H_

// FileHandle
//
// Owns one file handle of Windows (INVALID_HANDLE_VALUE for none) and
// closes it when it goes, or sooner by Close(), which says whether Windows
// took the close without an error.
//
// Example:
//   FileHandle file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
//                               OPEN_EXISTING, 0, nullptr));
//   if (file.get() == INVALID_HANDLE_VALUE) return GetLastError();

#include <windows.h>

namespace orlecta {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  HANDLE get() const { return handle_; }

  // Closes it now; false when Windows reports an error.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace orlecta

#endif  // ORLECTA_BASE_FILE_HANDLE_WINDOWS_H_
