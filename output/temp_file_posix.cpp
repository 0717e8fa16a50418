/*
 * Makes the file with mkstemp() in $TMPDIR, or /tmp when that is unset or empty, and removes it by
 * path.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "console/terminal_charset.h"
#include "messages/messages.h"
#include "output/temp_file.h"

namespace orlecta {

std::variant<TempFile, std::string> TempFile::Make() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes are already cut, so "/tmp/" gives "/tmp/orlecta-XXXXXX"; a folder of "/"
  // alone is kept.
  const std::string pattern = folder + "/orlecta-XXXXXX";
  // mkstemp() replaces the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  // mkstemp() makes the file, mode 0600, under a name no other could take.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    return Say(Message::kWorkbookNoTempFile,
               {ArgumentToUtf8(folder),
                ArgumentToUtf8(std::generic_category().message(errno))});
  }
  // Only the name is kept; callers reopen it with fopen().
  close(fd);
  return TempFile(std::string(path.data()), std::move(folder));
}

void TempFile::Remove() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace orlecta
