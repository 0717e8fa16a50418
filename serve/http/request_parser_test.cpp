/*
 * Tests RequestParser on a table of requests, each run whole, in 4096-byte and 1-byte pieces, and
 * cut in two at every byte, expecting the same stage, status, body and bytes taken each time.
 * Parse() acts as the caller, calling ReadBody() whenever the head is done, and Check() compares
 * its Outcome with a Case. Further tests read fields off the head and show the parser waiting at
 * kHeadDone until ReadBody().
 */
#include "serve/http/request_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orlecta {
namespace {

using Stage = RequestParser::Stage;

// Default bodyLimit of a Case; a saturated length still exceeds it.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;
// Default limits; the bound cases build their inputs from its fields, so they follow any change to
// them.
const HttpLimits kLimits;

// What became of some bytes: the stage, the failure's status, the bytes
// taken, and the request.
struct Outcome {
  Stage stage = Stage::kHead;
  int status = 0;
  std::size_t used = 0;
  HttpRequest request;
};

// Feeds `bytes` in pieces of `piece` bytes (all at once for 0), or cut once
// at `cut`; at the end of the head, allows a body of `bodyLimit`.
Outcome Parse(std::string_view bytes, std::size_t bodyLimit,
              std::size_t piece = 0, std::optional<std::size_t> cut = {}) {
  RequestParser parser(kLimits);
  Outcome outcome;
  // Feeds one part until it is used up or the request ends or fails, and returns whether all of it
  // was taken; false means bytes remain that lie beyond the request.
  const auto feed = [&](std::string_view part) {
    std::size_t at = 0;
    while (true) {
      at += parser.Feed(part.substr(at));
      // Tested before the end of the part, so a head ending exactly at the last byte still gets
      // ReadBody() and a bodiless request ends at kDone; continue then feeds the rest of the part.
      if (parser.stage() == Stage::kHeadDone) {
        parser.ReadBody(bodyLimit);
        continue;
      }
      if (at == part.size() || parser.stage() == Stage::kDone ||
          parser.stage() == Stage::kFailed) {
        break;
      }
    }
    outcome.used += at;
    return at == part.size();
  };
  if (cut) {
    // The second part is fed only if the first was taken whole; a cut at 0 makes the first part
    // empty.
    if (feed(bytes.substr(0, *cut))) feed(bytes.substr(*cut));
  } else if (piece == 0) {
    feed(bytes);
  } else {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // Stops at the first piece not taken whole, since the request ended or failed inside it.
      if (!feed(bytes.substr(at, piece))) break;
    }
  }
  outcome.stage = parser.stage();
  // Stays 0 unless failed, matching Case's default status.
  outcome.status = parser.stage() == Stage::kFailed ? parser.failure() : 0;
  outcome.request = parser.request();
  return outcome;
}

// The default headers hold the one Host that HTTP/1.1 requires; the final CRLF ends the head.
std::string Get(std::string_view headers = "Host: a\r\n") {
  return "GET / HTTP/1.1\r\n" + std::string(headers) + "\r\n";
}

// Host is always added; each field in `headers` must end in CRLF, and `body` follows the blank
// line.
std::string Post(std::string_view headers, std::string_view body) {
  return "POST /api/start HTTP/1.1\r\nHost: a\r\n" + std::string(headers) +
         "\r\n" + std::string(body);
}

// `count` header lines of `size` bytes each (CRLF aside).
std::string Fields(std::size_t count, std::size_t size) {
  std::string fields;
  for (std::size_t i = 0; i < count; ++i) {
    // Each line is `size` bytes before its CRLF, the distinct name "X-i: " padded with 'v', so
    // `size` must be at least that name's length.
    const std::string name = "X-" + std::to_string(i) + ": ";
    fields += name + std::string(size - name.size(), 'v') + "\r\n";
  }
  return fields;
}

std::string Chunked(std::string_view chunks) {
  return Post("Transfer-Encoding: chunked\r\n", chunks);
}

// One expected outcome: with `used` unset, all bytes must be taken unless the stage is kFailed,
// where bytes taken go unchecked; bodyLimit is what Parse() passes to ReadBody().
struct Case {
  const char* what;
  std::string bytes;
  Stage stage;
  int status = 0;
  std::optional<std::string> body = {};
  // The bytes taken, when not all of them.
  std::optional<std::size_t> used = {};
  std::size_t bodyLimit = kBodyLimit;
};

