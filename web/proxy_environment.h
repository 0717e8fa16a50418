#ifndef ORLECTA_WEB_PROXY_ENVIRONMENT_H_
#define ORLECTA_WEB_PROXY_ENVIRONMENT_H_

// The proxy settings of a Unix environment, read as curl reads them: the
// system's proxy settings for the libcurl transport, as Windows' Internet
// Options are WinINet's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// Reads one environment variable: its value, or nothing when it is not set.
using EnvironmentReader =
    std::function<std::optional<std::string>(const char* name)>;

// ProxyFromEnvironment()
//
// The proxy that the variables `read` gives name for a request to `host`
// over HTTPS (`secure`) or plain HTTP, as curl chooses it; nothing for a
// direct connection. First no_proxy (else NO_PROXY): a host it covers
// (NoProxyCovers()) goes direct. Then https_proxy (else HTTPS_PROXY) for
// HTTPS, http_proxy for HTTP (in lower case only: a web server's CGI
// programs get the client's "Proxy:" header as HTTP_PROXY); where that is
// not set, all_proxy (else ALL_PROXY). A variable set to the empty text
// means direct. The value is given as it is written: ParseProxyUrl() reads
// it.
//
// Example:
//   EnvironmentReader read = ...;  // https_proxy=http://10.0.0.1:3128
//   EXPECT_EQ(ProxyFromEnvironment(read, true, "www.mi.com"),
//             "http://10.0.0.1:3128");
//   EXPECT_EQ(ProxyFromEnvironment(read, false, "www.mi.com"), std::nullopt);
std::optional<std::string> ProxyFromEnvironment(const EnvironmentReader& read,
                                                bool secure,
                                                std::string_view host);

// NoProxyCovers()
//
// Whether the no_proxy list `noProxy` sends requests to `host` direct, as
// curl reads it: entries separated by commas or white space; "*" alone
// covers every host; a name covers itself and every name below it
// ("mi.com" and ".mi.com" both cover "www.mi.com"), in any letter case; an
// IP address covers itself, and an IPv4 network written as ADDRESS/BITS
// every address in it.
//
// Example:
//   EXPECT_TRUE(NoProxyCovers("localhost, .mi.com", "www.mi.com"));
//   EXPECT_FALSE(NoProxyCovers("mi.com", "www.xmi.com"));
//   EXPECT_TRUE(NoProxyCovers("10.0.0.0/8", "10.1.2.3"));
bool NoProxyCovers(std::string_view noProxy, std::string_view host);

}  // namespace orlecta

#endif  // ORLECTA_WEB_PROXY_ENVIRONMENT_H_
