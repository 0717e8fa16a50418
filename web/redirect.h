#ifndef ORLECTA_WEB_REDIRECT_H_
#define ORLECTA_WEB_REDIRECT_H_

// The redirect policy of an exchange, one for both platforms. For each reply
// it decides what happens next: whether a redirect is followed, where to,
// with which verb and body, which of the caller's header lines go along, and
// how many hops a chain may take. The exchange (web/exchange.h) makes one
// hop at a time over the platform's transport, tells a RedirectChain what
// each reply said and does what it answers.

#include <optional>
#include <string_view>

#include "text/text.h"
#include "web/location.h"

namespace orlecta {

// A chain of redirects longer than this ends with its last redirect reply,
// whose body is then withheld. WinINet documents no limit of its own; 30 is
// the one newer curl releases set by default.
inline constexpr int kMaxRedirects = 30;

// Hop
//
// One request of a chain: where it goes, its verb, whether the caller's body
// goes along (a verb turned into GET leaves it behind), and the header lines
// it carries (the caller's, CRLF between lines, less those the policy keeps
// back).
struct Hop {
  RequestTarget target;
  Text verb;
  bool sendsBody = true;
  Text headers;
};

// ReplyHead
//
// What the policy reads of one reply: its status code and the value of its
// first Location line, if it has one. `locationWhole` is false when the
// transport could not read the Location in full (one client cuts long
// header lines without saying so: Transport::LongestWholeHeaderLine()).
struct ReplyHead {
  int status = 0;
  std::optional<Text> location;
  bool locationWhole = true;
};

// RedirectAction
//
// What the exchange does with a reply whose header block has arrived.
enum class RedirectAction {
  kDeliver,   // the reply is the exchange's answer, body and all
  kFollow,    // read its body and drop it, then make hop()
  kWithhold,  // the reply is the answer without its body: leave it unread
  kRefuse,    // no answer (WebFailure::kRedirect): leave its body unread
};

// RedirectChain
//
// The redirect policy applied to one exchange, from its first request to its
// answer. Used from one thread at a time.
//
// Example:
//   RedirectChain chain(first, "POST", headers, /*follow=*/true);
//   for (;;) {
//     Send(chain.hop());  // the transport's one hop
//     const RedirectAction action = chain.Next(HeadOfReply());
//     if (action != RedirectAction::kFollow) break;  // deliver, or not
//     DropBody();
//   }
class RedirectChain {
 public:
  // The chain of an exchange whose first request goes to `first` with `verb`
  // and the caller's header lines `headers`. With `follow` false (the caller
  // asked for redirects to be left alone) every reply is delivered.
  RedirectChain(RequestTarget first, std::string_view verb,
                std::string_view headers, bool follow);

  // The request to make now: the first, then after each kFollow the next.
  const Hop& hop() const { return hop_; }

  // Decides what follows the reply `reply` to hop(). Only a 301, 302, 303,
  // 307 or 308 with a Location that is not empty is a redirect; any other
  // reply is delivered. A redirect is
  //   refused when its Location holds a control character, is longer than
  //     kMaxLocationLength or could not be read whole;
  //   withheld when its Location names no place that can be followed
  //     (ResolveLocation()), when kMaxRedirects have been followed, or when
  //     it leads from HTTPS to anything but HTTPS;
  //   followed otherwise: hop() becomes the next request. A 303 turns every
  //     verb but HEAD into GET, a 301 or 302 turns POST into GET, 307 and
  //     308 keep the verb; once the verb has changed the body stays behind,
  //     and with it the Content-Type line. Cookie and Authorization lines
  //     stay behind once the chain has left the first server (another host
  //     or port), even if it comes back.
  RedirectAction Next(const ReplyHead& reply);

 private:
  const RequestTarget origin_;
  const Text callerHeaders_;
  const bool follow_;
  Hop hop_;
  int followed_ = 0;
  bool leftOrigin_ = false;
};

// RedirectHeaders()
//
// The caller's header lines (separated by CRLF) for the next hop of a
// redirect: without its Cookie and Authorization lines when the chain has
// left the first server, and without Content-Type when the hop sends no
// body.
//
// Example:
//   EXPECT_EQ(RedirectHeaders("Cookie: a=1\r\nAccept: */*", true, true),
//             "Accept: */*");
Text RedirectHeaders(std::string_view headers, bool leftOrigin,
                     bool sendsBody);

}  // namespace orlecta

#endif  // ORLECTA_WEB_REDIRECT_H_
