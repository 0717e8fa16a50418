#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/bind.h"
#include "web/transport.h"
#include "web/wininet_socket_windows.h"

namespace orlecta {
namespace transport {
namespace {

BoundFunction<decltype(&::InternetQueryOptionA)> internetQueryOptionA(
    "wininet.dll", "InternetQueryOptionA");
BoundFunction<decltype(&::WSAStartup)> wsaStartup("ws2_32.dll", "WSAStartup");
BoundFunction<decltype(&::getsockopt)> wsGetsockopt("ws2_32.dll",
                                                    "getsockopt");
BoundFunction<decltype(&::shutdown)> wsShutdown("ws2_32.dll", "shutdown");

// The extra milliseconds of a mark: 1 to kSpread each way.
constexpr uint32_t kSpread = 999;

// Handle values are small multiples of 4, handed out lowest first; past
// this many unused values in a row there are no more.
constexpr int kHandleGap = 1024;

// Winsock asks every user to start it first; WinINet has started it too,
// for the sockets looked at here. Once, even when two threads get here at
// once; never stopped.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return wsaStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// A time limit of `socket` (SO_SNDTIMEO or SO_RCVTIMEO); 0 for a handle
// that is no socket.
DWORD TimeoutOf(SOCKET socket, int option) {
  DWORD value = 0;
  int size = sizeof value;
  if (wsGetsockopt(socket, SOL_SOCKET, option, reinterpret_cast<char*>(&value),
                   &size) != 0) {
    return 0;
  }
  return value;
}

// Every socket of the process that carries `mark`.
std::vector<SOCKET> MarkedSockets(const SocketMark& mark) {
  std::vector<SOCKET> found;
  int unused = 0;
  for (uintptr_t value = 4; unused < kHandleGap; value += 4) {
    DWORD flags;
    if (!GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++unused;
      continue;
    }
    unused = 0;
    const auto socket = static_cast<SOCKET>(value);
    if (TimeoutOf(socket, SO_RCVTIMEO) == mark.receiveTimeoutMs() &&
        TimeoutOf(socket, SO_SNDTIMEO) == mark.sendTimeoutMs()) {
      found.push_back(socket);
    }
  }
  return found;
}

}  // namespace

SocketMark::SocketMark() {
  static std::atomic<uint32_t> next{0};
  const uint32_t n = next.fetch_add(1) % (kSpread * kSpread);
  sendTimeoutMs_ = kSendTimeoutMs + 1 + n % kSpread;
  receiveTimeoutMs_ = kReceiveTimeoutMs + 1 + n / kSpread;
}

bool CutConnection(HINTERNET request, const SocketMark& mark) {
  if (!WinsockReady()) return false;
  INTERNET_DIAGNOSTIC_SOCKET_INFO info{};
  DWORD size = sizeof info;
  if (internetQueryOptionA(request, INTERNET_OPTION_DIAGNOSTIC_SOCKET_INFO,
                           &info, &size) &&
      info.Socket != 0) {
    return wsShutdown(static_cast<SOCKET>(info.Socket), SD_BOTH) == 0;
  }
  // Sockets this exchange's earlier hops left in WinINet's pool carry the
  // mark too; cut, they are simply not used again.
  bool cut = false;
  for (const SOCKET socket : MarkedSockets(mark)) {
    cut = wsShutdown(socket, SD_BOTH) == 0 || cut;
  }
  return cut;
}

}  // namespace transport
}  // namespace orlecta
