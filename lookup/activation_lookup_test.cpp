#include "lookup/activation_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlecta {
namespace {

// Whether a lookup got no reply is told by why its exchange failed, never
// by the text of its error: only no connection, a failed TLS handshake and
// no reply in time count, and only when no reply came.
TEST(NoReplyCameTest, ToldByTheFailureAlone) {
  struct Case {
    std::string name;
    LookupResult result;
    bool noReply;
  };
  const auto failed = [](WebFailure failure, std::string error = "",
                         int httpStatus = 0) {
    LookupResult result;
    result.failure = failure;
    result.error = std::move(error);
    result.httpStatus = httpStatus;
    return result;
  };
  LookupResult answered = failed(WebFailure::kNone, "", 200);
  answered.status = LookupStatus::kAnswered;
  const std::vector<Case> cases = {
      {"connect", failed(WebFailure::kConnect, "connect"), true},
      {"tls", failed(WebFailure::kTls, "tls"), true},
      {"timeout", failed(WebFailure::kTimeout, "timeout"), true},
      {"too large", failed(WebFailure::kTooLarge, "too large"), false},
      {"redirect", failed(WebFailure::kRedirect, "redirect"), false},
      {"cancelled", failed(WebFailure::kCancelled, "cancelled"), false},
      {"proxy", failed(WebFailure::kProxy, "proxy"), false},
      {"proxy auth", failed(WebFailure::kProxyAuth, "proxy auth", 407), false},
      {"http 503", failed(WebFailure::kNone, "http 503", 503), false},
      {"empty reply", failed(WebFailure::kNone, "empty reply", 200), false},
      {"unreachable", UnreachableResult(), false},
      {"blank", BlankResult(), false},
      {"answered", answered, false},
      // The text alone decides nothing.
      {"text without failure", failed(WebFailure::kNone, "connect"), false},
      {"failure with other text", failed(WebFailure::kTimeout, "x"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoReplyCame(c.result), c.noReply) << c.name;
  }
}

}  // namespace
}  // namespace orlecta
