/*
 * Carries the socket calls onto Winsock: each Socket holds a SOCKET, Winsock is started by the
 * first socket created, and listeners and accepted connections are switched to non-blocking with
 * ioctlsocket after they are made. Receive and send are tried once, with no retry loop.
 * WaitForSockets maps PollEntry onto WSAPoll's normal-data read and write flags and back, in the
 * same order.
 */
#include "serve/http/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace orlecta {
namespace {

// SOCKET is an unsigned pointer-sized integer, so the cast from NativeSocket loses nothing and
// kNoSocket equals INVALID_SOCKET.
SOCKET Handle(const Socket& socket) {
  return static_cast<SOCKET>(socket.handle());
}

// Winsock is started once, by whichever thread first needs it.
bool WinsockStarted() {
  // A function-local static is initialised once even when threads race, so WSAStartup runs at most
  // once; a failure is remembered, and every later socket creation then fails too.
  static const bool started = [] {
    WSADATA data;
    // MAKEWORD(2, 2) asks for Winsock 2.2; WSAStartup returns 0 on success.
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Socket NewSocket() {
  // Every socket goes through here, so Winsock is started before the first socket() call; the
  // socket starts out blocking.
  if (!WinsockStarted()) return Socket();
  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return handle == INVALID_SOCKET ? Socket()
                                  : Socket(static_cast<NativeSocket>(handle));
}

bool MakeNonBlocking(const Socket& socket) {
  u_long yes = 1;
  // FIONBIO with a non-zero value turns non-blocking mode on for this socket.
  return ioctlsocket(Handle(socket), FIONBIO, &yes) == 0;
}

}  // namespace

Socket::~Socket() {
  // Closes only a held socket; after Release or a move the handle is kNoSocket.
  if (valid()) closesocket(static_cast<SOCKET>(handle_));
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // Self-assignment is skipped so the socket is not closed and then taken back.
    if (valid()) closesocket(static_cast<SOCKET>(handle_));
    handle_ = other.Release();
  }
  return *this;
}

std::optional<Socket> ListenOnLoopback(int port) {
  Socket listener = NewSocket();
  if (!listener.valid()) return std::nullopt;
  // Without it another program could bind the same port with SO_REUSEADDR
  // and take some of the page's connections.
  const BOOL yes = TRUE;
  // Set before bind, which this option needs to take effect; its result is not checked, and bind
  // decides.
  setsockopt(Handle(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
  const sockaddr_in address = Loopback(port);
  // Non-blocking is set last; if any step fails the listener is dropped and its destructor closes
  // it.
  if (bind(Handle(listener), reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0 ||
      listen(Handle(listener), SOMAXCONN) != 0 || !MakeNonBlocking(listener)) {
    return std::nullopt;
  }
  return listener;
}

int LocalPort(const Socket& socket) {
  sockaddr_in address{};
  // Winsock's getsockname takes an int length; on failure the port reported is 0.
  int size = sizeof address;
  if (getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&address),
                  &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::optional<Socket> AcceptConnection(const Socket& listener) {
  while (true) {
    const SOCKET handle = accept(Handle(listener), nullptr, nullptr);
    if (handle == INVALID_SOCKET) {
      // A connection reset before it was taken: the next one may be there.
      if (WSAGetLastError() == WSAECONNRESET) continue;
      // WSAEWOULDBLOCK, meaning no connection waits, ends here along with every other error.
      return std::nullopt;
    }
    // Wrapped first, so if switching to non-blocking fails the socket is closed and the loop takes
    // the next waiting connection.
    Socket connection(static_cast<NativeSocket>(handle));
    if (MakeNonBlocking(connection)) return connection;
  }
}

SocketResult ReceiveSome(const Socket& socket, char* buffer,
                         std::size_t size) {
  // Tried once; the length is passed as int, and 0 bytes received means the peer closed.
  const int got = recv(Handle(socket), buffer, static_cast<int>(size), 0);
  if (got > 0) return {SocketResult::Kind::kMoved, static_cast<std::size_t>(got)};
  if (got == 0) return {SocketResult::Kind::kClosed, 0};
  const int error = WSAGetLastError();
  // WSAETIMEDOUT, from a blocking receive under SetReceiveTimeout, is grouped here with
  // WSAEWOULDBLOCK.
  if (error == WSAEWOULDBLOCK || error == WSAETIMEDOUT) {
    return {SocketResult::Kind::kWouldBlock, 0};
  }
  return {SocketResult::Kind::kFailed, 0};
}

SocketResult SendSome(const Socket& socket, const char* bytes,
                      std::size_t size) {
  // A partial send is kMoved with the shorter count, and the caller sends the rest later.
  const int sent = send(Handle(socket), bytes, static_cast<int>(size), 0);
  if (sent >= 0) {
    return {SocketResult::Kind::kMoved, static_cast<std::size_t>(sent)};
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    return {SocketResult::Kind::kWouldBlock, 0};
  }
  return {SocketResult::Kind::kFailed, 0};
}

void ShutdownSending(const Socket& socket) {
  // SD_SEND ends the outgoing stream after queued data; receiving goes on and the socket stays
  // open.
  shutdown(Handle(socket), SD_SEND);
}

// WSAPoll (Vista and later; Wine 8 has it too, measured with 300 sockets):
// no FD_SETSIZE to outgrow, as select() has.
void WaitForSockets(std::span<PollEntry> entries, int timeoutMs) {
  // One WSAPOLLFD per entry, in order, so index i maps back to entries[i].
  std::vector<WSAPOLLFD> polled(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    polled[i].fd = static_cast<SOCKET>(entries[i].socket);
    // POLLRDNORM and POLLWRNORM are the normal-data read and write flags.
    polled[i].events =
        static_cast<SHORT>((entries[i].wantRead ? POLLRDNORM : 0) |
                           (entries[i].wantWrite ? POLLWRNORM : 0));
  }
  const int ready =
      WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A ready count of 0 (timeout) or SOCKET_ERROR leaves every entry not ready.
    const SHORT got = ready > 0 ? polled[i].revents : 0;
    // An end or an error wakes either way: the next read or write says so.
    const bool trouble = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    entries[i].readable =
        entries[i].wantRead && ((got & POLLRDNORM) || trouble);
    entries[i].writable =
        entries[i].wantWrite && ((got & POLLWRNORM) || trouble);
  }
}

std::optional<Socket> ConnectToLoopback(int port) {
  // No non-blocking switch follows, so connect waits for its answer and receives block.
  Socket connection = NewSocket();
  if (!connection.valid()) return std::nullopt;
  const sockaddr_in address = Loopback(port);
  if (connect(Handle(connection), reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    return std::nullopt;
  }
  return connection;
}

void SetReceiveTimeout(const Socket& socket, int milliseconds) {
  // Winsock takes SO_RCVTIMEO as a DWORD of milliseconds, not a timeval, so 1500 stays 1500.
  const DWORD timeout = static_cast<DWORD>(milliseconds);
  setsockopt(Handle(socket), SOL_SOCKET, SO_RCVTIMEO,
             reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

}  // namespace orlecta
