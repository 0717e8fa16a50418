#include "web/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/headers.h"
#include "web/redirect.h"
#include "web/transport.h"

namespace orlecta {
namespace {

using transport::HopLimits;
using transport::HopRequest;
using transport::HopResult;
using transport::Outcome;
using transport::ReplySink;
using Clock = std::chrono::steady_clock;

const RequestTarget kFirst{true, "www.mi.com", 443, "/hk/registration"};

// A reply's header text: the status line, `lines` (each ended by CRLF),
// and the empty line.
std::string Head(int status, std::string_view lines = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + std::string(lines) +
         "\r\n";
}

// A 200 reply's header text of exactly `size` bytes, in filler lines.
std::string HeadOfSize(std::size_t size) {
  const std::string start = "HTTP/1.1 200 OK\r\n";
  std::string head = start;
  std::size_t left = size - start.size() - 2;
  while (left > 0) {
    const std::size_t line = left >= 2000 ? 1000 : left;
    head += "X-F: " + std::string(line - 7, 'f') + "\r\n";
    left -= line;
  }
  return head + "\r\n";
}

// One hop as the scripted transport plays it.
struct ScriptedHop {
  // What Connect() gives for the hop's server.
  Outcome connect = Outcome::kOk;
  // Bytes the transport drops before the reply (a proxy's refusal).
  std::size_t dropped = 0;
  // The reply's header text, given line by line; empty: no header block
  // comes, and the hop ends with `end`.
  std::string head = {};
  // The body, given chunk by chunk while the sink wants more.
  std::vector<std::string> body = {};
  // How the hop ends once its script has run.
  Outcome end = Outcome::kOk;
  int proxyStatus = 0;
  // How long the hop takes on the exchange's clock.
  std::chrono::seconds takes{0};
};

// What the scripted transport saw of one hop.
struct SeenHop {
  RequestTarget target;
  std::string verb;
  std::string headers;
  std::string body;
  // The sink left body bytes unread.
  bool leftUnread = false;
};

// A transport that plays a script, one ScriptedHop for each hop, and
// records what it was asked.
class ScriptedTransport : public transport::Transport {
 public:
  ScriptedTransport(std::vector<ScriptedHop> script, Clock::time_point& now,
                    std::size_t longestWholeLine)
      : script_(std::move(script)), now_(now),
        longestWholeLine_(longestWholeLine) {}

  Outcome Connect(const RequestTarget& server) override {
    connected.push_back(server);
    return Next().connect;
  }

  HopResult Exchange(const HopRequest& request, ReplySink& sink,
                     const HopLimits& limits) override {
    const ScriptedHop& hop = Next();
    ++next_;
    seen.push_back({request.target, std::string(request.verb),
                    std::string(request.headers), std::string(request.body)});
    deadlines.push_back(limits.deadline);
    now_ += hop.takes;
    if (hop.dropped != 0 && !sink.Dropped(hop.dropped)) {
      return {Outcome::kSinkEnded};
    }
    if (hop.head.empty()) return {hop.end, hop.proxyStatus};
    for (const std::string_view line : HeaderLines(hop.head)) {
      if (!sink.HeaderText(std::string(line) + "\r\n")) {
        return {Outcome::kSinkEnded};
      }
    }
    if (!sink.HeaderText("\r\n")) return {Outcome::kSinkEnded};
    std::size_t wanted = sink.HeaderEnd();
    for (const std::string& chunk : hop.body) {
      if (wanted == 0) {
        seen.back().leftUnread = true;
        break;
      }
      wanted = sink.Body(chunk);
    }
    return {hop.end};
  }

  std::size_t LongestWholeHeaderLine() const override {
    return longestWholeLine_;
  }

  std::vector<RequestTarget> connected;
  std::vector<SeenHop> seen;
  std::vector<Clock::time_point> deadlines;

 private:
  const ScriptedHop& Next() const {
    static const ScriptedHop kNone{.connect = Outcome::kNoConnection};
    return next_ < script_.size() ? script_[next_] : kNone;
  }

