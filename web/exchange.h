#ifndef ORLECTA_WEB_EXCHANGE_H_
#define ORLECTA_WEB_EXCHANGE_H_

// One HTTP exchange made of hops, the same on every platform: the first
// request, then each redirect the policy follows (web/redirect.h), each hop
// made by the platform's transport (web/transport.h). Here and only here
// are decided what an exchange may receive, how long it may take, and why
// it brought no reply (a WebFailure), whatever the transport below.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "text/text.h"
#include "web/failure.h"
#include "web/location.h"
#include "web/transport.h"

namespace orlecta {

// The whole exchange, every hop included, ends within this time: past it the
// exchange fails as if no reply had come (WebFailure::kTimeout).
inline constexpr std::chrono::milliseconds kExchangeDeadline{90000};

// The longest header block of one reply, status line and empty line
// included (in the form ReplySink::HeaderText() gives it); a longer one
// ends the exchange without a reply (WebFailure::kTooLarge). libcurl itself
// refuses more than 300 KiB of header lines in one transfer; browsers take
// 256 KiB.
inline constexpr std::size_t kMaxHeaderBlock = std::size_t{256} * 1024;

// Beside the reply body it keeps, an exchange receives at most this much:
// its header blocks, the bodies of the redirects it follows, and what a
// transport dropped on its own. Past that it ends without a reply
// (WebFailure::kTooLarge), so that a redirect whose body never ends costs
// this much, not a hang.
inline constexpr std::size_t kReplyHeadroom = std::size_t{8} * 1024 * 1024;

// ExchangeRequest
//
// What one exchange asks: the first request (where it goes, its verb, the
// caller's header lines and its body), whether redirects are followed, the
// most body bytes kept (absent: the whole body), and the caller's stop.
// `now` is the clock the deadline is read from; tests give their own.
struct ExchangeRequest {
  RequestTarget first = {};
  std::string_view verb = {};
  std::string_view headers = {};
  std::string_view body = {};
  bool followRedirects = true;
  std::optional<std::size_t> maxBodySize = {};
  std::stop_token stop = {};
  std::function<std::chrono::steady_clock::time_point()> now = {};
};

// ExchangeReply
//
// What an exchange brought: with no failure, the header text of the reply
// that answers it (status line first, CRLF line ends, then the empty line)
// and its body as far as it was kept; else why no reply came, and nothing
// else.
struct ExchangeReply {
  WebFailure failure = WebFailure::kNone;
  Text headers;
  Text body;
};

// RunExchange()
//
// Makes the hops of `request` over `transport`, from the first to the reply
// that answers the exchange: a reply that is no redirect, or a redirect not
// followed (one the caller asked not to follow keeps its body, one the
// policy withholds stands without it); a redirect the policy refuses ends
// the exchange without a reply (WebFailure::kRedirect). A redirect's body is
// read and dropped before the next hop. Within kExchangeDeadline from the
// start, the caller's stop, kMaxHeaderBlock for each header block and
// kReplyHeadroom in all beside the body kept; the first limit reached ends
// the exchange without a reply.
//
// Example:
//   ExchangeReply reply = RunExchange(
//       *transport, {.first = {true, "www.mi.com", 443, "/hk/registration"},
//                    .verb = "POST", .headers = headers, .body = "imei=1",
//                    .maxBodySize = 128 << 20});
//   if (reply.failure == WebFailure::kNone) Use(reply.headers, reply.body);
ExchangeReply RunExchange(transport::Transport& transport,
                          const ExchangeRequest& request);

// FailureOfOutcome()
//
// The failure that a transport's outcome `outcome` means for an exchange
// that got no reply; `proxyStatus` is the status of a proxy's refusal of
// the tunnel. A proxy that asks for credentials (407, or 401 from some) is
// kProxyAuth; one that says it cannot reach the server (5xx) is kConnect,
// as if the server were down.
//
// Example:
//   EXPECT_EQ(FailureOfOutcome(transport::Outcome::kProxyRefused, 407),
//             WebFailure::kProxyAuth);
WebFailure FailureOfOutcome(transport::Outcome outcome, int proxyStatus = 0);

}  // namespace orlecta

#endif  // ORLECTA_WEB_EXCHANGE_H_
