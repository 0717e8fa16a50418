#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "app/open_browser.h"
#include "base/bind.h"

namespace orlecta {
namespace {

// Bound by name when --open is first used: the program imports neither
// shell32 nor ole32 otherwise.
BoundFunction<decltype(&::ShellExecuteExW)> shellExecuteExW("shell32.dll",
                                                            "ShellExecuteExW");
BoundFunction<decltype(&::CoInitializeEx)> coInitializeEx("ole32.dll",
                                                          "CoInitializeEx");
BoundFunction<decltype(&::CoUninitialize)> coUninitialize("ole32.dll",
                                                          "CoUninitialize");

// COM on this thread for as long as the shell is asked: the shell may hand
// the address to a handler that is a COM object.
class ComForThisThread {
 public:
  ComForThisThread()
      : initialized_(SUCCEEDED(coInitializeEx(
            nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForThisThread() {
    if (initialized_) coUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  bool initialized_;
};

}  // namespace

std::optional<std::string> OpenInBrowser(const std::string& address) {
  // The address is ASCII: a port and hexadecimal digits.
  const std::wstring wide(address.begin(), address.end());
  const ComForThisThread com;
  SHELLEXECUTEINFOW execute = {};
  execute.cbSize = sizeof execute;
  // No message box of the shell's (the server says it in its own words),
  // and done before this returns: the thread that asks ends right after.
  execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  execute.lpVerb = L"open";
  execute.lpFile = wide.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (shellExecuteExW(&execute)) return std::nullopt;
  const DWORD error = GetLastError();
  if (error == ERROR_NO_ASSOCIATION) {
    return "Windows has no program for web addresses (error 1155)";
  }
  return "the shell could not open the address (Windows error " +
         std::to_string(error) + ")";
}

}  // namespace orlecta
