#ifndef ORLECTA_OUTPUT_TEMP_FILE_H_
#define ORLECTA_OUTPUT_TEMP_FILE_H_

#include <string>
#include <utility>
#include <variant>

namespace orlecta {

// TempFile
//
// A new, empty file of the program's in the system's folder for temporary
// files ($TMPDIR, else /tmp, on Linux, where only its owner may read it;
// the user's %TEMP% on Windows), removed when the object goes. Its path and
// its folder are given as the C runtime's fopen() takes them: on Windows
// in the ANSI code page, by the folder's short name when its long one does
// not fit that code page.
//
// Example:
//   auto made = TempFile::Make();
//   if (auto* why = std::get_if<std::string>(&made)) { /* cannot */ }
//   TempFile file = std::move(std::get<TempFile>(made));
//   std::FILE* f = std::fopen(file.Path().c_str(), "wb");
class TempFile {
 public:
  // Make(): the file, or why it could not be made, in the user's language
  // (UTF-8): "cannot make a temporary file in /tmp: No space left on
  // device".
  static std::variant<TempFile, std::string> Make();

  // A moved-from TempFile has no file, and removes none.
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  const std::string& Path() const { return path_; }
  const std::string& Folder() const { return folder_; }

 private:
  TempFile(std::string path, std::string folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  // Removes the file, when there is one.
  void Remove();

  std::string path_;
  std::string folder_;
};

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_TEMP_FILE_H_
