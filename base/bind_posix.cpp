#include <dlfcn.h>

#include <map>
#include <string>

#include "base/bind.h"
#include "base/fatal.h"

namespace orlecta {

void* BindByName(const char* library, const char* function) {
  // Libraries are opened once and never closed: bound functions stay valid
  // for the life of the process.
  static std::map<std::string, void*> libraries;
  void*& handle = libraries[library];
  if (handle == nullptr) handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    FatalError(std::string("cannot load ") + library);
  }
  void* address = dlsym(handle, function);
  if (address == nullptr) {
    FatalError(std::string("cannot find ") + function + " in " + library);
  }
  return address;
}

}  // namespace orlecta
