/*
 * Carries the socket calls onto POSIX sockets: each Socket holds a file descriptor widened to
 * NativeSocket, and sockets are made non-blocking and close-on-exec in the same call that creates
 * or accepts them. accept, recv and send are retried when a signal interrupts them, while poll is
 * not, so a Ctrl-C can end a wait early. WaitForSockets turns PollEntry requests into a pollfd
 * array and back, and the caller then reads or writes only the sockets it reports ready.
 */
#include "serve/http/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace orlecta {
namespace {

// Narrows the stored handle back to the int descriptor that Wrap widened.
int Fd(const Socket& socket) { return static_cast<int>(socket.handle()); }

// sin_port and sin_addr both take network byte order, hence htons and htonl; port 0 asks the
// kernel to choose one.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A negative result from socket() or accept4() becomes an empty Socket, so callers test valid()
// rather than the raw value.
Socket Wrap(int fd) {
  return fd < 0 ? Socket() : Socket(static_cast<NativeSocket>(fd));
}

// POSIX lets EAGAIN and EWOULDBLOCK differ, so both are taken to mean nothing can move now.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// Closes only a held descriptor; after Release or a move the handle is kNoSocket and nothing is
// closed.
Socket::~Socket() {
  if (valid()) close(static_cast<int>(handle_));
}

// Self-assignment is skipped so the descriptor is not closed and then taken back; otherwise the
// old one is closed before the other's is taken.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (valid()) close(static_cast<int>(handle_));
    handle_ = other.Release();
  }
  return *this;
}

std::optional<Socket> ListenOnLoopback(int port) {
  Socket listener =
      Wrap(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // On any later failure the early return lets the listener's destructor close the descriptor.
  if (!listener.valid()) return std::nullopt;
  // Only a port left in TIME_WAIT may be taken again; not SO_REUSEPORT,
  // which would let another listener share the port.
  const int yes = 1;
  // The result is ignored; bind below is what decides whether the port can be had.
  setsockopt(Fd(listener), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in address = Loopback(port);
  // With port 0 the kernel picks the port, which LocalPort reads back afterwards.
  if (bind(Fd(listener), reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0 ||
      listen(Fd(listener), SOMAXCONN) != 0) {
    return std::nullopt;
  }
  return listener;
}

int LocalPort(const Socket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // On an empty Socket the descriptor becomes -1, getsockname fails, and the result is 0.
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &size) !=
      0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::optional<Socket> AcceptConnection(const Socket& listener) {
  while (true) {
    Socket connection =
        Wrap(accept4(Fd(listener), nullptr, nullptr,
                     SOCK_NONBLOCK | SOCK_CLOEXEC));
    // accept4 sets non-blocking and close-on-exec on the new descriptor in the same call.
    if (connection.valid()) return connection;
    // A connection reset before it was taken: the next one may be there.
    if (errno == ECONNABORTED || errno == EINTR) continue;
    // EAGAIN, meaning the queue is empty, and every other error both give nothing.
    return std::nullopt;
  }
}

SocketResult ReceiveSome(const Socket& socket, char* buffer,
                         std::size_t size) {
  while (true) {
    // A stream recv also returns 0 when `size` is 0, which reads as kClosed, so callers pass a
    // non-empty buffer.
    const ssize_t got = recv(Fd(socket), buffer, size, 0);
    if (got > 0) return {SocketResult::Kind::kMoved, static_cast<std::size_t>(got)};
    if (got == 0) return {SocketResult::Kind::kClosed, 0};
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return {SocketResult::Kind::kWouldBlock, 0};
    return {SocketResult::Kind::kFailed, 0};
  }
}

SocketResult SendSome(const Socket& socket, const char* bytes,
                      std::size_t size) {
  while (true) {
    // MSG_NOSIGNAL turns SIGPIPE into an EPIPE error (kFailed); a partial send is kMoved with the
    // shorter count, say 4096 of 10000 bytes, and the caller sends the rest later.
    const ssize_t sent = send(Fd(socket), bytes, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      return {SocketResult::Kind::kMoved, static_cast<std::size_t>(sent)};
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return {SocketResult::Kind::kWouldBlock, 0};
    return {SocketResult::Kind::kFailed, 0};
  }
}

// SHUT_WR sends the end of stream after queued data; the descriptor stays open until the Socket
// goes.
void ShutdownSending(const Socket& socket) { shutdown(Fd(socket), SHUT_WR); }

void WaitForSockets(std::span<PollEntry> entries, int timeoutMs) {
  // One pollfd per entry, in the same order, so index i maps back to entries[i].
  std::vector<pollfd> polled(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    polled[i].fd = static_cast<int>(entries[i].socket);
    polled[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) |
                                          (entries[i].wantWrite ? POLLOUT : 0));
  }
  // A signal (Ctrl-C) ends the wait early: the caller looks at the time and
  // the flag it set, and waits again.
  const int ready = poll(polled.data(), polled.size(), timeoutMs);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // On a timeout (0) or an error (-1, such as EINTR) revents are ignored and every entry comes
    // back not ready.
    const short got = ready > 0 ? polled[i].revents : 0;
    // An end or an error wakes either way: the next read or write says so.
    const bool trouble = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    // An entry that asked only for writing never becomes readable, even if the peer hung up.
    entries[i].readable = entries[i].wantRead && ((got & POLLIN) || trouble);
    entries[i].writable = entries[i].wantWrite && ((got & POLLOUT) || trouble);
  }
}

std::optional<Socket> ConnectToLoopback(int port) {
  // Created without SOCK_NONBLOCK, so connect waits for its answer and later receives block, up to
  // SetReceiveTimeout.
  Socket connection = Wrap(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return std::nullopt;
  const sockaddr_in address = Loopback(port);
  if (connect(Fd(connection), reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    return std::nullopt;
  }
  return connection;
}

void SetReceiveTimeout(const Socket& socket, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace orlecta
