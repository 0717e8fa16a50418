#include "serve/request_guard.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kOther[] = "0123456789abcdef0123456789abcdee";

TEST(RequestGuardTest, Cases) {
  const RequestGuard guard(8936, kToken);
  const std::string cookie = std::string("theme=dark; orlecta_token=") + kToken;
  const std::string wrongCookie = std::string("orlecta_token=") + kOther;
  const struct {
    const char* what;
    GuardedRequest request;
    GuardVerdict verdict;
  } cases[] = {
      {"the page with its cookie",
       {"GET", "/", "127.0.0.1:8936", std::nullopt, cookie}, GuardVerdict::kAllowed},
      {"by the name localhost",
       {"GET", "/api/progress", "localhost:8936", std::nullopt, cookie},
       GuardVerdict::kAllowed},
      {"the address printed: the token in the query",
       {"GET", "/", "127.0.0.1:8936", std::nullopt, "", std::nullopt, kToken},
       GuardVerdict::kAllowed},
      {"the token in the query counts for / only",
       {"GET", "/api/export.csv", "127.0.0.1:8936", std::nullopt, "",
        std::nullopt, kToken},
       GuardVerdict::kNoToken},
      {"the token in a header",
       {"GET", "/api/progress", "127.0.0.1:8936", std::nullopt, "", kToken},
       GuardVerdict::kAllowed},
      {"no token", {"GET", "/", "127.0.0.1:8936", std::nullopt, ""},
       GuardVerdict::kNoToken},
      {"another token", {"GET", "/", "127.0.0.1:8936", std::nullopt, wrongCookie},
       GuardVerdict::kNoToken},
      {"a shorter token",
       {"GET", "/", "127.0.0.1:8936", std::nullopt, "orlecta_token=0123"},
       GuardVerdict::kNoToken},
      {"another host (DNS rebinding)",
       {"GET", "/", "evil.example:8936", std::nullopt, cookie},
       GuardVerdict::kWrongHost},
      {"another port", {"GET", "/", "127.0.0.1:80", std::nullopt, cookie},
       GuardVerdict::kWrongHost},
      {"no host", {"GET", "/", "", std::nullopt, cookie}, GuardVerdict::kWrongHost},
      {"a start from the page",
       {"POST", "/api/start", "127.0.0.1:8936", "http://127.0.0.1:8936", cookie},
       GuardVerdict::kAllowed},
      {"a start without an origin",
       {"POST", "/api/start", "127.0.0.1:8936", std::nullopt, cookie},
       GuardVerdict::kWrongOrigin},
      {"a start from another site",
       {"POST", "/api/start", "127.0.0.1:8936", "http://evil.example", cookie},
       GuardVerdict::kWrongOrigin},
      {"a stop from the other name of the page",
       {"POST", "/api/stop", "127.0.0.1:8936", "http://localhost:8936", cookie},
       GuardVerdict::kWrongOrigin},
      {"a start with the token in the query only",
       {"POST", "/", "127.0.0.1:8936", "http://127.0.0.1:8936", "",
        std::nullopt, kToken},
       GuardVerdict::kNoToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(guard.Check(c.request), c.verdict);
  }
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kWrongHost), 421);
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kNoToken), 403);
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kWrongOrigin), 403);
}

TEST(RequestGuardTest, TokenCookie) {
  const RequestGuard guard(8936, kToken);
  EXPECT_EQ(guard.TokenCookie(), std::string("orlecta_token=") + kToken +
                                     "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(CookieValueTest, Cases) {
  EXPECT_EQ(CookieValue("a=1; orlecta_token=x", "orlecta_token"), "x");
  EXPECT_EQ(CookieValue("orlecta_token=x;b=2", "orlecta_token"), "x");
  EXPECT_EQ(CookieValue("my_orlecta_token=x", "orlecta_token"), std::nullopt);
  EXPECT_EQ(CookieValue("orlecta_tokenx=y", "orlecta_token"), std::nullopt);
  EXPECT_EQ(CookieValue("", "orlecta_token"), std::nullopt);
}

}  // namespace
}  // namespace orlecta
