#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/data_folder.h"

namespace orlecta {
namespace {

// The user's home folder: $HOME, or the password database's when HOME is
// unset or empty (as a shell would find it); empty when neither says.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

// Makes `path` and each missing folder on the way to it, with mode 0700;
// those there already are left as they are.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

}  // namespace

std::string DataFolder::File(std::string_view name) const {
  return path + "/" + std::string(name);
}

std::variant<DataFolder, DataFolderError> MakeDataFolder() {
  std::string base;
  // Only an absolute XDG_DATA_HOME counts; the rules say to ignore another.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr &&
                                                      xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) {
      return DataFolderError::kNoHome;
    }
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  DataFolder folder{base + "/orlecta"};
  MakeFolders(folder.path);
  return folder;
}

}  // namespace orlecta
