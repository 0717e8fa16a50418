/*
 * The move operations leave the source with empty paths, so only the new owner's Remove() deletes
 * the file.
 */
#include "output/temp_file.h"

namespace orlecta {

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      folder_(std::exchange(other.folder_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Removes this object's own file first, which would otherwise be left behind once its path is
    // overwritten.
    Remove();
    path_ = std::exchange(other.path_, {});
    folder_ = std::exchange(other.folder_, {});
  }
  return *this;
}

TempFile::~TempFile() { Remove(); }

}  // namespace orlecta
