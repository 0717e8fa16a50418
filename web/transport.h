#ifndef ORLECTA_WEB_TRANSPORT_H_
#define ORLECTA_WEB_TRANSPORT_H_

// The platform's HTTP client, cut to one hop: a connection to a server
// (opened, or the one the hop before used), one request sent on it and its
// reply received, within the limits it is given, and a word on how it
// ended. Windows has WinINet behind it (transport_windows.cpp), Linux
// libcurl (transport_posix.cpp); each only moves bytes. What an exchange
// is made of (its hops and the redirect policy, every byte budget, the
// deadline, and which failure an outcome is) is decided once, above it, for
// both: web/exchange.h.
//
// Neither client follows a redirect, keeps a reply in a cache or takes a
// proxy the settings do not name.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "web/location.h"

namespace orlecta {
namespace transport {

// Time limits of the steps of a hop, the platform client's documented
// defaults: 60 s to connect, 30 s for each send and each receive (libcurl:
// 30 s in which no byte moves).
inline constexpr uint32_t kConnectTimeoutMs = 60000;
inline constexpr uint32_t kSendTimeoutMs = 30000;
inline constexpr uint32_t kReceiveTimeoutMs = 30000;

// Settings
//
// What holds for every hop of one exchange: the user agent, the proxy, and
// whether the platform's own cookie store takes part.
struct Settings {
  enum class Proxy {
    kDirect,  // no proxy
    kNamed,   // `proxyList`, for the schemes it names
    kSystem,  // the system's settings: Windows' Internet Options (which
              // Wine also reads from http_proxy and no_proxy), elsewhere
              // the variables curl reads (web/proxy_environment.h)
  };
  std::string agent;
  Proxy proxy = Proxy::kDirect;
  // With kNamed: "host:port" for every scheme, or entries such as
  // "http=host:port" for one (web/proxy_list.h).
  std::string proxyList;
  // The user name and password for the proxy `proxyList` names, sent to
  // the proxy alone when it asks (Basic).
  std::optional<std::pair<std::string, std::string>> proxyCredentials;
  // False: the platform's cookie store neither sends nor keeps a cookie.
  bool platformCookies = true;
};

// HopRequest
//
// One request: where it goes (its server and the path on the request line),
// its verb, its header lines (CRLF between lines, none after the last; the
// client adds Host, and User-Agent from the settings), and its body. An
// empty body is sent as none; GET and HEAD never send one.
struct HopRequest {
  const RequestTarget& target;
  std::string_view verb;
  std::string_view headers;
  std::string_view body;
};

// HopLimits
//
// When a hop must end whatever it is doing, without a reply: at `deadline`
// (Outcome::kLate), or as soon as it can once `stop` is requested
// (Outcome::kStopped).
struct HopLimits {
  std::chrono::steady_clock::time_point deadline;
  std::stop_token stop;
};

// Outcome
//
// How Connect() or a hop ended.
enum class Outcome {
  kOk,                // connected; or a whole header block came (the body
                      // as far as it was wanted, went, or a read failed)
  kNoConnection,      // no server reached, or the connection ended before a
                      // whole header block; or the platform refused the
                      // request
  kTls,               // the TLS handshake failed or the certificate was
                      // refused
  kTimeout,           // a step's time limit ran out before a whole header
                      // block came
  kProxyUnreachable,  // the proxy could not be reached, or names no proxy
  kProxyRefused,      // the proxy refused the tunnel (HopResult::status)
  kStopped,           // the stop was requested
  kLate,              // the deadline passed
  kSinkEnded,         // the sink wanted no more before the header block was
                      // whole
};

// HopResult
//
// How a hop ended, and for Outcome::kProxyRefused the status of the proxy's
// reply to CONNECT.
struct HopResult {
  Outcome outcome = Outcome::kOk;
  int proxyStatus = 0;
};

// ReplySink
//
// Where a hop delivers its reply as it comes, and where the caller says how
// much more it wants. A transport calls it on the thread that called
// Exchange(), never after Exchange() has returned.
class ReplySink {
 public:
  virtual ~ReplySink() = default;

  // Text of the reply's header block, in order: the status line first,
  // then each header line as "Name: value", each ended by CRLF, then the
  // empty line. Interim replies (1xx) and trailers are not given. False:
  // nothing more is wanted; the hop ends without a reply.
  virtual bool HeaderText(std::string_view text) = 0;

  // The header block is whole. Gives the most body bytes wanted; 0 leaves
  // the body unread and ends the hop.
  virtual std::size_t HeaderEnd() = 0;

  // The next bytes of the body. Gives how many more are wanted; 0 ends the
  // hop and leaves the rest unread.
  virtual std::size_t Body(std::string_view bytes) = 0;

  // `count` bytes the transport received beside the reply and dropped (the
  // body of a proxy's refusal it answered by sending the request again).
  // False: nothing more may be received; the hop ends without a reply.
  virtual bool Dropped(std::size_t count) = 0;
};

// Transport
//
// The platform's client for the hops of one exchange, in the settings it
// was opened with. Used from one thread at a time.
//
// Example:
//   std::unique_ptr<Transport> transport = OpenTransport(settings);
//   if (transport && transport->Connect(target) == Outcome::kOk) {
//     HopResult result = transport->Exchange(
//         {target, "GET", "Accept: */*", ""}, sink, {deadline, stop});
//   }
class Transport {
 public:
  virtual ~Transport() = default;

  // Readies the connection to the server of `server` (host and port;
  // through the proxy the settings choose for it): the one the hop before
  // used when it is the same server, else a new one, or one the platform
  // kept from an earlier exchange. The next Exchange() goes there.
  virtual Outcome Connect(const RequestTarget& server) = 0;

  // Sends `request` to the server of the last Connect() and hands its reply
  // to `sink`, until the reply's body ends, the sink wants no more, or a
  // limit of `limits` is reached. A body left unread is not read later
  // either: its connection is closed.
  virtual HopResult Exchange(const HopRequest& request, ReplySink& sink,
                             const HopLimits& limits) = 0;

  // Header lines this long or longer may reach HeaderText() cut short,
  // without a word (WinINet under Wine cuts them at 4,095 characters).
  virtual std::size_t LongestWholeHeaderLine() const = 0;
};

// OpenTransport()
//
// The platform's client in `settings`; null when the platform cannot make
// one.
std::unique_ptr<Transport> OpenTransport(const Settings& settings);

// AllowConnectionsPerServer()
//
// Lets up to `count` exchanges with one server run at once, each on a
// connection of its own (WinINet enforces a limit per server on Windows;
// libcurl keeps none).
void AllowConnectionsPerServer(int count);

}  // namespace transport
}  // namespace orlecta

#endif  // ORLECTA_WEB_TRANSPORT_H_
