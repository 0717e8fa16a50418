#include <windows.h>

#include <string>

#include "base/file_handle_windows.h"
#include "ledger/ledger_file.h"
#include "text/kernel32_codepages.h"

namespace orlecta {
namespace {

// The name as the C runtime gave it (the ANSI code page) in UTF-16, as
// the ANSI functions of Windows convert it themselves.
std::wstring WideFileName(std::string_view fileName) {
  int length = static_cast<int>(fileName.size());
  int units = multiByteToWideChar(CP_ACP, 0, fileName.data(), length,
                                  nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (units > 0) {
    multiByteToWideChar(CP_ACP, 0, fileName.data(), length, wide.data(),
                        units);
  }
  return wide;
}

LedgerReason Because(LedgerProblem problem) { return {problem, {}}; }

LedgerReason SystemReason(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return Because(LedgerProblem::kNoSuchFolder);
    case ERROR_ACCESS_DENIED:
      return Because(LedgerProblem::kPermissionDenied);
    case ERROR_WRITE_PROTECT:
      return Because(LedgerProblem::kReadOnlyFileSystem);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Because(LedgerProblem::kInUse);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return Because(LedgerProblem::kInvalidFileName);
    default:
      return {LedgerProblem::kWindowsError, {std::to_string(error)}};
  }
}

}  // namespace

std::variant<LedgerFileLook, LedgerReason> ProbeLedgerFile(
    std::string_view fileName) {
  if (fileName.empty()) return Because(LedgerProblem::kNoFileName);
  std::wstring path = WideFileName(fileName);
  LedgerFileLook look;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Two runs may make a new ledger at once: the one that did not make the
  // file opens the other's. Other programs may read, write and remove the
  // file while it is open here, as SQLite allows them to.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 2;
       ++attempt) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Because(LedgerProblem::kIsFolder);
      }
      handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
      if (handle == INVALID_HANDLE_VALUE &&
          GetLastError() != ERROR_FILE_NOT_FOUND) {
        return SystemReason(GetLastError());
      }
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
      if (handle == INVALID_HANDLE_VALUE &&
          GetLastError() != ERROR_FILE_EXISTS) {
        return SystemReason(GetLastError());
      }
    } else {
      return SystemReason(GetLastError());
    }
  }
  // Twice the name was there but no file behind it (opening it found none)
  // or no file was there but the name was (making it found one): a
  // symbolic link to a file that does not exist, which CREATE_NEW does
  // not follow to make one.
  if (handle == INVALID_HANDLE_VALUE) {
    return Because(LedgerProblem::kLinkToNothing);
  }
  FileHandle file(handle);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return SystemReason(GetLastError());
  look.size = static_cast<std::uint64_t>(size.QuadPart);
  char header[kSqliteHeaderSize];
  DWORD got = 0;
  while (got < sizeof header) {
    DWORD n = 0;
    if (!ReadFile(file.get(), header + got, sizeof header - got, &n,
                  nullptr)) {
      return SystemReason(GetLastError());
    }
    if (n == 0) break;
    got += n;
  }
  look.header.assign(header, got);
  return look;
}

std::string SqliteFileName(std::string_view fileName) {
  std::wstring wide = WideFileName(fileName);
  int units = static_cast<int>(wide.size());
  int bytes = wideCharToMultiByte(kUtf8CodePage, 0, wide.data(), units,
                                  nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0) {
    wideCharToMultiByte(kUtf8CodePage, 0, wide.data(), units, utf8.data(),
                        bytes, nullptr, nullptr);
  }
  return utf8;
}

}  // namespace orlecta