std::vector<Case> Cases() {
  const std::string get = Get();
  // A head of exactly 64 KiB: the request line, 9 full lines, the rest.
  const std::string line8k = Fields(1, kLimits.line);
  std::string fullHead = "GET / HTTP/1.1\r\nHost: a\r\n";
  for (int i = 0; i < 7; ++i) fullHead += line8k;
  // The two 2s leave room for the last field's CRLF and the blank line's CRLF, so fullHead is
  // exactly kLimits.head bytes.
  const std::size_t room = kLimits.head - fullHead.size() - 2 - 2;
  fullHead += Fields(1, room) + "\r\n";
  std::string overHead = fullHead;
  // A 'v' inserted before the final CRLF CRLF lengthens the last value, putting the head one byte
  // over; the parser takes kLimits.head bytes and fails on the next.
  overHead.insert(overHead.size() - 4, "v");
  // A megabyte without a line end, showing a line is refused at its limit rather than held whole.
  const std::string bigLine = std::string(1 << 20, 'A');
  // Worked bounds: "GET /" (5) plus line-14 'a' plus " HTTP/1.1" (9) fills the line limit exactly,
  // and line-13 is one over; a 1 MiB line fails on byte line+1, counted as taken, and after the
  // 16-byte request line the same holds for a header; the two trailer fields fill kLimits.trailer
  // exactly, so the blank line's first byte is over; with bodyLimit 5, a length of 6 fails in
  // ReadBody() with only the head taken.
  return {
      // Requests that are read whole.
      {"a GET", get, Stage::kDone, 0, ""},
      {"spaces around a value", Get("Host: \t a \t\r\n"), Stage::kDone, 0, ""},
      {"a value of bytes above 0x7f", Get("Host: a\r\nX: \xe5\xb0\x8f\r\n"),
       Stage::kDone, 0, ""},
      {"a blank line before it", "\r\n" + get, Stage::kDone, 0, ""},
      {"the next request behind it", get + "GET /next HTTP/1.1\r\n",
       Stage::kDone, 0, "", get.size()},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", Stage::kDone, 0, ""},
      {"a POST with its length", Post("Content-Length: 5\r\n", "hello"),
       Stage::kDone, 0, "hello"},
      {"a POST of nothing", Post("Content-Length: 0\r\n", ""), Stage::kDone,
       0, ""},
      {"a body as long as allowed", Post("Content-Length: 5\r\n", "hello"),
       Stage::kDone, 0, "hello", std::nullopt, 5},
      {"chunks, extensions and a trailer",
       Chunked("5\r\nhello\r\n6;a=b\r\n world\r\nA ; c\r\n0123456789\r\n"
               "0\r\nX-T: 1\r\n\r\n"),
       Stage::kDone, 0, "hello world0123456789"},
      {"chunks as long as allowed", Chunked("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"),
       Stage::kDone, 0, "abcde", std::nullopt, 5},
      {"a request line of 8 KiB",
       "GET /" + std::string(kLimits.line - 14, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n",
       Stage::kDone, 0, ""},
      {"a head of 64 KiB", fullHead, Stage::kDone, 0, ""},
      {"100 headers", Get("Host: a\r\n" + Fields(99, 20)), Stage::kDone, 0, ""},
      {"Expect: 100-continue",
       Post("Expect: 100-continue\r\nContent-Length: 1\r\n", "x"), Stage::kDone,
       0, "x"},
      // Requests not whole yet.
      {"a head without its end", "GET / HTTP/1.1\r\nHost: a\r\n", Stage::kHead},
      {"a body cut short", Post("Content-Length: 9\r\n", "hello"), Stage::kBody},
      {"chunks cut short", Chunked("5\r\nhel"), Stage::kBody},
      // Bounds: refused before a byte too many is kept.
      {"a request line of 8 KiB and a byte",
       "GET /" + std::string(kLimits.line - 13, 'a') + " HTTP/1.1\r\n",
       Stage::kFailed, 414},
      {"a line of 1 MiB without a line end", "GET /" + bigLine,
       Stage::kFailed, 414, std::nullopt, kLimits.line + 1},
      {"a header line of 8 KiB and a byte",
       Get("Host: a\r\n" + Fields(1, kLimits.line + 1)), Stage::kFailed, 431},
      {"a header of 1 MiB", "GET / HTTP/1.1\r\nX: " + bigLine, Stage::kFailed,
       431, std::nullopt, 16 + kLimits.line + 1},
      {"101 headers", Get("Host: a\r\n" + Fields(100, 20)), Stage::kFailed, 431},
      {"a head of 64 KiB and a byte", overHead, Stage::kFailed, 431,
       std::nullopt, kLimits.head},
      {"a length above the limit", Post("Content-Length: 6\r\n", "hello!"),
       Stage::kFailed, 413, std::nullopt, Post("Content-Length: 6\r\n", "").size(),
       5},
      {"a length of 23 digits",
       Post("Content-Length: 99999999999999999999999\r\n", ""), Stage::kFailed,
       413},
      {"chunks above the limit", Chunked("3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"),
       Stage::kFailed, 413, std::nullopt, Chunked("3\r\nabc\r\n3\r\n").size(), 5},
      {"a chunk size of 20 digits", Chunked("ffffffffffffffffffff\r\n"),
       Stage::kFailed, 413},
      {"a chunk size line of 1 KiB and a byte",
       Chunked("1;" + std::string(kLimits.chunkLine - 1, 'x') + "\r\n"),
       Stage::kFailed, 431},
      {"a trailer of 8 KiB and a byte",
       Chunked("0\r\n" + Fields(2, kLimits.trailer / 2 - 2) + "\r\n"),
       Stage::kFailed, 431},
      // Heads that do not say what a body is.
      {"a POST without length", Post("", "hello"), Stage::kFailed, 411},
      {"a length and chunks",
       Post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "hello"),
       Stage::kFailed, 400},
      {"two lengths alike",
       Post("Content-Length: 5\r\nContent-Length: 5\r\n", "hello"),
       Stage::kFailed, 400},
      {"a list of lengths", Post("Content-Length: 5, 5\r\n", "hello"),
       Stage::kFailed, 400},
      {"a signed length", Post("Content-Length: +5\r\n", "hello"),
       Stage::kFailed, 400},
      {"an empty length", Post("Content-Length:\r\n", "hello"), Stage::kFailed,
       400},
      {"a coding other than chunked", Post("Transfer-Encoding: gzip\r\n", ""),
       Stage::kFailed, 501},
      {"chunked twice in one field",
       Post("Transfer-Encoding: chunked, chunked\r\n", ""), Stage::kFailed, 501},
      {"two Transfer-Encoding fields",
       Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", ""),
       Stage::kFailed, 400},
      {"chunks in HTTP/1.0",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       Stage::kFailed, 400},
      {"another expectation", Get("Host: a\r\nExpect: 200-ok\r\n"),
       Stage::kFailed, 417},
      // Bad syntax and bad bytes.
      {"line ends without CR", "GET / HTTP/1.1\nHost: a\n\n", Stage::kFailed,
       400},
      {"a CR alone in a value", Get("Host: a\rb\r\n"), Stage::kFailed, 400},
      {"a NUL in a value", Get(std::string("Host: a\0b\r\n", 11)),
       Stage::kFailed, 400},
      {"a DEL in a value", Get("Host: a\x7f\r\n"), Stage::kFailed, 400},
      {"a folded line", Get("Host: a\r\nX: 1\r\n 2\r\n"), Stage::kFailed, 400},
      {"a space before the colon", Get("Host : a\r\n"), Stage::kFailed, 400},
      {"a line without a colon", Get("Host: a\r\nX\r\n"), Stage::kFailed, 400},
      {"an empty name", Get("Host: a\r\n: x\r\n"), Stage::kFailed, 400},
      {"no Host in HTTP/1.1", Get(""), Stage::kFailed, 400},
      {"two Hosts", Get("Host: a\r\nHost: b\r\n"), Stage::kFailed, 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n", Stage::kFailed, 505},
      {"a space after the version", "GET / HTTP/1.1 \r\n", Stage::kFailed, 400},
      {"a version in lower case", "GET / http/1.1\r\n", Stage::kFailed, 400},
      {"two spaces", "GET  / HTTP/1.1\r\n", Stage::kFailed, 400},
      {"an absolute target", "GET http://a/ HTTP/1.1\r\n", Stage::kFailed, 400},
      {"the asterisk", "OPTIONS * HTTP/1.1\r\n", Stage::kFailed, 400},
      {"a byte above 0x7f in the target", "GET /\xe5 HTTP/1.1\r\n",
       Stage::kFailed, 400},
      {"a method that is no token", "GE(T / HTTP/1.1\r\n", Stage::kFailed, 400},
      {"a chunk size that is no number", Chunked("x\r\n"), Stage::kFailed, 400},
      {"a chunk size with a word after it", Chunked("5 x\r\nhello\r\n"),
       Stage::kFailed, 400},
      {"an empty chunk size", Chunked("\r\n"), Stage::kFailed, 400},
      {"a chunk without its CRLF", Chunked("5\r\nhelloX\r\n"), Stage::kFailed,
       400},
      {"a bad trailer line", Chunked("0\r\n x\r\n\r\n"), Stage::kFailed, 400},
  };
}

// The body is compared only when a case gives one, and bytes taken for a failure only when given.
void Check(const Case& c, const Outcome& got) {
  EXPECT_EQ(got.stage, c.stage);
  EXPECT_EQ(got.status, c.status);
  if (c.body) {
    EXPECT_EQ(got.request.body, *c.body);
  }
  if (c.used) {
    EXPECT_EQ(got.used, *c.used);
  } else if (c.stage != Stage::kFailed) {
    EXPECT_EQ(got.used, c.bytes.size());
  }
}

TEST(RequestParserTest, Cases) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Check(c, Parse(c.bytes, c.bodyLimit));
    // A piece at a time: the same, whatever the pieces.
    Check(c, Parse(c.bytes, c.bodyLimit, 4096));
    // Byte by byte only for inputs of at most 80 KiB, which leaves out the 1 MiB cases.
    if (c.bytes.size() <= 80 * 1024) Check(c, Parse(c.bytes, c.bodyLimit, 1));
  }
}

