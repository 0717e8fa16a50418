#include <windows.h>

#include <optional>
#include <string>

#include "app/data_folder.h"
#include "text/kernel32_codepages.h"

namespace orlecta {
namespace {

// The environment variable `name`, empty when it is unset or empty.
std::wstring Environment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(
        name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, its terminating null included
  }
}

// `wide` in the ANSI code page, or nothing when a character of it has no
// place there (a best fit would name another folder).
std::optional<std::string> Ansi(const std::wstring& wide) {
  const int units = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int length = wideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS,
                                         wide.data(), units, nullptr, 0,
                                         nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(length), '\0');
  wideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                      ansi.data(), length, nullptr, &lossy);
  if (lossy) return std::nullopt;
  return ansi;
}

}  // namespace

std::string DataFolder::File(std::string_view name) const {
  return path + "\\" + std::string(name);
}

// The folder is found through the environment, as %LOCALAPPDATA% names it
// to the user: Windows sets LOCALAPPDATA for every logon from the same entry
// of the user's profile that SHGetKnownFolderPath(FOLDERID_LocalAppData)
// reads, so both give the same folder, and this way takes one call of
// kernel32 rather than shell32 and COM's allocator.
std::variant<DataFolder, DataFolderError> MakeDataFolder() {
  std::wstring base = Environment(L"LOCALAPPDATA");
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) {
    base.pop_back();
  }
  if (base.empty()) {
    return DataFolderError::kNoLocalAppData;
  }
  const std::wstring wide = base + L"\\Orlecta";
  const std::optional<std::string> path = Ansi(wide);
  if (!path) {
    return DataFolderError::kNameLossy;
  }
  CreateDirectoryW(wide.c_str(), nullptr);
  return DataFolder{*path};
}

}  // namespace orlecta
