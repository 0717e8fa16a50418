#ifndef ORLECTA_WEB_HEADERS_H_
#define ORLECTA_WEB_HEADERS_H_

#include <cstdint>
#include <string_view>

#include "text/text.h"
#include "web/http_method.h"

namespace orlecta {

// The user agent sent when the caller's headers name none.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// PickUserAgent()
//
// The user agent named by a "User-Agent:" line of `headers` (header lines
// separated by CRLF), else the default agent.
//
// Example:
//   EXPECT_EQ(PickUserAgent("User-Agent: x/1"), "x/1");
//   EXPECT_EQ(PickUserAgent(""), kDefaultUserAgent);
Text PickUserAgent(std::string_view headers);

// AddDefaultHeaders()
//
// `headers` completed by the default Accept, Referer (`url`) and
// Accept-Language lines, a form Content-Type for a POST, and a
// Cookie line for a non-empty `cookies`. Lines are separated by CRLF, with
// none after the last.
//
// Example:
//   EXPECT_EQ(AddDefaultHeaders("", "http://a/", HttpMethod::kGet, ""),
//             "Accept: */*\r\nReferer: http://a/\r\nAccept-Language: zh-cn");
Text AddDefaultHeaders(std::string_view headers, std::string_view url,
                       HttpMethod method, std::string_view cookies);

// HeaderValue()
//
// Everything after the first colon of `text`, trimmed; empty without colon.
//
// Example:
//   EXPECT_EQ(HeaderValue("Name:  v "), "v");
Text HeaderValue(std::string_view text);

}  // namespace orlecta

#endif  // ORLECTA_WEB_HEADERS_H_