TEST(RequestParserTest, CutAtEveryByte) {
  for (const Case& c : Cases()) {
    // Only inputs of at most 512 bytes are cut at every position, each cut reparsing the whole
    // input.
    if (c.bytes.size() > 512) continue;
    SCOPED_TRACE(c.what);
    // The cut runs to the size inclusive, so an empty first part and an empty second part are both
    // tried.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      Check(c, Parse(c.bytes, c.bodyLimit, 0, cut));
    }
  }
}

TEST(RequestParserTest, WhatTheHeadSays) {
  // The test expects Header() to match names in any case and Query() to return the text after '?'
  // undecoded; a body limit of 0 serves, as these requests carry no body.
  Outcome got = Parse(
      "GET /api/history?imei=86%20&x HTTP/1.1\r\nhost: 127.0.0.1:8936\r\n"
      "X-Orlecta-Token: t\r\nConnection: Upgrade, close\r\n\r\n",
      0);
  ASSERT_EQ(got.stage, Stage::kDone);
  EXPECT_EQ(got.request.method, "GET");
  EXPECT_EQ(got.request.Path(), "/api/history");
  EXPECT_EQ(got.request.Query(), "imei=86%20&x");
  EXPECT_EQ(got.request.Header("Host"), "127.0.0.1:8936");
  EXPECT_EQ(got.request.Header("x-orlecta-token"), "t");
  EXPECT_EQ(got.request.Header("Origin"), std::nullopt);
  // close among other Connection options is enough to turn keepAlive off.
  EXPECT_FALSE(got.request.keepAlive);
  EXPECT_FALSE(got.request.http10);

  got = Parse(Get(), 0);
  EXPECT_TRUE(got.request.keepAlive);
  EXPECT_EQ(got.request.Query(), "");
  // HTTP/1.0 without keep-alive closes.
  got = Parse("GET / HTTP/1.0\r\n\r\n", 0);
  EXPECT_TRUE(got.request.http10);
  EXPECT_FALSE(got.request.keepAlive);
  got = Parse("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0);
  EXPECT_TRUE(got.request.keepAlive);
  // The Expect value matches in any case.
  got = Parse(Post("Expect: 100-CONTINUE\r\nContent-Length: 1\r\n", "x"), 1);
  EXPECT_TRUE(got.request.expectContinue);
}

TEST(RequestParserTest, TheHeadWaitsForTheCaller) {
  RequestParser parser;
  const std::string bytes = Post("Content-Length: 5\r\n", "hello");
  const std::size_t head = bytes.size() - 5;
  EXPECT_FALSE(parser.Started());
  // The head, and not a byte of the body, until the body is allowed.
  EXPECT_EQ(parser.Feed(bytes), head);
  EXPECT_TRUE(parser.Started());
  EXPECT_EQ(parser.stage(), Stage::kHeadDone);
  EXPECT_TRUE(parser.HasBody());
  // Still waiting: nothing is taken before ReadBody().
  EXPECT_EQ(parser.Feed(std::string_view(bytes).substr(head)), 0u);
  parser.ReadBody(5);
  EXPECT_EQ(parser.Feed(std::string_view(bytes).substr(head)), 5u);
  EXPECT_EQ(parser.stage(), Stage::kDone);
  // The next request on the connection, from a clean start.
  parser.Reset();
  EXPECT_FALSE(parser.Started());
  EXPECT_EQ(parser.Feed(Get()), Get().size());
  EXPECT_EQ(parser.stage(), Stage::kHeadDone);
  EXPECT_FALSE(parser.HasBody());
  EXPECT_EQ(parser.request().body, "");
  // With no body to read, ReadBody(0) goes straight to kDone.
  parser.ReadBody(0);
  EXPECT_EQ(parser.stage(), Stage::kDone);
}

}  // namespace
}  // namespace orlecta
