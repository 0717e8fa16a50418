/*
 * Runs RequestGuard::Check() over a table of requests for a guard on port 8936 with a 32-character
 * token, and each case names what it tries and the verdict it must get. The cases vary the token
 * (missing, different, shorter), the Host header (other name, other port, empty) and the Origin
 * header on POSTs to /api/start and /api/stop. The test then checks the HTTP status that
 * StatusOf() gives for each refusing verdict.
 */
#include "serve/request_guard.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
// Same length as kToken and different only in its last character, so the kNoToken expected for it
// shows the guard compares more than the token's length.
constexpr char kOther[] = "0123456789abcdef0123456789abcdee";

TEST(RequestGuardTest, Cases) {
  const RequestGuard guard(8936, kToken);
  const auto none = std::nullopt;
  const char* host = "127.0.0.1:8936";
  const char* own = "http://127.0.0.1:8936";
  // Each case holds a label for failure messages, the request as aggregate fields (method, path,
  // Host, Origin, token, and a trailing flag set only on the cases that fetch the page and its
  // script) and the expected verdict.
  const struct {
    const char* what;
    GuardedRequest request;
    GuardVerdict verdict;
  } cases[] = {
      {"the page's data with the token",
       {"GET", "/api/progress", host, none, kToken}, GuardVerdict::kAllowed},
      {"by the name localhost",
       {"GET", "/api/progress", "localhost:8936", none, kToken},
       GuardVerdict::kAllowed},
      {"the page without the token: it holds no secret",
       {"GET", "/", host, none, none, true}, GuardVerdict::kAllowed},
      {"its script, asked for its head only",
       {"HEAD", "/page.js", host, none, none, true}, GuardVerdict::kAllowed},
      {"no token", {"GET", "/api/progress", host, none, none},
       GuardVerdict::kNoToken},
      {"another token", {"GET", "/api/export.csv", host, none, kOther},
       GuardVerdict::kNoToken},
      {"a shorter token", {"GET", "/api/progress", host, none, "0123"},
       GuardVerdict::kNoToken},
      {"another host (DNS rebinding)",
       {"GET", "/api/progress", "evil.example:8936", none, kToken},
       GuardVerdict::kWrongHost},
      {"the page, by another host",
       {"GET", "/", "evil.example:8936", none, none, true},
       GuardVerdict::kWrongHost},
      {"another port", {"GET", "/", "127.0.0.1:80", none, kToken, true},
       GuardVerdict::kWrongHost},
      {"no host", {"GET", "/api/progress", "", none, kToken},
       GuardVerdict::kWrongHost},
      {"a start from the page",
       {"POST", "/api/start", host, own, kToken}, GuardVerdict::kAllowed},
      {"a start without an origin",
       {"POST", "/api/start", host, none, kToken}, GuardVerdict::kWrongOrigin},
      {"a start from another site",
       {"POST", "/api/start", host, "http://evil.example", kToken},
       GuardVerdict::kWrongOrigin},
      {"a stop from the other name of the page",
       {"POST", "/api/stop", host, "http://localhost:8936", kToken},
       GuardVerdict::kWrongOrigin},
      {"a start from the page without the token",
       {"POST", "/api/start", host, own, none}, GuardVerdict::kNoToken},
      {"a POST to a file of the page needs the token",
       {"POST", "/", host, own, none, true}, GuardVerdict::kNoToken},
  };
  for (const auto& c : cases) {
    // The loop alone would not say which row failed, so each case's label is attached to any
    // failure in its iteration.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(guard.Check(c.request), c.verdict);
  }
  // A wrong host maps to 421, while a missing token and a wrong origin both map to 403.
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kWrongHost), 421);
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kNoToken), 403);
  EXPECT_EQ(RequestGuard::StatusOf(GuardVerdict::kWrongOrigin), 403);
}

}  // namespace
}  // namespace orlecta
