#include "serve/request_guard.h"

#include <utility>

namespace orlecta {

RequestGuard::RequestGuard(int port, std::string token)
    : host_("127.0.0.1:" + std::to_string(port)),
      localhost_("localhost:" + std::to_string(port)),
      token_(std::move(token)) {}

bool RequestGuard::IsToken(std::string_view candidate) const {
  if (candidate.size() != token_.size()) return false;
  unsigned char differs = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    differs |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  }
  return differs == 0;
}

GuardVerdict RequestGuard::Check(const GuardedRequest& request) const {
  if (request.host != host_ && request.host != localhost_) {
    return GuardVerdict::kWrongHost;
  }
  const std::optional<std::string_view> cookie =
      CookieValue(request.cookies, kTokenCookie);
  const bool fromQuery = request.method == "GET" && request.path == "/" &&
                         request.tokenQuery && IsToken(*request.tokenQuery);
  if (!(cookie && IsToken(*cookie)) &&
      !(request.tokenHeader && IsToken(*request.tokenHeader)) && !fromQuery) {
    return GuardVerdict::kNoToken;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    const std::string own = "http://" + std::string(request.host);
    if (!request.origin || *request.origin != own) {
      return GuardVerdict::kWrongOrigin;
    }
  }
  return GuardVerdict::kAllowed;
}

std::string RequestGuard::TokenCookie() const {
  return std::string(kTokenCookie) + "=" + token_ +
         "; Path=/; HttpOnly; SameSite=Strict";
}

int RequestGuard::StatusOf(GuardVerdict verdict) {
  return verdict == GuardVerdict::kWrongHost ? 421 : 403;
}

std::optional<std::string_view> CookieValue(std::string_view cookies,
                                            std::string_view name) {
  while (!cookies.empty()) {
    const std::size_t end = cookies.find(';');
    std::string_view item = cookies.substr(0, end);
    cookies = end == std::string_view::npos ? std::string_view()
                                            : cookies.substr(end + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.size() > name.size() && item.substr(0, name.size()) == name &&
        item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace orlecta
