/*
 * Checks the header helpers, and the mapping between numbers and HTTP verbs, with tables of cases.
 * Each case runs under SCOPED_TRACE so that a failed expectation names its input. The expected
 * texts of AddDefaultHeaders are built from the line pieces defined at the top, in the order the
 * function appends them. Several cases fix behaviour that follows from how the helpers search:
 * exact-case names in AddDefaultHeaders, the whole-text fallback of PickUserAgent, and lines that
 * keep a lone CR or LF.
 */
#include "web/headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlecta {
namespace {

constexpr std::string_view kUrl = "https://h.example/p?q=1";
// Each piece starts with its CRLF, since AddDefaultHeaders puts one in front of every line after
// the first. Expected texts are therefore plain concatenations.
const std::string kReferer = "\r\nReferer: " + std::string(kUrl);
const std::string kLanguage = "\r\nAccept-Language: zh-cn";
const std::string kForm =
    "\r\nContent-Type: application/x-www-form-urlencoded";

TEST(AddDefaultHeadersTest, AddsMissingDefaults) {
  using enum HttpMethod;
  struct Case {
    std::string headers;
    HttpMethod method;
    std::string cookies, expected;
  };
  // Lowercase names leave every default missing, so each default line is added after them. The
  // Referer, Accept-Language and Content-Type case has only Accept missing, and it lands at the
  // end.
  const Case cases[] = {
      {"", kPost, "", "Accept: */*" + kReferer + kLanguage + kForm},
      {"", kGet, "", "Accept: */*" + kReferer + kLanguage},
      {"", kPut, "", "Accept: */*" + kReferer + kLanguage},
      // Names are found anywhere in the text, with their letter case.
      {"X-Accept: a", kGet, "", "X-Accept: a" + kReferer + kLanguage},
      {"accept: a", kGet, "",
       "accept: a\r\nAccept: */*" + kReferer + kLanguage},
      {"Referer: r\r\nAccept-Language: en\r\nContent-Type: text/plain", kPost,
       "",
       "Referer: r\r\nAccept-Language: en\r\nContent-Type: text/plain"
       "\r\nAccept: */*"},
      {"referer: r\r\naccept-language: en\r\ncontent-type: t", kPost, "",
       "referer: r\r\naccept-language: en\r\ncontent-type: t\r\nAccept: */*" +
           kReferer + kLanguage + kForm},
      // A cookie line is added for any cookie text, even beside the caller's.
      {"", kGet, "a=1; b=2",
       "Accept: */*" + kReferer + kLanguage + "\r\nCookie: a=1; b=2"},
      {"", kGet, "Cookie: a=1",
       "Accept: */*" + kReferer + kLanguage + "\r\nCookie: a=1"},
      {"Cookie: x=1", kGet, "a=1",
       "Cookie: x=1\r\nAccept: */*" + kReferer + kLanguage +
           "\r\nCookie: a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.headers) + " method " +
                 std::string(HttpVerb(c.method)) + " cookies " + c.cookies);
    EXPECT_EQ(AddDefaultHeaders(c.headers, kUrl, c.method, c.cookies),
              c.expected);
  }
}

TEST(AddDefaultHeadersTest, SecondPassOnlyAddsTheCookiesAgain) {
  constexpr HttpMethod kPost = HttpMethod::kPost;
  // once already holds every default line, so a second pass finds each name and returns the text
  // unchanged.
  const Text once = AddDefaultHeaders("User-Agent: x", kUrl, kPost, "");
  EXPECT_EQ(AddDefaultHeaders(once, kUrl, kPost, ""), once);

  // The cookie line is appended on every pass, so the second call adds a second "Cookie: a=1".
  const Text withCookies = AddDefaultHeaders("", kUrl, kPost, "a=1");
  EXPECT_EQ(AddDefaultHeaders(withCookies, kUrl, kPost, "a=1"),
            withCookies + "\r\nCookie: a=1");
}

TEST(HttpMethodTest, NumbersAndVerbs) {
  const std::pair<int32_t, std::string_view> cases[] = {
      {0, "GET"},     {1, "POST"},   {2, "HEAD"},  {3, "PUT"},
      {4, "OPTIONS"}, {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"},
      // Anything else counts as GET.
      {-1, "GET"},    {8, "GET"},    {1000, "GET"}};
  for (const auto& [number, verb] : cases) {
    SCOPED_TRACE(number);
    EXPECT_EQ(HttpVerb(HttpMethodFromNumber(number)), verb);
    // The cast checks that the enum's values are these same numbers. It also checks that HttpVerb
    // gives GET for a value outside the named ones, such as -1 or 1000.
    EXPECT_EQ(HttpVerb(static_cast<HttpMethod>(number)), verb);
  }
}

TEST(PickUserAgentTest, TakesAgentLineOrDefault) {
  struct Case {
    std::string_view headers, expected;
  };
  // TextBetween stops at the next CRLF, so "User-Agent:  x/1 \r\nReferer: r" trims to "x/1". A
  // blank value goes to HeaderValue on the whole text, where TextTrim drops the space but keeps
  // the leading CRLF.
  const Case cases[] = {
      {"User-Agent: x/1", "x/1"},
      {"", kDefaultUserAgent},
      {"Accept: */*", kDefaultUserAgent},
      {"Accept: */*\r\nUser-Agent:  x/1 \r\nReferer: r", "x/1"},
      // Another letter case is read through HeaderValue(): everything after
      // the first colon of the whole text.
      {"user-agent: x/1", "x/1"},
      {"USER-AGENT:x", "x"},
      {"Accept: */*\r\nuser-agent: x/1", "*/*\r\nuser-agent: x/1"},
      {"User-Agent: \r\nAccept: */*", "\r\nAccept: */*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.headers));
    EXPECT_EQ(PickUserAgent(c.headers), c.expected);
  }
}

TEST(HeaderValueTest, TakesTextAfterFirstColonTrimmed) {
  struct Case {
    std::string_view text, expected;
  };
  // "a: b\r\nc: d" shows that HeaderValue does not stop at a line end. "a:" gives an empty value.
  const Case cases[] = {
      {"Name:  v ", "v"}, {"no colon", ""},  {"a:b:c", "b:c"},
      {"a:", ""},         {":\xA1\xA1v", "v"}, {"a: b\r\nc: d", "b\r\nc: d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(HeaderValue(c.text), c.expected);
  }
}

TEST(HeaderLinesTest, SplitsAtCrlfPassingOverEmptyLines) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  // Empty lines anywhere are skipped, leading ones included. Both "" and "\r\n\r\n" give a begin()
  // that equals end() at once.
  const Case cases[] = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"A: 1", {"A: 1"}},
      {"A: 1\r\nB: 2\r\n\r\n", {"A: 1", "B: 2"}},
      {"\r\nA: 1\r\n\r\nB: 2", {"A: 1", "B: 2"}},
      // A lone CR or LF is part of its line.
      {"A: 1\rB: 2\nC: 3", {"A: 1\rB: 2\nC: 3"}},
      {"A: 1\r", {"A: 1\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const HeaderLines lines(c.text);
    // Building the vector walks the iterator until its next_ reaches npos, the value end() holds.
    EXPECT_EQ(std::vector<std::string_view>(lines.begin(), lines.end()),
              c.lines);
  }
}

TEST(HeaderNameTest, NamesLinesWithAColon) {
  struct Case {
    std::string_view line, name;
  };
  // Only the text before the first colon is the name, so "a:b:c" names "a". "HTTP/1.1 302 Found"
  // has no colon, so it is no header line.
  const Case cases[] = {
      {"Content-Type: text/plain", "Content-Type"},
      {" \tCookie \t: a=1", "Cookie"},
      {"a:b:c", "a"},
      {"no colon", ""},
      {": value", ""},
      {"HTTP/1.1 302 Found", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    EXPECT_EQ(HeaderName(c.line), c.name);
  }
  EXPECT_TRUE(IsHeader("cookie: a=1", "Cookie"));
  EXPECT_TRUE(IsHeader("AUTHORIZATION : Basic eA==", "Authorization"));
  EXPECT_FALSE(IsHeader("X-Cookie: a=1", "Cookie"));
  // Names are compared whole, so a longer name or one with a prefix does not match.
  EXPECT_FALSE(IsHeader("Cookies: a=1", "Cookie"));
  EXPECT_FALSE(IsHeader("Cookie", "Cookie"));
  EXPECT_FALSE(IsHeader(": x", ""));
}

TEST(FindHeaderTest, ValueOfTheFirstLineNamed) {
  struct Case {
    std::string_view lines, name;
    std::optional<std::string_view> value;
  };
  // The first matching line wins, in any letter case: "/p q", not "/second". A blank value is an
  // empty string, not nullopt.
  const Case cases[] = {
      {"Location: /p", "Location", "/p"},
      {"A: 1\r\nlocation: \t/p q \t\r\nLocation: /second\r\n", "Location",
       "/p q"},
      {"Location:\r\n", "Location", ""},
      {"X-Location: /p", "Location", std::nullopt},
      {"", "Location", std::nullopt},
      // Everything up to the CRLF is the value, a lone CR included.
      {"Location: /p?\rCookie: x=1\r\n", "Location", "/p?\rCookie: x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    EXPECT_EQ(FindHeader(c.lines, c.name), c.value);
  }
  // A reply's status line is passed over, whatever it says.
  EXPECT_EQ(AfterStatusLine("HTTP/1.1 302 Found\r\nLocation: /p\r\n\r\n"),
            "Location: /p\r\n\r\n");
  // Given a text without a status line, AfterStatusLine drops the first header line instead, so
  // Location is not found.
  EXPECT_EQ(FindHeader(AfterStatusLine("Location: /p\r\n\r\n"), "Location"),
            std::nullopt);
  EXPECT_EQ(AfterStatusLine("HTTP/1.1 200 OK"), "");
}

TEST(ReplyStatusTest, StatusLine) {
  struct Case {
    std::string_view headers;
    int status;
  };
  // "HTTP/2 429" shows a version without a minor number and without a reason phrase. The prefix is
  // compared in exact case, so "http/1.1" gives 0.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 503 Service Unavailable\r\n\r\n", 503},
      {"HTTP/2 429\r\n\r\n", 429},
      {"HTTP/1.1 302", 302},
      {"", 0},
      {"\r\n", 0},
      {"HTTP/1.1 2x0 OK\r\n", 0},
      {"HTTP/1.1 20", 0},
      {"HTTP/1.1\r\n", 0},
      {"http/1.1 200 OK\r\n", 0},
      {"ICY 200 OK\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.headers));
    EXPECT_EQ(ReplyStatus(c.headers), c.status);
  }
}

TEST(IsSuccessStatusTest, TwoHundredsOnly) {
  // 0 and -200 lie below the range, and 300 lies just above it.
  for (const auto& [status, success] :
       {std::pair{0, false}, {199, false}, {200, true}, {204, true},
        {299, true}, {300, false}, {404, false}, {-200, false}}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(IsSuccessStatus(status), success);
  }
}

}  // namespace
}  // namespace orlecta
