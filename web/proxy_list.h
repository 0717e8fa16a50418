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

}  // namespace orlecta

#endif  // ORLECTA_WEB_PROXY_LIST_H_
