// RedirectChain, over a chain of replies made from the input: a redirect is
// followed only for a redirect status and a Location that is safe and read
// whole; a hop never goes from HTTPS to plain HTTP; no more than
// kMaxRedirects are followed; every hop's path fits on a request line (no
// space, control character or byte of 0x80 and above); once the chain has
// left the first server no Cookie or Authorization line goes along; a hop
// without the body carries no Content-Type; with following off, every reply
// is delivered.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "web/headers.h"
#include "web/redirect.h"

namespace orlecta::fuzz {
namespace {

constexpr int kStatuses[] = {200, 300, 301, 302, 303, 304, 307, 308, 404};
constexpr std::string_view kVerbs[] = {"GET", "POST", "HEAD", "PUT", "DELETE"};
// Locations of every kind: relative, absolute, to other schemes, servers
// and ports, with dots, queries, fragments, spaces and raw bytes; and any
// bytes at all.
constexpr std::string_view kLocationStarts[] = {
    "/",      "",     "https://a.test",     "http://a.test", "//b.test:8443/",
    "../",    "?",    "HTTPS://A.TEST:443", "ftp://a.test/", "#"};
constexpr std::string_view kHeaders =
    "Accept: */*\r\nCookie: s=1\r\nauthorization: Basic eA==\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\nX-Cookie: kept";

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

bool FitsOnRequestLine(std::string_view path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return !path.empty() && path.front() == '/';
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  const bool follow = input.ConsumeBool();
  const RequestTarget first{input.ConsumeBool(), "www.mi.com",
                            input.ConsumeBool() ? 443 : 80, "/hk/a/b?x=1"};
  const std::string_view verb =
      kVerbs[input.ConsumeIntegralInRange<std::size_t>(0,
                                                       std::size(kVerbs) - 1)];
  RedirectChain chain(first, verb, kHeaders, follow);
  FUZZ_CHECK(chain.hop().headers == kHeaders);

  int followed = 0;
  bool leftFirstServer = false;
  while (input.remaining_bytes() > 0) {
    ReplyHead reply;
    reply.status = kStatuses[input.ConsumeIntegralInRange<std::size_t>(
        0, std::size(kStatuses) - 1)];
    if (input.ConsumeBool()) {
      const std::string_view start =
          kLocationStarts[input.ConsumeIntegralInRange<std::size_t>(
              0, std::size(kLocationStarts) - 1)];
      reply.location = std::string(start) + input.ConsumeRandomLengthString(40);
    }
    reply.locationWhole = input.ConsumeIntegral<uint8_t>() != 0;

    const Hop before = chain.hop();
    const RedirectAction action = chain.Next(reply);
    if (!follow) FUZZ_CHECK(action == RedirectAction::kDeliver);
    if (action != RedirectAction::kFollow) {
      // Nothing moves unless a redirect is followed.
      FUZZ_CHECK(chain.hop().target.path == before.target.path);
      FUZZ_CHECK(chain.hop().verb == before.verb);
      continue;
    }
    ++followed;
    FUZZ_CHECK(followed <= kMaxRedirects);
    FUZZ_CHECK(IsRedirectStatus(reply.status));
    FUZZ_CHECK(reply.location && reply.locationWhole &&
               LocationIsSafe(*reply.location));
    const Hop& hop = chain.hop();
    FUZZ_CHECK(!before.target.secure || hop.target.secure);
    FUZZ_CHECK(FitsOnRequestLine(hop.target.path));
    FUZZ_CHECK(hop.target.port >= 1 && hop.target.port <= 65535);
    leftFirstServer = leftFirstServer || !hop.target.SameServer(first);
    const std::string_view lines = hop.headers;
    FUZZ_CHECK(!leftFirstServer || (!FindHeader(lines, "Cookie") &&
                                    !FindHeader(lines, "Authorization")));
    FUZZ_CHECK(hop.sendsBody || !FindHeader(lines, "Content-Type"));
    // A body once left behind stays behind, and only a verb turned into
    // GET leaves it.
    FUZZ_CHECK(before.sendsBody || !hop.sendsBody);
    FUZZ_CHECK(hop.sendsBody || hop.verb == "GET");
    FUZZ_CHECK(FindHeader(lines, "X-Cookie") == "kept");
  }
}

}  // namespace orlecta::fuzz
