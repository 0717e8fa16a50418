#ifndef ORLECTA_SERVE_HTTP_SOCKET_H_
#define ORLECTA_SERVE_HTTP_SOCKET_H_

// The platform's TCP sockets as the page server uses them: a listener on
// the loopback address, connections that never block, and a wait for any of
// them to be ready. socket_posix.cpp (poll) and socket_windows.cpp (WSAPoll)
// implement it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orlecta {

// A socket of the platform: a file descriptor, or a Windows SOCKET.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};

// Socket
//
// Owns a socket and closes it when let go.
//
// Example:
//   std::optional<Socket> listener = ListenOnLoopback(8936);
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  ~Socket();
  Socket(Socket&& other) noexcept : handle_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  NativeSocket handle() const { return handle_; }
  bool valid() const { return handle_ != kNoSocket; }
  NativeSocket Release() {
    const NativeSocket handle = handle_;
    handle_ = kNoSocket;
    return handle;
  }

 private:
  NativeSocket handle_ = kNoSocket;
};

// ListenOnLoopback()
//
// A socket listening on 127.0.0.1:`port` (0: a port the system picks), that
// never blocks; nothing when the port cannot be had. A port another program
// listens on, on any address, cannot be had; one left in TIME_WAIT by an
// earlier run can.
std::optional<Socket> ListenOnLoopback(int port);

// LocalPort(): the port a socket is bound to, or 0.
int LocalPort(const Socket& socket);

// AcceptConnection()
//
// The next connection waiting on `listener`, made not to block; nothing
// when none waits (or it failed before it was taken).
std::optional<Socket> AcceptConnection(const Socket& listener);

// SocketResult: bytes moved, or why none were.
struct SocketResult {
  enum class Kind {
    kMoved,       // `bytes` bytes were received or sent
    kWouldBlock,  // nothing now: wait for the socket to be ready
    kClosed,      // the peer ended the connection (received 0 bytes)
    kFailed,      // reset, or another error
  };
  Kind kind = Kind::kFailed;
  std::size_t bytes = 0;
};

// ReceiveSome() and SendSome(): as many bytes as the socket takes now, up
// to `size`, without blocking. Sending to a peer that has gone never
// raises a signal.
SocketResult ReceiveSome(const Socket& socket, char* buffer, std::size_t size);
SocketResult SendSome(const Socket& socket, const char* bytes,
                      std::size_t size);

// ShutdownSending(): the peer reads the end of the stream after what was
// sent; receiving goes on.
void ShutdownSending(const Socket& socket);

// PollEntry
//
// A socket to wait for: whether to wake when it can be read (or has ended
// or failed) and when it can be written; WaitForSockets() fills in
// `readable` and `writable`.
struct PollEntry {
  NativeSocket socket = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
};

// WaitForSockets()
//
// Waits until one of `entries` is ready as it asks, or `timeoutMs`
// milliseconds have passed, or a signal came; then says which are ready.
void WaitForSockets(std::span<PollEntry> entries, int timeoutMs);

// ConnectToLoopback()
//
// A blocking connection to 127.0.0.1:`port`, for tests; nothing when it is
// refused.
std::optional<Socket> ConnectToLoopback(int port);

// SetReceiveTimeout(): blocking receives on `socket` give up after
// `milliseconds` (kFailed), for tests.
void SetReceiveTimeout(const Socket& socket, int milliseconds);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_SOCKET_H_
