#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "base/bind.h"
#include "base/fatal.h"

namespace orlecta {

void* BindByName(const char* library, const char* function) {
  // Libraries are opened once and never closed: bound functions stay valid
  // for the life of the process.
  // One lock for the table, so that two threads binding at once open a
  // library once and never see the table half changed.
  static std::mutex mutex;
  static std::map<std::string, void*> libraries;
  void* handle;
  {
    std::lock_guard<std::mutex> lock(mutex);
    void*& opened = libraries[library];
    if (opened == nullptr) opened = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    handle = opened;
  }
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
