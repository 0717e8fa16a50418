#include <windows.h>

#include <map>
#include <string>

#include "base/bind.h"
#include "base/fatal.h"

namespace orlecta {

void* BindByName(const char* library, const char* function) {
  // Modules are loaded once and never freed: bound functions stay valid for
  // the life of the process.
  static std::map<std::string, HMODULE> modules;
  HMODULE& module = modules[library];
  if (module == nullptr) module = LoadLibraryA(library);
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
