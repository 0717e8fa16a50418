/*
 * Feeds RetryAfter() header texts against a `now` 30 s before the example instant. Each of the
 * three date forms names that same instant, so each must give exactly 30 s. The remaining cases
 * cover seconds, missing lines and malformed values.
 */
#include "lookup/reply_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace orlecta {
namespace {

using std::chrono::seconds;

// 1994-11-06 08:49:37 UTC, the date of the HTTP standard's examples.
std::chrono::system_clock::time_point Example() {
  using namespace std::chrono;
  // A sys_days time point is UTC, as the GMT in the dates requires.
  return sys_days{year{1994} / November / 6} + hours{8} + minutes{49} +
         seconds{37};
}

// The past-date case must give zero rather than a negative wait. The 31 February case parses but
// fails the calendar check.
TEST(RetryAfterTest, Values) {
  const auto now = Example() - seconds(30);
  const struct {
    const char* what;
    std::string headers;
    std::optional<seconds> wait;
  } cases[] = {
      {"seconds", "HTTP/1.1 429 x\r\nRetry-After: 7\r\n\r\n", seconds(7)},
      {"any letter case, spaces", "HTTP/1.1 503 x\r\nretry-after:   120  \r\n\r\n",
       seconds(120)},
      {"zero", "HTTP/1.1 503 x\r\nRetry-After: 0\r\n\r\n", seconds(0)},
      {"IMF date", "HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       seconds(30)},
      {"RFC 850 date",
       "HTTP/1.1 503 x\r\nRetry-After: Sunday, 06-Nov-94 08:49:37 GMT\r\n\r\n",
       seconds(30)},
      {"asctime date", "HTTP/1.1 503 x\r\nRetry-After: Sun Nov  6 08:49:37 1994\r\n\r\n",
       seconds(30)},
      {"a date already past", "HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n\r\n",
       seconds(0)},
      {"no such line", "HTTP/1.1 503 x\r\nX-Retry: 5\r\n\r\n", std::nullopt},
      {"not a number", "HTTP/1.1 503 x\r\nRetry-After: soon\r\n\r\n", std::nullopt},
      {"a negative number", "HTTP/1.1 503 x\r\nRetry-After: -5\r\n\r\n", std::nullopt},
      {"a number and more", "HTTP/1.1 503 x\r\nRetry-After: 5s\r\n\r\n", std::nullopt},
      {"a bad date", "HTTP/1.1 503 x\r\nRetry-After: Sun, 31 Feb 1994 08:49:37 GMT\r\n\r\n",
       std::nullopt},
      {"the status line is no header", "Retry-After: 5\r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RetryAfter(c.headers, now), c.wait);
  }
}

TEST(RetryAfterTest, HugeNumberIsALongWait) {
  // Twenty-three digits overflow 64 bits, so from_chars reports out of range and the wait becomes
  // seconds::max().
  EXPECT_EQ(RetryAfter("HTTP/1.1 503 x\r\nRetry-After: 99999999999999999999999\r\n\r\n",
                       Example()),
            seconds::max());
}

}  // namespace
}  // namespace orlecta
