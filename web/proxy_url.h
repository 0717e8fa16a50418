#ifndef ORLECTA_WEB_PROXY_URL_H_
#define ORLECTA_WEB_PROXY_URL_H_

// A proxy server's address as people write it, in a setting or on the
// command line: "http://user:password@proxy.shop.lan:3128", or just
// "proxy.shop.lan:3128". Only HTTP proxies, which open a tunnel with
// CONNECT for HTTPS, are taken.

#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// ProxyAddress
//
// A proxy server, and the user name and password it asks for, if any,
// percent-decoded. The password is a secret: nothing of it is ever printed.
struct ProxyAddress {
  std::string host;  // as written; an IPv6 address keeps its brackets
  int port = 0;
  bool hasCredentials = false;  // a user name was written, even empty
  std::string user;
  std::string password;

  // "host:port", as WinINet and libcurl take a proxy server.
  std::string Server() const { return host + ":" + std::to_string(port); }

  friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

// ParseProxyUrl()
//
// Reads `text`, "[http://][USER[:PASSWORD]@]HOST[:PORT][/]": the scheme, if
// written, must be http (in any letter case); USER and PASSWORD may hold
// %XX escapes (a "@" or ":" of their own must be written so; a password may
// hold a bare "@", as the last one ends it); without a port, `defaultPort`.
// Nothing for a text that is no such address: another scheme, no host, a
// port outside 1 to 65535, a path, a character that no host name holds, a
// broken escape.
//
// Example:
//   auto proxy = ParseProxyUrl("http://shop:p%40ss@10.0.0.1:3128", 80);
//   EXPECT_EQ(proxy->Server(), "10.0.0.1:3128");
//   EXPECT_EQ(proxy->password, "p@ss");
//   EXPECT_EQ(ParseProxyUrl("socks5://10.0.0.1", 80), std::nullopt);
std::optional<ProxyAddress> ParseProxyUrl(std::string_view text,
                                          int defaultPort);

}  // namespace orlecta

#endif  // ORLECTA_WEB_PROXY_URL_H_
