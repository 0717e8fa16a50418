#ifndef ORLECTA_LOOKUP_REPLY_STATUS_H_
#define ORLECTA_LOOKUP_REPLY_STATUS_H_

// What a reply's header text says about the lookup's next step. Its status
// code is read by ReplyStatus() and judged by IsSuccessStatus(), both of
// web/headers.h with the rest of header reading.

#include <chrono>
#include <optional>
#include <string_view>

#include "web/headers.h"

namespace orlecta {

// RetryAfter()
//
// How long the reply with header text `headers` asks to wait before the
// next request, from its Retry-After line: a number of seconds, or an HTTP
// date (the IMF form, the obsolete RFC 850 form or asctime's) taken against
// `now`, a date already past being no wait. Nothing when the line is
// missing or its value is neither.
//
// Example:
//   EXPECT_EQ(RetryAfter("HTTP/1.1 429 x\r\nRetry-After: 7\r\n\r\n", now),
//             std::chrono::seconds(7));
std::optional<std::chrono::seconds> RetryAfter(
    std::string_view headers, std::chrono::system_clock::time_point now);

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_REPLY_STATUS_H_
