#ifndef ORLECTA_BASE_BIND_H_
#define ORLECTA_BASE_BIND_H_

#include <atomic>

namespace orlecta {

// BindByName()
//
// Returns the address of the function `function` exported by the shared
// library `library` (for example "kernel32.dll" or "libcurl.so.4"). The
// library is loaded on first use and stays loaded for the life of the
// process. When the library or the function cannot be found the process ends
// through FatalError(); this never returns null. Safe to call from several
// threads at once.
void* BindByName(const char* library, const char* function);

// BoundFunction
//
// A platform function bound by name the first time it is called, and kept
// bound from then on. Declare one per function, with a static lifetime:
//
//   static BoundFunction<decltype(&::MultiByteToWideChar)>
//       multiByteToWideChar("kernel32.dll", "MultiByteToWideChar");
//   int length = multiByteToWideChar(CP_UTF8, 0, text, size, nullptr, 0);
//
// The pointer type carries the calling convention, so __stdcall functions
// of 32-bit Windows are called correctly. Two threads that make the first
// call at once both bind the function, to the same address; each sees a
// whole pointer, never a half-written one.
template <typename FunctionPointer>
class BoundFunction {
 public:
  constexpr BoundFunction(const char* library, const char* name)
      : library_(library), name_(name) {}
  BoundFunction(const BoundFunction&) = delete;
  BoundFunction& operator=(const BoundFunction&) = delete;

  FunctionPointer get() {
    FunctionPointer function = function_.load(std::memory_order_acquire);
    if (function == nullptr) {
      function = reinterpret_cast<FunctionPointer>(BindByName(library_, name_));
      function_.store(function, std::memory_order_release);
    }
    return function;
  }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) {
    return get()(static_cast<Args&&>(args)...);
  }

 private:
  const char* library_;
  const char* name_;
  std::atomic<FunctionPointer> function_{nullptr};
};

}  // namespace orlecta

#endif  // ORLECTA_BASE_BIND_H_
