#include "web/exchange.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "web/headers.h"
#include "web/redirect.h"
#include "web/reply_body.h"

namespace orlecta {
namespace {

using transport::Outcome;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The value of the first Content-Length line of `headers`, when it is
// digits only.
std::optional<std::size_t> ContentLength(std::string_view headers) {
  const std::optional<std::string_view> value =
      FindHeader(AfterStatusLine(headers), "Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::size_t length = 0;
  const auto [end, error] =
      std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) {
    return std::nullopt;
  }
  return length;
}

// What the redirect policy reads of the reply whose header text is
// `headers`. A Location line as long as `longestWholeLine` may have been
// cut by the transport, and is not read as whole.
ReplyHead HeadOf(std::string_view headers, std::size_t longestWholeLine) {
  ReplyHead head;
  head.status = ReplyStatus(headers);
  for (const std::string_view line : HeaderLines(AfterStatusLine(headers))) {
    if (IsHeader(line, "Location")) {
      head.location = Text(TrimHeaderSpace(line.substr(line.find(':') + 1)));
      head.locationWhole = line.size() < longestWholeLine;
      break;
    }
  }
  return head;
}

// The exchange's side of one hop: keeps the reply's header block and the
// body wanted, asks the redirect policy what follows the reply once its
// header block is whole, and holds the hop to the exchange's budgets:
// kMaxHeaderBlock for the block, the caller's limit for the body, and
// kReplyHeadroom for everything else the exchange receives (`beside`
// counts it over all the hops).
class HopSink : public transport::ReplySink {
 public:
  HopSink(RedirectChain& chain, std::size_t& beside,
          std::optional<std::size_t> maxBodySize, std::size_t longestWholeLine)
      : chain_(chain),
        beside_(beside),
        bodyLimit_(maxBodySize.value_or(kUnlimited)),
        longestWholeLine_(longestWholeLine) {}

  bool HeaderText(std::string_view text) override {
    if (headers_.size() + text.size() > kMaxHeaderBlock) {
      tooLarge_ = true;
      return false;
    }
    if (!Beside(text.size())) return false;
    headers_ += text;
    return true;
  }

  std::size_t HeaderEnd() override {
    whole_ = true;
    action_ = chain_.Next(HeadOf(headers_, longestWholeLine_));
    switch (action_) {
      case RedirectAction::kDeliver:
        // A body of known length gets its room at once, as much of it as
        // the limit keeps: it then grows without being copied.
        if (const std::optional<std::size_t> length = ContentLength(headers_)) {
          body_.Expect(std::min(*length, bodyLimit_ == kUnlimited
                                             ? ReplyBody::kLargestBlock
                                             : bodyLimit_));
        }
        return bodyLimit_;
      case RedirectAction::kFollow:
        return RedirectBodyWanted();
      case RedirectAction::kWithhold:
      case RedirectAction::kRefuse:
        break;
    }
    return 0;
  }

  std::size_t Body(std::string_view bytes) override {
    switch (action_) {
      case RedirectAction::kDeliver:
        body_.Append(bytes.substr(0, bodyLimit_ - body_.size()));
        return bodyLimit_ - body_.size();
      case RedirectAction::kFollow:
        // A redirect's body is read to free the connection for the next
        // hop, and dropped.
        return Beside(bytes.size()) ? RedirectBodyWanted() : 0;
      case RedirectAction::kWithhold:
      case RedirectAction::kRefuse:
        break;
    }
    return 0;
  }

  bool Dropped(std::size_t count) override { return Beside(count); }

  // Whether the hop received more than the exchange may.
  bool tooLarge() const { return tooLarge_; }
  // Whether the reply's header block came whole.
  bool whole() const { return whole_; }
  // What the policy said of the reply, once its header block was whole.
  RedirectAction action() const { return action_; }

  Text TakeHeaders() { return std::move(headers_); }
  Text TakeBody() { return body_.Take(); }

