/*
 * Chooses a proxy from environment variables read through a caller-supplied reader.
 * ProxyFromEnvironment checks the first set no_proxy variable with NoProxyCovers and then picks
 * the scheme's own variable, falling back to all_proxy. NoProxyCovers splits the list into
 * entries. It matches a host that Ipv4 parses, or that holds a colon, against address entries and
 * CIDR networks with EntryCoversAddress, and any other host against name suffixes with
 * EntryCoversName.
 */
#include "web/proxy_environment.h"

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace orlecta {
namespace {

// The first of the variables `names` that is set, or nothing.
std::optional<std::string> FirstSet(const EnvironmentReader& read,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // Returns on the first set variable even if its value is empty, so a later name in `names` is
    // not consulted.
    if (std::optional<std::string> value = read(name)) return value;
  }
  return std::nullopt;
}

// `text` as an IPv4 address, a.b.c.d in decimal.
std::optional<uint32_t> Ipv4(std::string_view text) {
  uint32_t address = 0;
  int parts = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    uint32_t part = 0;
    // At most three digits per part, so `part` stays at 999 or less before the 255 check; "0001"
    // therefore fails when the fourth digit is not a dot.
    while (digits < text.size() && IsAsciiDigit(text[digits]) && digits < 3) {
      part = part * 10 + static_cast<uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || part > 255) return std::nullopt;
    address = address << 8 | part;
    text.remove_prefix(digits);
    ++parts;
    if (parts < 4) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

bool IsIpAddress(std::string_view host) {
  // Any colon is taken as an IPv6 address, so such a host is compared only as a whole, never by
  // name suffix.
  return Ipv4(host).has_value() || host.find(':') != std::string_view::npos;
}

// Whether the no_proxy entry `entry` covers the IP address `host`.
bool EntryCoversAddress(std::string_view entry, std::string_view host) {
  const std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos) {
    // Without "/", an entry matches only the identical address text, which is how "::1" covers
    // "[::1]" once the brackets are stripped.
    return EqualsIgnoringAsciiCase(entry, host);
  }
  const std::optional<uint32_t> network = Ipv4(entry.substr(0, slash));
  const std::optional<uint32_t> address = Ipv4(host);
  const std::string_view bitsText = entry.substr(slash + 1);
  if (!network || !address || bitsText.empty() || bitsText.size() > 2) {
    return false;
  }
  int bits = 0;
  for (const char c : bitsText) {
    if (!IsAsciiDigit(c)) return false;
    bits = bits * 10 + (c - '0');
  }
  if (bits > 32) return false;
  // Zero bits is its own case because shifting a 32-bit value by 32 is undefined; "/8" gives mask
  // 0xFF000000.
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (*network & mask) == (*address & mask);
}

// Whether the no_proxy entry `entry` covers the host name `host`.
bool EntryCoversName(std::string_view entry, std::string_view host) {
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  // Leading and trailing dots are ignored, so ".mi.com" and "mi.com." both act as "mi.com"; an
  // entry longer than the host cannot cover it.
  if (entry.empty() || entry.size() > host.size()) return false;
  if (entry.size() == host.size()) return EqualsIgnoringAsciiCase(entry, host);
  return host[host.size() - entry.size() - 1] == '.' &&
         EqualsIgnoringAsciiCase(host.substr(host.size() - entry.size()),
                                 entry);
}

}  // namespace

bool NoProxyCovers(std::string_view noProxy, std::string_view host) {
  if (noProxy == "*") return true;
  // Brackets come off an IPv6 literal so it compares with entries written without them.
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  const bool address = IsIpAddress(host);
  constexpr std::string_view kSeparators = ", \t";
  std::size_t at = 0;
  while (at < noProxy.size()) {
    const std::size_t start = noProxy.find_first_not_of(kSeparators, at);
    if (start == std::string_view::npos) break;
    std::size_t end = noProxy.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = noProxy.size();
    const std::string_view entry = noProxy.substr(start, end - start);
    at = end;
    // A "*" inside a list also covers every host, as "a, *, b" does.
    if (entry == "*") return true;
    if (address ? EntryCoversAddress(entry, host)
                : EntryCoversName(entry, host)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> ProxyFromEnvironment(const EnvironmentReader& read,
                                                bool secure,
                                                std::string_view host) {
  if (const std::optional<std::string> noProxy =
          FirstSet(read, {"no_proxy", "NO_PROXY"})) {
    if (NoProxyCovers(*noProxy, host)) return std::nullopt;
  }
  std::optional<std::string> proxy =
      secure ? FirstSet(read, {"https_proxy", "HTTPS_PROXY"})
             : FirstSet(read, {"http_proxy"});
  // all_proxy is used only when the scheme's own variable is not set at all. One set to empty
  // stays empty and means direct below.
  if (!proxy) proxy = FirstSet(read, {"all_proxy", "ALL_PROXY"});
  if (!proxy || proxy->empty()) return std::nullopt;
  return proxy;
}

}  // namespace orlecta
