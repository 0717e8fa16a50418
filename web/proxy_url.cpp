#include "web/proxy_url.h"

#include "text/text.h"

namespace orlecta {
namespace {

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its %XX escapes decoded; nothing for a broken escape or a
// zero byte, which no user name or password can hold.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '%') {
      // The two hex digits must both exist: "%4" at the end of the text is refused.
      if (at + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[at + 1]);
      const int low = HexValue(text[at + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For example, "%2F" gives 2 * 16 + 15 = 47.
      c = static_cast<char>(high * 16 + low);
      at += 2;
    }
    // A literal zero byte is refused the same as a decoded one.
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }
  return decoded;
}

bool IsHostNameCharacter(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' ||
         c == '_';
}

bool IsIpv6Character(char c) {
  return HexValue(c) >= 0 || c == ':' || c == '.';
}

std::optional<int> PortNumber(std::string_view digits) {
  // Five digits at most, so `port` cannot overflow int before the range check; 0 is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<ProxyAddress> ParseProxyUrl(std::string_view text,
                                          int defaultPort) {
  constexpr std::string_view kSchemeEnd = "://";
  // Text without "://" is read as host and port directly; with it, only "http" in any letter case
  // is accepted.
  if (const std::size_t scheme = text.find(kSchemeEnd);
      scheme != std::string_view::npos) {
    if (!EqualsIgnoringAsciiCase(text.substr(0, scheme), "http")) {
      return std::nullopt;
    }
    text.remove_prefix(scheme + kSchemeEnd.size());
  }
  // Only one trailing "/" is removed; any other path makes the host check below fail.
  if (text.ends_with('/')) text.remove_suffix(1);

  ProxyAddress proxy;
  // The last "@" ends the user name and password: a password written with
  // a bare "@" still reads as meant.
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = text.substr(0, at);
    // The first colon splits user from password, so a password may itself hold ":".
    const std::size_t colon = userInfo.find(':');
    std::optional<std::string> user = PercentDecoded(userInfo.substr(0, colon));
    std::optional<std::string> password =
        colon == std::string_view::npos
            ? std::string()
            : PercentDecoded(userInfo.substr(colon + 1));
    if (!user || !password) return std::nullopt;
    proxy.hasCredentials = true;
    proxy.user = std::move(*user);
    proxy.password = std::move(*password);
    text.remove_prefix(at + 1);
  }

  std::string_view host = text;
  std::optional<std::string_view> port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    // "[]" with nothing inside, or a "[" that is never closed, is refused.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    for (const char c : text.substr(1, close - 1)) {
      if (!IsIpv6Character(c)) return std::nullopt;
    }
    // The brackets stay part of `host`.
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      // After "]" only ":port" may follow.
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    if (const std::size_t colon = text.find(':');
        colon != std::string_view::npos) {
      // The first colon splits host from port, so "a:b:c" leaves a port of "b:c" that PortNumber
      // refuses.
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!IsHostNameCharacter(c)) return std::nullopt;
    }
  }
  proxy.host = std::string(host);
  if (port) {
    const std::optional<int> number = PortNumber(*port);
    if (!number) return std::nullopt;
    proxy.port = *number;
  } else {
    proxy.port = defaultPort;
  }
  return proxy;
}

}  // namespace orlecta
