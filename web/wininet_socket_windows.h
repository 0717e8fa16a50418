#ifndef ORLECTA_WEB_WININET_SOCKET_WINDOWS_H_
#define ORLECTA_WEB_WININET_SOCKET_WINDOWS_H_

// The socket under a WinINet request, for the one thing WinINet has no call
// for: ending a connection whose reply body is left unread.
//
// Closing a request whose body was not read to its end makes WinINet under
// Wine read the rest first, to keep the connection for the next request:
// it reads as long as bytes are waiting, so against a server that keeps the
// socket fed (a redirect whose body never ends, or that states a length of
// 100 GB) the close does not return, and the download goes on. (A body
// without a stated length, ended by the server's close, is not read: the
// connection just closes.) Shutting the socket down first makes that read
// find the end at once: the close returns, and the server sees the
// connection end.
//
// Wine answers INTERNET_OPTION_DIAGNOSTIC_SOCKET_INFO with no socket, so the
// socket is found by a mark: WinINet sets a request's send and receive
// limits on the socket it sends the request on (SO_SNDTIMEO, SO_RCVTIMEO),
// and the limits of a SocketMark are a pair that no other recent exchange
// has.

#include <windows.h>
#include <wininet.h>

#include <cstdint>

namespace orlecta {
namespace transport {

// SocketMark
//
// The send and receive limits for the requests of one exchange: the
// documented 30 s each (kSendTimeoutMs, kReceiveTimeoutMs), plus 1 to 999 ms,
// as a pair no other of the last 998,001 exchanges of the process had.
//
// Example:
//   const SocketMark mark;
//   SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, mark.sendTimeoutMs());
//   SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT,
//              mark.receiveTimeoutMs());
class SocketMark {
 public:
  SocketMark();

  DWORD sendTimeoutMs() const { return sendTimeoutMs_; }
  DWORD receiveTimeoutMs() const { return receiveTimeoutMs_; }

 private:
  DWORD sendTimeoutMs_;
  DWORD receiveTimeoutMs_;
};

// CutConnection()
//
// Shuts down (both ways) the socket that `request`, sent with the limits of
// `mark`, received its reply on: the one WinINet names, else every socket
// of the process that carries `mark`. Call it from the thread that works on
// the request, between WinINet calls. False when no socket was found: then
// closing the request may read for as long as the server sends.
//
// Example:
//   if (bodyTooLong) CutConnection(request, mark);
//   InternetCloseHandle(request);  // reads nothing more
bool CutConnection(HINTERNET request, const SocketMark& mark);

}  // namespace transport
}  // namespace orlecta

#endif  // ORLECTA_WEB_WININET_SOCKET_WINDOWS_H_
