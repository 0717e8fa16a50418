#include <windows.h>
#include <process.h>

#include <memory>
#include <utility>

#include "web/exchange_thread.h"

namespace orlecta {
namespace {

unsigned __stdcall RunBody(void* argument) {
  const std::unique_ptr<std::function<void()>> body(
      static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

bool StartExchangeThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  // _beginthreadex rather than CreateThread: the C runtime sets up its
  // per-thread state. The size is the stack's reservation, not its first
  // commitment, only with STACK_SIZE_PARAM_IS_A_RESERVATION; without it the
  // exe's default reservation (2 MiB) would stand.
  const uintptr_t thread =
      _beginthreadex(nullptr, static_cast<unsigned>(kExchangeThreadStack),
                     RunBody, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                     nullptr);
  if (thread == 0) return false;
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

}  // namespace orlecta
