#ifndef ORLECTA_APP_DATA_FOLDER_H_
#define ORLECTA_APP_DATA_FOLDER_H_

// The program's folder among the user's own data, where `orlecta serve`
// keeps its ledger and the page's access token unless told otherwise. One
// implementation per platform: data_folder_posix.cpp (the XDG base
// directories) and data_folder_windows.cpp (%LOCALAPPDATA%).

#include <string>
#include <string_view>
#include <variant>

namespace orlecta {

// DataFolder
//
// The folder's name, as file names are given to the ledger (the bytes on
// POSIX, the ANSI code page on Windows).
struct DataFolder {
  std::string path;

  // The name of the file `name` (ASCII) in the folder.
  std::string File(std::string_view name) const;
};

// DataFolderError
//
// Why there is no data folder: the system does not say where the user's
// data goes.
enum class DataFolderError {
  kNoHome,          // POSIX: neither XDG_DATA_HOME nor HOME
  kNoLocalAppData,  // Windows: no LOCALAPPDATA
  kNameLossy,       // Windows: its name has characters the code page lacks
};

// MakeDataFolder()
//
// The program's data folder: $XDG_DATA_HOME/orlecta on POSIX, or
// ~/.local/share/orlecta when XDG_DATA_HOME is unset, empty or not an
// absolute path (the XDG Base Directory rules); %LOCALAPPDATA%\Orlecta on
// Windows. Makes the folder when it is missing: on POSIX with mode 0700,
// and any folder on the way to it that is missing too; on Windows it takes
// the permissions of the user's profile, which only the user (and the
// system's administrators) may read. A folder that cannot be made is not
// an error here: opening a file in it says why, as it would for a file the
// user named.
//
// Example:
//   auto folder = MakeDataFolder();
//   if (auto* error = std::get_if<DataFolderError>(&folder)) ...;
//   std::string ledger = std::get<DataFolder>(folder).File("ledger.db");
std::variant<DataFolder, DataFolderError> MakeDataFolder();

}  // namespace orlecta

#endif  // ORLECTA_APP_DATA_FOLDER_H_
