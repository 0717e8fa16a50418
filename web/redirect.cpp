#include "web/redirect.h"

#include <utility>

#include "web/headers.h"

namespace orlecta {
namespace {

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// The verb of the hop that follows a redirect with `status`, as browsers
// choose it.
Text NextVerb(int status, const Text& verb) {
  if (status == 303 && verb != "HEAD") return "GET";
  if ((status == 301 || status == 302) && verb == "POST") return "GET";
  return verb;
}

}  // namespace

RedirectChain::RedirectChain(RequestTarget first, std::string_view verb,
                             std::string_view headers, bool follow)
    : origin_(first),
      callerHeaders_(headers),
      follow_(follow),
      hop_{std::move(first), Text(verb), true, Text(headers)} {}

RedirectAction RedirectChain::Next(const ReplyHead& reply) {
  if (!follow_ || !IsRedirectStatus(reply.status) || !reply.location ||
      reply.location->empty()) {
    return RedirectAction::kDeliver;
  }
  if (!reply.locationWhole || !LocationIsSafe(*reply.location)) {
    return RedirectAction::kRefuse;
  }
  std::optional<RequestTarget> target =
      ResolveLocation(hop_.target, *reply.location);
  if (!target || followed_ == kMaxRedirects ||
      (hop_.target.secure && !target->secure)) {
    return RedirectAction::kWithhold;
  }

  ++followed_;
  Text verb = NextVerb(reply.status, hop_.verb);
  const bool sendsBody = hop_.sendsBody && verb == hop_.verb;
  leftOrigin_ = leftOrigin_ || !target->SameServer(origin_);
  hop_ = {std::move(*target), std::move(verb), sendsBody,
          RedirectHeaders(callerHeaders_, leftOrigin_, sendsBody)};
  return RedirectAction::kFollow;
}

Text RedirectHeaders(std::string_view headers, bool leftOrigin,
                     bool sendsBody) {
  Text kept;
  for (const std::string_view line : HeaderLines(headers)) {
    const bool dropped =
        (leftOrigin &&
         (IsHeader(line, "Cookie") || IsHeader(line, "Authorization"))) ||
        (!sendsBody && IsHeader(line, "Content-Type"));
    if (dropped) continue;
    if (!kept.empty()) kept += "\r\n";
    kept += line;
  }
  return kept;
}

}  // namespace orlecta
