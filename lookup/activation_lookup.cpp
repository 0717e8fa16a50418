#include "lookup/activation_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lookup/reply_status.h"
#include "web/http_method.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

constexpr char kRegistrationPage[] = "https://www.mi.com/hk/registration";
constexpr char kImeiField[] = "imei=";
// The store's page is about 100 KB. A reply is cut at this size so that a
// store sending without end cannot exhaust the memory of the 32-bit Windows
// build, which would end the program (the page, its UTF-16 form and the
// answer must all fit in 2 GB).
constexpr std::size_t kMaxPageSize = std::size_t{128} * 1024 * 1024;

bool AsksToWait(int status) { return status == 429 || status == 503; }

constexpr int kProxyAuthenticationRequired = 407;

// The wait before retry number `retry` (0 for the first): what the reply
// asks for, at most a minute, else 1, 2 and 4 s.
std::chrono::milliseconds RetryWait(const Text& headers, int retry) {
  if (const auto asked = RetryAfter(headers, std::chrono::system_clock::now())) {
    return std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(*asked, kMaxRetryWait)),
        kMaxRetryWait);
  }
  return std::chrono::seconds(1 << retry);
}

// The short reason a script reads for an exchange that brought no reply,
// by why it brought none: the one place these codes are spelt.
const char* FailureName(WebFailure failure) {
  switch (failure) {
    case WebFailure::kNone: break;
    case WebFailure::kConnect: break;
    case WebFailure::kTls: return "tls";
    case WebFailure::kTimeout: return "timeout";
    case WebFailure::kTooLarge: return "too large";
    case WebFailure::kRedirect: return "redirect";
    case WebFailure::kCancelled: return kCancelledError;
    case WebFailure::kProxy: return kProxyError;
    case WebFailure::kProxyAuth: return kProxyAuthError;
  }
  return "connect";
}

LookupResult ResultOf(Bytes&& reply, const Text& headers, WebFailure failure) {
  LookupResult result;
  result.httpStatus = ReplyStatus(headers);
  if (result.httpStatus == 0) {
    // No status to read: whatever came is no reply, and the exchange said
    // why, or else the connection brought nothing usable.
    result.failure =
        failure == WebFailure::kNone ? WebFailure::kConnect : failure;
    result.error = FailureName(result.failure);
  } else if (result.httpStatus == kProxyAuthenticationRequired) {
    // Only a proxy says this: one that the platform let through as a
    // reply, such as a proxy's answer over plain HTTP.
    result.failure = WebFailure::kProxyAuth;
    result.error = FailureName(result.failure);
  } else if (!IsSuccessStatus(result.httpStatus)) {
    result.error = "http " + std::to_string(result.httpStatus);
  } else if (reply.empty()) {
    result.error = "empty reply";
  } else {
    // The UTF-8 values first: then the page is converted where it lies, so
    // that a reply of the whole 128 MiB is not held twice.
    result.utf8Fields = Utf8FieldsFromPage(reply);
    result.fields = FieldsFromPage(std::move(reply));
    const bool found =
        !result.fields.model.empty() || !result.fields.date.empty() ||
        !result.utf8Fields.model.empty() || !result.utf8Fields.date.empty();
    result.status = found ? LookupStatus::kAnswered : LookupStatus::kNoRecord;
  }
  return result;
}

// The proxy the lookups take, set at start-up (UseProxyForLookups()) and
// read by every lookup, on any thread.
struct LookupProxy {
  std::mutex mutex;
  std::optional<std::string> proxy;  // nothing: the system's settings
};

LookupProxy& TheLookupProxy() {
  static LookupProxy proxy;
  return proxy;
}

std::optional<std::string> CurrentLookupProxy() {
  LookupProxy& shared = TheLookupProxy();
  std::lock_guard lock(shared.mutex);
  return shared.proxy;
}

}  // namespace

void UseProxyForLookups(std::optional<std::string> proxy) {
  LookupProxy& shared = TheLookupProxy();
  std::lock_guard lock(shared.mutex);
  shared.proxy = std::move(proxy);
}

bool NoReplyCame(const LookupResult& result) {
  if (result.status != LookupStatus::kFailed || result.httpStatus != 0) {
    return false;
  }
  switch (result.failure) {
    case WebFailure::kConnect:
    case WebFailure::kTls:
    case WebFailure::kTimeout:
      return true;
    case WebFailure::kNone:
    case WebFailure::kTooLarge:
    case WebFailure::kRedirect:
    case WebFailure::kCancelled:
    case WebFailure::kProxy:
    case WebFailure::kProxyAuth:
      break;
  }
  return false;
}

LookupResult UnreachableResult() {
  LookupResult result;
  result.error = kUnreachableError;
  result.unreachable = true;
  return result;
}

LookupResult BlankResult() {
  LookupResult result;
  result.status = LookupStatus::kBlank;
  return result;
}

LookupResult LookupActivation(std::string_view imei, Backoff& backoff,
                              std::stop_token stop) {
  const Text body = TextConcat({kImeiField, imei});
  const std::optional<std::string> proxy = CurrentLookupProxy();
  for (int retry = 0;; ++retry) {
    if (!backoff.WaitForTurn(stop)) {
      return ResultOf(Bytes(), Text(), WebFailure::kCancelled);
    }
    Text headers;
    WebRequestOptions options;
    options.method = HttpMethod::kPost;
    options.bodyText = body;
    options.maxBodySize = kMaxPageSize;
    options.returnedHeaders = &headers;
    WebFailure failure = WebFailure::kNone;
    options.failure = &failure;
    options.stop = stop;
    if (proxy) options.proxy = *proxy;
    options.systemProxy = !proxy.has_value();
    Bytes reply = WebRequest(kRegistrationPage, options);
    if (AsksToWait(ReplyStatus(headers)) && retry < kMaxRetries) {
      backoff.HoldFor(RetryWait(headers, retry));
      continue;
    }
    return ResultOf(std::move(reply), headers, failure);
  }
}

}  // namespace orlecta
