/*
 * The Windows side of the private file: names are converted from the ANSI code page to UTF-16, and
 * every file call uses the wide API. ReadPrivateFile refuses folders and reparse points, then
 * reads the whole file in one ReadFile when its size is within the limit. PublishPrivateFile
 * creates a fresh temporary file, writes and flushes it, and moves it to the name with
 * MoveFileExW, replacing only when asked. Errors become short messages.
 */
#include <windows.h>

#include <string>

#include "base/file_handle_windows.h"
#include "serve/private_file.h"
#include "text/kernel32_codepages.h"

namespace orlecta {
namespace {

// A file made to be renamed: removed at the end unless it was.
class TemporaryName {
 public:
  explicit TemporaryName(std::wstring name) : name_(std::move(name)) {}
  ~TemporaryName() {
    if (!name_.empty()) DeleteFileW(name_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::wstring& name() const { return name_; }
  void Renamed() { name_.clear(); }

 private:
  std::wstring name_;
};

// The name as the C runtime gave it (the ANSI code page) in UTF-16.
std::wstring WideFileName(std::string_view fileName) {
  const int length = static_cast<int>(fileName.size());
  // The first call only counts the UTF-16 units. A count of 0, as for an empty or unconvertible
  // name, gives an empty string.
  const int units =
      multiByteToWideChar(CP_ACP, 0, fileName.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) {
    multiByteToWideChar(CP_ACP, 0, fileName.data(), length, wide.data(),
                        units);
  }
  return wide;
}

// Common errors get a short phrase; any other code is given by number, so 1234 gives "Windows
// error 1234".
std::string SystemMessage(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
      return "no such folder";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    default:
      return "Windows error " + std::to_string(error);
  }
}

}  // namespace

PrivateFileRead ReadPrivateFile(std::string_view fileName,
                                std::size_t maxBytes) {
  const std::wstring name = WideFileName(fileName);
  PrivateFileRead read;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only a missing file or folder means nothing is there. Other errors, such as access denied,
    // still count as present.
    read.exists =
        error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    return read;
  }
  read.exists = true;
  // A reparse point may lead elsewhere, so, like a folder, it is not read.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return read;
  }
  FileHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  LARGE_INTEGER size;
  if (file.get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.get(), &size) ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return read;
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file skips ReadFile and yields empty contents. Otherwise one read must return exactly
  // the size found.
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                 &got, nullptr) ||
       got != bytes.size())) {
    return read;
  }
  read.contents = std::move(bytes);
  return read;
}

PublishResult PublishPrivateFile(std::string_view fileName,
                                 std::string_view contents, bool replace,
                                 std::string& why) {
  const std::wstring name = WideFileName(fileName);
  // The process id and tick count make a clash unlikely, and CREATE_NEW fails rather than open a
  // file already there.
  TemporaryName temporary(name + L".new-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount()));
  FileHandle file(CreateFileW(temporary.name().c_str(), GENERIC_WRITE, 0,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  // When CREATE_NEW fails on a name already taken, clearing the name keeps that other file from
  // being deleted.
  if (file.get() == INVALID_HANDLE_VALUE) {
    why = SystemMessage(GetLastError());
    temporary.Renamed();  // never made: nothing to remove
    return PublishResult::kFailed;
  }
  DWORD wrote = 0;
  if (!WriteFile(file.get(), contents.data(),
                 static_cast<DWORD>(contents.size()), &wrote, nullptr) ||
      wrote != contents.size() || !FlushFileBuffers(file.get()) ||
      !file.Close()) {
    why = SystemMessage(GetLastError());
    return PublishResult::kFailed;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, which gives
  // kAlreadyThere. Write-through makes the call return only once the move is on disk.
  const DWORD flags =
      MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temporary.name().c_str(), name.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (!replace &&
        (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return PublishResult::kAlreadyThere;
    }
    why = SystemMessage(error);
    return PublishResult::kFailed;
  }
  temporary.Renamed();
  return PublishResult::kPublished;
}

}  // namespace orlecta
