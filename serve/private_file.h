#ifndef ORLECTA_SERVE_PRIVATE_FILE_H_
#define ORLECTA_SERVE_PRIVATE_FILE_H_

// A small file that only its user may read, such as the page's access
// token, read and written whole. File names are given as the ledger's are:
// the bytes on POSIX, the ANSI code page on Windows. One implementation per
// platform: private_file_posix.cpp and private_file_windows.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// PrivateFileRead
//
// What ReadPrivateFile() found: whether something is there under the name,
// and the file's bytes when it is one to trust.
struct PrivateFileRead {
  bool exists = false;
  std::optional<std::string> contents;
};

// ReadPrivateFile()
//
// The bytes of the file `fileName` when it is a regular file of at most
// `maxBytes` bytes that can be read and, on POSIX, belongs to this user and
// may be read or written by no one else. Otherwise no contents, and
// `exists` says whether anything is there at all (a file of another mode,
// a folder...).
//
// Example:
//   PrivateFileRead read = ReadPrivateFile("access-token", 64);
//   if (read.contents) Use(*read.contents);
PrivateFileRead ReadPrivateFile(std::string_view fileName,
                                std::size_t maxBytes);

// How PublishPrivateFile() ended.
enum class PublishResult {
  kPublished,     // the file now holds the bytes given
  kAlreadyThere,  // a file was there, and was left alone
  kFailed,        // nothing was changed; `why` says what went wrong
};

// PublishPrivateFile()
//
// Writes `contents` to a new file beside `fileName` that only this user may
// read (mode 0600 on POSIX; on Windows the permissions of the folder, the
// user's profile), then gives it the name `fileName` in one step: over
// whatever is there when `replace`, else only when nothing is (then
// kAlreadyThere, and the new file is removed). So a reader never sees half
// a file, and of two programs that publish at once without `replace` the
// first one's file stays.
//
// Example:
//   std::string why;
//   if (PublishPrivateFile("access-token", token, false, why) ==
//       PublishResult::kAlreadyThere) ...;  // read the one there
PublishResult PublishPrivateFile(std::string_view fileName,
                                 std::string_view contents, bool replace,
                                 std::string& why);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PRIVATE_FILE_H_
