#include <windows.h>

#include <cstdio>
#include <optional>

#include "console/terminal_charset.h"
#include "messages/messages.h"
#include "output/temp_file.h"

namespace orlecta {
namespace {

// `wide` in the ANSI code page, which the C runtime's fopen() reads a path
// in; nothing when a character of it has no place there.
std::optional<std::string> AnsiPath(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS,
                                       wide.data(), length, nullptr, 0,
                                       nullptr, &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                      ansi.data(), size, nullptr, &lossy);
  return ansi;
}

// The same path by its short (8.3) name, which is ASCII; empty when the
// volume keeps none.
std::wstring ShortPath(const std::wstring& path) {
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortPath(size, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  if (length == 0 || length >= size) return {};
  shortPath.resize(length);
  return shortPath;
}

std::string SystemMessage(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
      return Say(Message::kNoSuchFolder);
    case ERROR_ACCESS_DENIED:
      return Say(Message::kPermissionDenied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Say(Message::kDiskFull);
    default:
      return Say(Message::kWindowsError, {error});
  }
}

}  // namespace

std::variant<TempFile, std::string> TempFile::Make() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    return Say(Message::kWorkbookNoTempFolder);
  }
  // GetTempFileNameW() makes the file, under a name no other file has.
  wchar_t made[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"olx", 0, made) == 0) {
    const DWORD error = GetLastError();
    const std::optional<std::string> shown = AnsiPath(folder);
    return Say(Message::kWorkbookNoTempFile,
               {ArgumentToUtf8(shown.value_or("%TEMP%")),
                SystemMessage(error)});
  }
  std::wstring path = made;
  std::optional<std::string> ansi = AnsiPath(path);
  if (!ansi) {
    const std::wstring shortPath = ShortPath(path);
    if (!shortPath.empty()) ansi = AnsiPath(shortPath);
  }
  if (!ansi) {
    DeleteFileW(path.c_str());
    return Say(Message::kWorkbookTempFolderNameLossy);
  }
  std::string ansiFolder = ansi->substr(0, ansi->find_last_of('\\'));
  return TempFile(std::move(*ansi), std::move(ansiFolder));
}

void TempFile::Remove() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace orlecta
