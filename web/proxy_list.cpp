#include "web/proxy_list.h"

#include "text/text.h"

namespace orlecta {
namespace {

std::string ServerAddress(std::string_view server) {
  constexpr std::string_view kHttp = "http://";
  if (StartsWithIgnoringAsciiCase(server, kHttp)) {
    server.remove_prefix(kHttp.size());
  }
  const std::size_t slash = server.find('/');
  if (slash != std::string_view::npos) server = server.substr(0, slash);
  std::string address(server);
  // A CERN proxy listens on port 80 unless told otherwise.
  if (address.find(':') == std::string::npos) address += ":80";
  return address;
}

}  // namespace

std::optional<std::string> ProxyServerFor(std::string_view proxyList,
                                          std::string_view scheme) {
  std::optional<std::string> forEveryScheme;
  std::size_t at = 0;
  while (at < proxyList.size()) {
    const std::size_t end = proxyList.find_first_of(" ;", at);
    const std::string_view entry = proxyList.substr(
        at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? proxyList.size() : end + 1;
    if (entry.empty()) continue;

    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!forEveryScheme) forEveryScheme = ServerAddress(entry);
      continue;
    }
    if (EqualsIgnoringAsciiCase(entry.substr(0, equals), scheme) &&
        equals + 1 < entry.size()) {
      return ServerAddress(entry.substr(equals + 1));
    }
  }
  return forEveryScheme;
}

}  // namespace orlecta