 private:
  // Counts `count` more bytes received beside the body kept; false once
  // they pass the headroom.
  bool Beside(std::size_t count) {
    beside_ += count;
    if (beside_ > kReplyHeadroom) tooLarge_ = true;
    return !tooLarge_;
  }

  // As much of a redirect's body as the headroom has room for, and a byte
  // more: a body that brings that byte is too long.
  std::size_t RedirectBodyWanted() const {
    return kReplyHeadroom - beside_ + 1;
  }

  RedirectChain& chain_;
  std::size_t& beside_;
  const std::size_t bodyLimit_;
  const std::size_t longestWholeLine_;
  Text headers_;
  ReplyBody body_;
  bool whole_ = false;
  bool tooLarge_ = false;
  RedirectAction action_ = RedirectAction::kDeliver;
};

ExchangeReply Failed(WebFailure failure) {
  ExchangeReply reply;
  reply.failure = failure;
  return reply;
}

}  // namespace

WebFailure FailureOfOutcome(Outcome outcome, int proxyStatus) {
  switch (outcome) {
    case Outcome::kOk:
      return WebFailure::kNone;
    case Outcome::kNoConnection:
      return WebFailure::kConnect;
    case Outcome::kTls:
      return WebFailure::kTls;
    case Outcome::kTimeout:
    case Outcome::kLate:
      return WebFailure::kTimeout;
    case Outcome::kProxyUnreachable:
      return WebFailure::kProxy;
    case Outcome::kProxyRefused:
      if (proxyStatus == 407 || proxyStatus == 401) {
        return WebFailure::kProxyAuth;
      }
      // The proxy could not reach the server: as if the server were down.
      return proxyStatus >= 500 ? WebFailure::kConnect : WebFailure::kProxy;
    case Outcome::kStopped:
      return WebFailure::kCancelled;
    case Outcome::kSinkEnded:
      return WebFailure::kTooLarge;
  }
  return WebFailure::kConnect;
}

ExchangeReply RunExchange(transport::Transport& transport,
                          const ExchangeRequest& request) {
  const auto now = [&request] {
    return request.now ? request.now() : std::chrono::steady_clock::now();
  };
  const transport::HopLimits limits{now() + kExchangeDeadline, request.stop};
  RedirectChain chain(request.first, request.verb, request.headers,
                      request.followRedirects);
  std::size_t beside = 0;
  // One hop for each request of the chain, until a reply that is not
  // followed, a failure, or the end of the exchange's time or allowance.
  for (;;) {
    const Hop& hop = chain.hop();
    if (request.stop.stop_requested()) return Failed(WebFailure::kCancelled);
    if (now() >= limits.deadline) return Failed(WebFailure::kTimeout);
    // No server name, no connection.
    if (hop.target.host.empty()) return Failed(WebFailure::kConnect);
    const Outcome connected = transport.Connect(hop.target);
    if (connected != Outcome::kOk) return Failed(FailureOfOutcome(connected));

    HopSink sink(chain, beside, request.maxBodySize,
                 transport.LongestWholeHeaderLine());
    const transport::HopResult result =
        transport.Exchange({hop.target, hop.verb, hop.headers,
                            hop.sendsBody ? request.body : std::string_view()},
                           sink, limits);
    // What the exchange itself ended comes first: it is why the hop ended.
    if (sink.tooLarge()) return Failed(WebFailure::kTooLarge);
    if (result.outcome != Outcome::kOk) {
      return Failed(FailureOfOutcome(result.outcome, result.proxyStatus));
    }
    if (!sink.whole()) return Failed(WebFailure::kConnect);

    switch (sink.action()) {
      case RedirectAction::kDeliver:
        return {WebFailure::kNone, sink.TakeHeaders(), sink.TakeBody()};
      case RedirectAction::kWithhold:
        return {WebFailure::kNone, sink.TakeHeaders(), Text()};
      case RedirectAction::kRefuse:
        return Failed(WebFailure::kRedirect);
      case RedirectAction::kFollow:
        break;  // its body was read (to its end, or until a read failed)
    }
  }
}

}  // namespace orlecta
