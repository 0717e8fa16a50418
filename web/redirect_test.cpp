#include "web/redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace orlecta {
namespace {

using enum RedirectAction;

const RequestTarget kHttps{true, "www.mi.com", 443, "/hk/a/registration"};
const RequestTarget kHttp{false, "www.mi.com", 80, "/hk/a/registration"};
constexpr std::string_view kHeaders =
    "Accept: */*\r\nCookie: s=1\r\nContent-Type: application/x-www-form-"
    "urlencoded\r\nAuthorization: Basic eA==";

ReplyHead Reply(int status, std::optional<std::string> location,
                bool whole = true) {
  ReplyHead reply;
  reply.status = status;
  reply.location = std::move(location);
  reply.locationWhole = whole;
  return reply;
}

// `to` as a URL, its port left out where it is the scheme's own.
std::string Url(const RequestTarget& to) {
  std::string url = to.secure ? "https://" : "http://";
  url += to.host;
  if (to.port != (to.secure ? 443 : 80)) {
    url.append(":").append(std::to_string(to.port));
  }
  return url.append(to.path);
}

TEST(RedirectChainTest, WhatFollowsOneReply) {
  std::string longest(kMaxLocationLength, 'a');
  longest[0] = '/';
  struct Case {
    std::string_view what;
    RequestTarget from;
    ReplyHead reply;
    RedirectAction action;
    std::string url = "";  // where the next hop goes, for kFollow
  };
  const Case cases[] = {
      {"an answer", kHttps, Reply(200, std::nullopt), kDeliver},
      {"an answer with a Location", kHttps, Reply(201, "/new"), kDeliver},
      {"a redirect status without Location", kHttps,
       Reply(302, std::nullopt), kDeliver},
      {"an empty Location", kHttps, Reply(302, ""), kDeliver},
      {"300 is no redirect", kHttps, Reply(300, "/new"), kDeliver},
      {"304 is no redirect", kHttps, Reply(304, "/new"), kDeliver},
      {"301", kHttps, Reply(301, "/new"), kFollow, "https://www.mi.com/new"},
      {"302", kHttps, Reply(302, "/new"), kFollow, "https://www.mi.com/new"},
      {"303", kHttps, Reply(303, "/new"), kFollow, "https://www.mi.com/new"},
      {"307", kHttps, Reply(307, "next"), kFollow,
       "https://www.mi.com/hk/a/next"},
      {"308", kHttps, Reply(308, "//other.test:8443/p"), kFollow,
       "https://other.test:8443/p"},
      {"HTTP to HTTPS", kHttp, Reply(302, "https://www.mi.com/s"), kFollow,
       "https://www.mi.com/s"},
      {"HTTP to HTTP", kHttp, Reply(302, "/p"), kFollow,
       "http://www.mi.com/p"},
      {"HTTPS to HTTP", kHttps, Reply(302, "http://www.mi.com/p"), kWithhold},
      {"HTTPS to another scheme", kHttps, Reply(302, "ftp://www.mi.com/p"),
       kWithhold},
      {"a Location naming no server", kHttps,
       Reply(302, "https://user@www.mi.com/"), kWithhold},
      {"a CR in the Location", kHttps, Reply(302, "/p?\rCookie: x=1"),
       kRefuse},
      {"a control character", kHttps, Reply(302, "/p\x1b[2J"), kRefuse},
      {"DEL", kHttps, Reply(302, "/p\x7f"), kRefuse},
      {"the longest Location", kHttps, Reply(302, longest), kFollow,
       std::string("https://www.mi.com").append(longest)},
      {"a byte longer", kHttps, Reply(302, longest + "a"), kRefuse},
      {"a Location read in part", kHttps, Reply(302, "/short", false),
       kRefuse},
      // Control characters and length are looked at before the scheme.
      {"HTTPS to HTTP with a CR", kHttps, Reply(302, "http://a/\r"), kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RedirectChain chain(c.from, "GET", "Accept: */*", true);
    EXPECT_EQ(chain.Next(c.reply), c.action);
    if (c.action != kFollow) continue;
    EXPECT_EQ(Url(chain.hop().target), c.url);
  }
}

TEST(RedirectChainTest, VerbsAndBodies) {
  struct Case {
    int status;
    std::string_view verb, nextVerb;
    bool sendsBody;
  };
  const Case cases[] = {
      {301, "POST", "GET", false},  {302, "POST", "GET", false},
      {303, "POST", "GET", false},  {307, "POST", "POST", true},
      {308, "POST", "POST", true},  {301, "PUT", "PUT", true},
      {302, "DELETE", "DELETE", true}, {303, "PUT", "GET", false},
      {303, "DELETE", "GET", false}, {303, "HEAD", "HEAD", true},
      {301, "HEAD", "HEAD", true},  {303, "GET", "GET", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::string(c.verb));
    RedirectChain chain(kHttps, c.verb, kHeaders, true);
    ASSERT_EQ(chain.Next(Reply(c.status, "/new")), kFollow);
    EXPECT_EQ(chain.hop().verb, c.nextVerb);
    EXPECT_EQ(chain.hop().sendsBody, c.sendsBody);
    // The form's type goes with the body, and only with it.
    EXPECT_EQ(chain.hop().headers.find("Content-Type") != Text::npos,
              c.sendsBody);
  }
}

TEST(RedirectChainTest, BodyOnceLeftBehindStaysBehind) {
  RedirectChain chain(kHttps, "POST", kHeaders, true);
  ASSERT_EQ(chain.Next(Reply(302, "/get")), kFollow);
  ASSERT_EQ(chain.Next(Reply(307, "/still-get")), kFollow);
  EXPECT_EQ(chain.hop().verb, "GET");
  EXPECT_FALSE(chain.hop().sendsBody);
}

TEST(RedirectChainTest, CredentialsStayWithTheFirstServer) {
  RedirectChain chain(kHttps, "POST", kHeaders, true);
  EXPECT_EQ(chain.hop().headers, kHeaders);
  // The same server: everything goes along.
  ASSERT_EQ(chain.Next(Reply(307, "/again")), kFollow);
  EXPECT_EQ(chain.hop().headers, kHeaders);
  // Another port is another server.
  ASSERT_EQ(chain.Next(Reply(307, "https://www.mi.com:8443/p")), kFollow);
  const std::string_view withoutCredentials =
      "Accept: */*\r\nContent-Type: application/x-www-form-urlencoded";
  EXPECT_EQ(chain.hop().headers, withoutCredentials);
  // Back on the first server, they stay behind all the same.
  ASSERT_EQ(chain.Next(Reply(307, "https://WWW.MI.COM/back")), kFollow);
  EXPECT_EQ(chain.hop().headers, withoutCredentials);
}

TEST(RedirectChainTest, HopLimit) {
  RedirectChain chain(kHttp, "GET", "", true);
  for (int hop = 0; hop < kMaxRedirects; ++hop) {
    ASSERT_EQ(chain.Next(Reply(302, "/loop")), kFollow) << hop;
  }
  EXPECT_EQ(chain.Next(Reply(302, "/loop")), kWithhold);
  // The answer at the end of the chain is still delivered.
  EXPECT_EQ(chain.Next(Reply(200, std::nullopt)), kDeliver);
}

TEST(RedirectChainTest, NotFollowingDeliversEveryReply) {
  RedirectChain chain(kHttps, "GET", "", false);
  EXPECT_EQ(chain.Next(Reply(302, "/new")), kDeliver);
  EXPECT_EQ(chain.Next(Reply(302, "/p\r")), kDeliver);
  EXPECT_EQ(chain.hop().target.path, kHttps.path);
}

TEST(RedirectHeadersTest, LinesOfTheNextHop) {
  const std::string_view headers =
      "Accept: */*\r\ncookie: a=1\r\nContent-Type: text/plain\r\n"
      "AUTHORIZATION : Basic eA==\r\nX-Cookie: kept";
  EXPECT_EQ(RedirectHeaders(headers, false, true), headers);
  EXPECT_EQ(RedirectHeaders(headers, true, true),
            "Accept: */*\r\nContent-Type: text/plain\r\nX-Cookie: kept");
  EXPECT_EQ(RedirectHeaders(headers, false, false),
            "Accept: */*\r\ncookie: a=1\r\nAUTHORIZATION : Basic eA==\r\n"
            "X-Cookie: kept");
  EXPECT_EQ(RedirectHeaders(headers, true, false),
            "Accept: */*\r\nX-Cookie: kept");
  EXPECT_EQ(RedirectHeaders("", true, false), "");
  EXPECT_EQ(RedirectHeaders("\r\nAccept: */*\r\n\r\n", true, false),
            "Accept: */*");
}

}  // namespace
}  // namespace orlecta
