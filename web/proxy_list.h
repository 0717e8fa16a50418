#ifndef ORLECTA_WEB_PROXY_LIST_H_
#define ORLECTA_WEB_PROXY_LIST_H_

// WinINet's proxy text, read for clients other than WinINet.

#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// ProxyServerFor()
//
// The proxy server that WinINet's proxy text `proxyList` names for URLs of
// `scheme` ("http" or "https"), as "host:port" (port 80 when none is
// written), or nothing for a direct connection. The text lists entries
// separated by spaces or semicolons; an entry "scheme=server" serves that
// scheme only and wins over a bare "server", which serves every scheme. A
// server may be written with a leading "http://".
//
// Example:
//   EXPECT_EQ(ProxyServerFor("http=p:8080", "http"), "p:8080");
//   EXPECT_EQ(ProxyServerFor("http=p:8080", "https"), std::nullopt);
//   EXPECT_EQ(ProxyServerFor("p", "https"), "p:80");
std::optional<std::string> ProxyServerFor(std::string_view proxyList,
                                          std::string_view scheme);

// BypassListCovers()
//
// Whether WinINet's proxy bypass list `bypassList` sends requests to
// `host` direct: entries separated by semicolons or spaces, each a host
// name or address in any letter case, where "*" stands for any run of
// characters; "<local>" covers every name without a dot.
//
// Example:
//   EXPECT_TRUE(BypassListCovers("*.mi.com;<local>", "www.mi.com"));
//   EXPECT_TRUE(BypassListCovers("<local>", "intranet"));
//   EXPECT_FALSE(BypassListCovers("mi.com", "www.mi.com"));
bool BypassListCovers(std::string_view bypassList, std::string_view host);

}  // namespace orlecta

#endif  // ORLECTA_WEB_PROXY_LIST_H_
