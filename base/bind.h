#ifndef ORLECTA_BASE_BIND_H_
#define ORLECTA_BASE_BIND_H_

namespace orlecta {

// BindByName()
//
// Returns the address of the function `function` exported by the shared
// library `library` (for example "wininet.dll" or "libcurl.so.4"). The
// library is loaded on first use and stays loaded for the life of the
// process. When the library or the function cannot be found the process ends
// through FatalError(); this never returns null.
void* BindByName(const char* library, const char* function);

// BoundFunction
//
// A platform function bound by name the first time it is called, and kept
// bound from then on. Declare one per function, with a static lifetime:
//
//   static BoundFunction<decltype(&::InternetOpenA)> internetOpenA(
//       "wininet.dll", "InternetOpenA");
//   HINTERNET h = internetOpenA(agent, INTERNET_OPEN_TYPE_DIRECT, ...);
//
// The pointer type carries the calling convention, so __stdcall functions
// of 32-bit Windows are called correctly.
template <typename FunctionPointer>
class BoundFunction {
 public:
  constexpr BoundFunction(const char* library, const char* name)
      : library_(library), name_(name) {}
  BoundFunction(const BoundFunction&) = delete;
  BoundFunction& operator=(const BoundFunction&) = delete;

  FunctionPointer get() {
    if (function_ == nullptr) {
      function_ = reinterpret_cast<FunctionPointer>(BindByName(library_, name_));
    }
    return function_;
  }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) {
    return get()(static_cast<Args&&>(args)...);
  }

 private:
  const char* library_;
  const char* name_;
  FunctionPointer function_ = nullptr;
};

}  // namespace orlecta

#endif  // ORLECTA_BASE_BIND_H_