  const std::vector<ScriptedHop> script_;
  std::size_t next_ = 0;
  Clock::time_point& now_;
  const std::size_t longestWholeLine_;
};

// One exchange against a script, and what it must give.
struct Case {
  std::string name;
  std::vector<ScriptedHop> script = {};
  std::optional<std::size_t> maxBodySize = {};
  bool follow = true;
  // The exchange's answer: its failure, and with none the status of the
  // reply and its body.
  WebFailure failure = WebFailure::kNone;
  int status = 0;
  std::string body = {};
  // How many hops were made, and whether the last left its body unread.
  std::size_t hops = 1;
  bool leftUnread = false;
  std::size_t longestWholeLine = std::numeric_limits<std::size_t>::max();
};

ScriptedHop Fails(Outcome outcome, int proxyStatus = 0) {
  return {.end = outcome, .proxyStatus = proxyStatus};
}

ScriptedHop Replies(int status, std::vector<std::string> body = {"page"},
                    std::string_view lines = "") {
  return {.head = Head(status, lines), .body = std::move(body)};
}

ScriptedHop Redirects(std::string_view location,
                      std::vector<std::string> body = {"moved"}) {
  return {.head = Head(302, "Location: " + std::string(location) + "\r\n"),
          .body = std::move(body)};
}

std::vector<Case> Cases() {
  const std::string headOf200 = Head(200);
  const std::string headOf302 = Head(302, "Location: /next\r\n");
  // The room for a redirect body when the exchange's other bytes are a
  // 302's and a 200's header blocks.
  const std::size_t roomBeside =
      kReplyHeadroom - headOf302.size() - headOf200.size();
  std::vector<Case> cases = {
      // How each outcome of a transport ends an exchange that got no reply.
      {.name = "no connection", .script = {Fails(Outcome::kNoConnection)},
       .failure = WebFailure::kConnect},
      {.name = "TLS refused", .script = {Fails(Outcome::kTls)},
       .failure = WebFailure::kTls},
      {.name = "a step's time limit", .script = {Fails(Outcome::kTimeout)},
       .failure = WebFailure::kTimeout},
      {.name = "proxy unreachable",
       .script = {Fails(Outcome::kProxyUnreachable)},
       .failure = WebFailure::kProxy},
      {.name = "proxy wants credentials",
       .script = {Fails(Outcome::kProxyRefused, 407)},
       .failure = WebFailure::kProxyAuth},
      {.name = "proxy refuses the password given",
       .script = {Fails(Outcome::kProxyRefused, 401)},
       .failure = WebFailure::kProxyAuth},
      {.name = "proxy cannot reach the server",
       .script = {Fails(Outcome::kProxyRefused, 502)},
       .failure = WebFailure::kConnect},
      {.name = "proxy forbids the tunnel",
       .script = {Fails(Outcome::kProxyRefused, 403)},
       .failure = WebFailure::kProxy},
      {.name = "stopped", .script = {Fails(Outcome::kStopped)},
       .failure = WebFailure::kCancelled},
      {.name = "late", .script = {Fails(Outcome::kLate)},
       .failure = WebFailure::kTimeout},
      {.name = "transport took no more", .script = {Fails(Outcome::kSinkEnded)},
       .failure = WebFailure::kTooLarge},
      {.name = "no proxy for the server",
       .script = {{.connect = Outcome::kProxyUnreachable}},
       .failure = WebFailure::kProxy, .hops = 0},
      // After the header block the deadline or a stop still leave no reply
      // (a failed read is no failure there: the transport keeps what came).
      {.name = "late in the body",
       .script = {{.head = headOf200, .body = {"pa"}, .end = Outcome::kLate}},
       .failure = WebFailure::kTimeout},
      {.name = "stopped in the body",
       .script = {{.head = headOf200, .body = {"pa"},
                   .end = Outcome::kStopped}},
       .failure = WebFailure::kCancelled},
      // The body limit, and the header block's.
      {.name = "body cut at the limit",
       .script = {Replies(200, {"12345678", "12345678", "123456789"})},
       .maxBodySize = 10, .status = 200, .body = "1234567812",
       .leftUnread = true},
      {.name = "body shorter than the limit",
       .script = {Replies(200, {"12345678", "9"})},
       .maxBodySize = 10, .status = 200, .body = "123456789"},
      {.name = "body without a limit",
       .script = {Replies(200, {"12345678", "12345678", "123456789"})},
       .status = 200, .body = "1234567812345678123456789"},
      {.name = "no body wanted",
       .script = {Replies(200, {"page"})},
       .maxBodySize = 0, .status = 200, .body = "", .leftUnread = true},
      {.name = "header block at its limit",
       .script = {{.head = HeadOfSize(kMaxHeaderBlock), .body = {"page"}}},
       .status = 200, .body = "page"},
      {.name = "header block a byte over its limit",
       .script = {{.head = HeadOfSize(kMaxHeaderBlock + 1), .body = {"page"}}},
       .failure = WebFailure::kTooLarge},
      // The headroom: redirect bodies, header blocks and dropped bytes, over
      // every hop.
      {.name = "redirect body fills the headroom",
       .script = {Redirects("/next", {std::string(roomBeside, 'r')}),
                  Replies(200, {"page"})},
       .maxBodySize = 100, .status = 200, .body = "page", .hops = 2},
      {.name = "redirect body a byte past the headroom",
       .script = {Redirects("/next", {std::string(roomBeside - 5, 'r'),
                                      std::string(6, 'r')}),
                  Replies(200, {"page"})},
       .failure = WebFailure::kTooLarge, .hops = 2},
      {.name = "two redirect bodies share the headroom",
       .script = {Redirects("/next", {std::string(kReplyHeadroom / 2, 'r')}),
                  Redirects("/next", {std::string(kReplyHeadroom / 2, 'r')}),
                  Replies(200, {"page"})},
       .failure = WebFailure::kTooLarge, .hops = 2},
      {.name = "dropped bytes past the headroom",
       .script = {{.dropped = kReplyHeadroom + 1, .head = headOf200}},
       .failure = WebFailure::kTooLarge},
      {.name = "dropped bytes within the headroom",
       .script = {{.dropped = kReplyHeadroom - headOf200.size(),
                   .head = headOf200, .body = {"page"}}},
       .status = 200, .body = "page"},
      // Hops.
      {.name = "redirect followed",
       .script = {Redirects("/next"), Replies(200, {"new"})},
       .status = 200, .body = "new", .hops = 2},
      {.name = "redirect not followed when the caller says so",
       .script = {Redirects("/next", {"moved"})},
       .follow = false, .status = 302, .body = "moved"},
      {.name = "redirect to plain HTTP withheld",
       .script = {Redirects("http://www.mi.com/", {"moved"})},
       .status = 302, .body = "", .leftUnread = true},
      {.name = "redirect with a control character refused",
       .script = {Redirects("/a\tb", {"moved"})},
       .failure = WebFailure::kRedirect, .leftUnread = true},
      // A transport that cuts lines of 4,095 characters: "Location: " and
      // 4,085 bytes may have been cut, 4,084 bytes not.
      {.name = "Location the transport may have cut refused",
       .script = {Redirects(std::string("/").append(4084, 'a'), {"moved"})},
       .failure = WebFailure::kRedirect, .leftUnread = true,
       .longestWholeLine = 4095},
      {.name = "Location the transport read whole followed",
       .script = {Redirects(std::string("/").append(4083, 'a'), {"moved"}),
                  Replies(200, {"new"})},
       .status = 200, .body = "new", .hops = 2, .longestWholeLine = 4095},
      {.name = "next hop cannot connect",
       .script = {Redirects("https://other.test/x"),
                  {.connect = Outcome::kNoConnection}},
       .failure = WebFailure::kConnect},
      {.name = "next hop fails",
       .script = {Redirects("/next"), Fails(Outcome::kTls)},
       .failure = WebFailure::kTls, .hops = 2},
      {.name = "the deadline passes in a redirect",
       .script = {{.head = headOf302,
                   .takes = std::chrono::duration_cast<std::chrono::seconds>(
                       kExchangeDeadline)},
                  Replies(200)},
       .failure = WebFailure::kTimeout},
  };
  // A chain of redirects ends with the last one followed's reply, withheld.
  Case loop{.name = "redirect loop", .status = 302, .body = "",
            .hops = kMaxRedirects + 1, .leftUnread = true};
  loop.script.assign(kMaxRedirects + 1, Redirects("/next"));
  cases.push_back(loop);
  return cases;
}

TEST(RunExchangeTest, TableOfOutcomesBudgetsAndHops) {
  for (const Case& test : Cases()) {
    SCOPED_TRACE(test.name);
    Clock::time_point now{};
    ScriptedTransport transport(test.script, now, test.longestWholeLine);
    const ExchangeReply reply = RunExchange(
        transport, {.first = kFirst, .verb = "GET", .headers = "Accept: */*",
                    .followRedirects = test.follow,
                    .maxBodySize = test.maxBodySize,
                    .now = [&now] { return now; }});
    EXPECT_EQ(reply.failure, test.failure);
    if (test.failure == WebFailure::kNone) {
      EXPECT_EQ(ReplyStatus(reply.headers), test.status);
      EXPECT_EQ(reply.body, test.body);
    } else {
      EXPECT_EQ(reply.headers, "");
      EXPECT_EQ(reply.body, "");
    }
    EXPECT_EQ(transport.seen.size(), test.hops);
    if (!transport.seen.empty()) {
      EXPECT_EQ(transport.seen.back().leftUnread, test.leftUnread);
    }
  }
}

TEST(RunExchangeTest, EachHopGoesWhereThePolicySends) {
  Clock::time_point now{};
  ScriptedTransport transport(
      {Redirects("https://other.test:8443/b?q", {"moved"}),
       Redirects("/c", {"again"}), Replies(200, {"done"})},
      now, std::numeric_limits<std::size_t>::max());
  const ExchangeReply reply = RunExchange(
      transport,
      {.first = kFirst, .verb = "POST",
       .headers = "Cookie: a=1\r\nContent-Type: text/plain",
       .body = "imei=1", .now = [&now] { return now; }});
  ASSERT_EQ(reply.failure, WebFailure::kNone);
  EXPECT_EQ(reply.body, "done");
  ASSERT_EQ(transport.seen.size(), 3u);
  // The first request as asked, on its own server.
  EXPECT_EQ(transport.connected[0].host, "www.mi.com");
  EXPECT_EQ(transport.seen[0].target.path, "/hk/registration");
  EXPECT_EQ(transport.seen[0].verb, "POST");
  EXPECT_EQ(transport.seen[0].body, "imei=1");
  // A 302 makes the POST a GET, without its body, its Content-Type or, on
  // another server, its cookie.
  EXPECT_EQ(transport.connected[1].host, "other.test");
  EXPECT_EQ(transport.connected[1].port, 8443);
  EXPECT_EQ(transport.seen[1].target.path, "/b?q");
  EXPECT_EQ(transport.seen[1].verb, "GET");
  EXPECT_EQ(transport.seen[1].body, "");
  EXPECT_EQ(transport.seen[1].headers, "");
  EXPECT_EQ(transport.connected[2].host, "other.test");
  EXPECT_EQ(transport.seen[2].target.path, "/c");
  // Every hop shares the one deadline of the exchange.
  EXPECT_EQ(transport.deadlines[0], Clock::time_point{} + kExchangeDeadline);
  EXPECT_EQ(transport.deadlines[2], transport.deadlines[0]);
}

TEST(RunExchangeTest, StoppedOrLateBeforeAnyHop) {
  Clock::time_point now{};
  ScriptedTransport stopped({Replies(200)}, now,
                            std::numeric_limits<std::size_t>::max());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(RunExchange(stopped, {.first = kFirst, .verb = "GET",
                                  .stop = stop.get_token(),
                                  .now = [&now] { return now; }})
                .failure,
            WebFailure::kCancelled);
  EXPECT_TRUE(stopped.connected.empty());

  // A clock that jumps past the deadline between its first two readings.
  ScriptedTransport late({Replies(200)}, now,
                         std::numeric_limits<std::size_t>::max());
  int readings = 0;
  EXPECT_EQ(RunExchange(late, {.first = kFirst, .verb = "GET",
                               .now = [&] {
                                 return now + (readings++ == 0
                                                   ? Clock::duration{}
                                                   : kExchangeDeadline);
                               }})
                .failure,
            WebFailure::kTimeout);
  EXPECT_TRUE(late.connected.empty());
}

}  // namespace
}  // namespace orlecta
