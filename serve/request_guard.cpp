/*
 * Applies the guard's checks in order: the Host first, then the token unless the request is a GET
 * or HEAD of a page file, then the Origin for any other method.
 */
#include "serve/request_guard.h"

#include <utility>

namespace orlecta {

RequestGuard::RequestGuard(int port, std::string token)
    : host_("127.0.0.1:" + std::to_string(port)),
      localhost_("localhost:" + std::to_string(port)),
      token_(std::move(token)) {}

bool RequestGuard::IsToken(std::string_view candidate) const {
  // A length mismatch returns at once. Otherwise every byte is XORed and the results ORed, so the
  // time depends only on the length.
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
  const bool reads = request.method == "GET" || request.method == "HEAD";
  if (reads && request.pageFile) return GuardVerdict::kAllowed;
  if (!request.token || !IsToken(*request.token)) {
    return GuardVerdict::kNoToken;
  }
  if (!reads) {
    const std::string own = "http://" + std::string(request.host);
    if (!request.origin || *request.origin != own) {
      return GuardVerdict::kWrongOrigin;
    }
  }
  return GuardVerdict::kAllowed;
}

int RequestGuard::StatusOf(GuardVerdict verdict) {
  return verdict == GuardVerdict::kWrongHost ? 421 : 403;
}

}  // namespace orlecta
