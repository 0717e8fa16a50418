#ifndef ORLECTA_WEB_URL_H_
#define ORLECTA_WEB_URL_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// UrlHost()
//
// The host of `url` in lower case. Without `labelCount` the host is what
// stands between "https://" or "http://" and the next "/" (a URL without a
// scheme counts as http); `stripSubdomains` keeps its last two labels. With
// `labelCount` N (0 included) the host is cut to its last N + 2 labels (N + 1
// with `stripSubdomains`). The port stays only with `keepPort`.
//
// Example:
//   EXPECT_EQ(UrlHost("https://Alpha.BETA:444/a/B?x=1"), "alpha.beta");
//   EXPECT_EQ(UrlHost("https://Alpha.BETA:444/a", false, true), "alpha.beta:444");
//   EXPECT_EQ(UrlHost("http://e.d.c.b.a/", false, false, 0), "b.a");
Text UrlHost(std::string_view url, bool stripSubdomains = false,
             bool keepPort = false,
             std::optional<int32_t> labelCount = std::nullopt);

// UrlIsHttps()
//
// Whether `url` begins with "https://", in any letter case: the one test of
// the scheme that decides a request's TLS flags and proxy form.
//
// Example:
//   EXPECT_TRUE(UrlIsHttps("HTTPS://alpha.beta/"));
//   EXPECT_FALSE(UrlIsHttps("http://alpha.beta/"));
bool UrlIsHttps(std::string_view url);

// UrlPort()
//
// The port written after the host, else 443 for "https" and 80 otherwise.
//
// Example:
//   EXPECT_EQ(UrlPort("https://alpha.beta:444/a"), 444);
//   EXPECT_EQ(UrlPort("HTTPS://alpha.beta"), 443);
int32_t UrlPort(std::string_view url);

// UrlPath()
//
// From the first "/" after the host to the end of `url`, in its own letter
// case; "/" when there is none.
//
// Example:
//   EXPECT_EQ(UrlPath("https://Alpha.BETA:444/a/B?x=1"), "/a/B?x=1");
//   EXPECT_EQ(UrlPath("http://alpha.beta"), "/");
Text UrlPath(std::string_view url);

}  // namespace orlecta

#endif  // ORLECTA_WEB_URL_H_
