#ifndef ORLECTA_WEB_EXCHANGE_THREAD_H_
#define ORLECTA_WEB_EXCHANGE_THREAD_H_

// The platform's threads for the blocking steps of web exchanges: detached,
// with a small stack, since a step only calls the HTTP client and copies
// what it received, and a process may keep dozens of such threads.

#include <cstddef>
#include <functional>

namespace orlecta {

// The stack each exchange thread reserves. Windows reserves exactly this
// (STACK_SIZE_PARAM_IS_A_RESERVATION); Wine raises every thread stack to at
// least 1 MiB of its own accord.
inline constexpr std::size_t kExchangeThreadStack = 64 * 1024;

// StartExchangeThread()
//
// Runs `body` on a new detached thread whose stack reserves
// kExchangeThreadStack bytes. False, with `body` never run, when the
// platform could start no thread (the address space or the thread limit is
// used up).
//
// Example:
//   if (!StartExchangeThread([state] { Serve(*state); })) { ...no thread }
bool StartExchangeThread(std::function<void()> body);

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_THREAD_H_
