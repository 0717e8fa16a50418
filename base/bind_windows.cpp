#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "base/bind.h"
#include "base/fatal.h"

namespace orlecta {

void* BindByName(const char* library, const char* function) {
  // Modules are loaded once and never freed: bound functions stay valid for
  // the life of the process.
  // One lock for the table, so that two threads binding at once load a
  // module once and never see the table half changed.
  static std::mutex mutex;
  static std::map<std::string, HMODULE> modules;
  HMODULE module;
  {
    std::lock_guard<std::mutex> lock(mutex);
    HMODULE& loaded = modules[library];
    if (loaded == nullptr) loaded = LoadLibraryA(library);
    module = loaded;
  }
  if (module == nullptr) {
    FatalError(std::string("cannot load ") + library);
  }
  FARPROC address = GetProcAddress(module, function);
  if (address == nullptr) {
    FatalError(std::string("cannot find ") + function + " in " + library);
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace orlecta
