#ifndef ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
#define ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "lookup/activation_page.h"
#include "lookup/backoff.h"
#include "web/failure.h"

namespace orlecta {

// What became of one lookup.
enum class LookupStatus {
  kAnswered,  // a page came, with the model or the date
  kNoRecord,  // a page came, with neither
  kFailed,    // no page: no connection, a refused certificate, a timeout,
              // an empty reply, or an HTTP status other than 2xx
  kBlank,     // no lookup: a batch's line that was blank (BlankResult())
};

// LookupResult
//
// The outcome of LookupActivation(): the status, the values in code page
// 936 (for the program's text output) and in UTF-8 as the page wrote them,
// and for a failure, why the exchange brought no reply, a short reason
// and the HTTP status when one came.
struct LookupResult {
  LookupStatus status = LookupStatus::kFailed;
  ActivationFields fields;      // code page 936
  ActivationFields utf8Fields;  // UTF-8
  // Why no usable reply came: kNone when one did (whatever its status), for
  // a line not asked, and in an answer a ledger gives back. A reply whose
  // status cannot be read counts as no connection (kConnect); a reply of
  // 407 as kProxyAuth.
  WebFailure failure = WebFailure::kNone;
  // The reason scripts read, derived from `failure` and the reply when the
  // store was asked (as a ledger gives it back otherwise). Empty, or for
  // kFailed: "connect", "tls", "timeout", "too large",
  // "redirect", "empty reply", "cancelled", "proxy" (the proxy could not be
  // reached, or refused the connection to the store), "proxy auth" (it
  // wants a user name and password it did not get or did not take; also
  // for a reply of 407), or "http " and the status ("http 503").
  std::string error;
  // Whether the line was never asked because a batch gave up on the store
  // (UnreachableResult(); `error` is then kUnreachableError).
  bool unreachable = false;
  // The final reply's status code; 0 when no reply came.
  int httpStatus = 0;
  // With a ledger: when the store gave this answer (UTC, ISO 8601, as
  // "2026-12-13T12:36:29Z"; empty for a line never asked), and whether it
  // was given in an earlier run, the answer coming from the ledger.
  std::string answeredAt;
  bool fromLedger = false;
};

// NoReplyCame()
//
// Whether `result` failed without any HTTP reply from the store, as its
// `failure` says: no connection (kConnect: refused, reset, a name that does
// not resolve, or a proxy that says it cannot reach the store), a TLS
// handshake that failed or never ended (kTls), or no reply in time
// (kTimeout). A reply of any status, an empty one included, is a reply. A
// proxy that cannot be reached or wants a password is no outage of the
// store: waiting does not mend it.
//
// Example:
//   EXPECT_TRUE(NoReplyCame({.failure = WebFailure::kConnect}));
//   EXPECT_FALSE(NoReplyCame({.failure = WebFailure::kProxy}));
bool NoReplyCame(const LookupResult& result);

// The error of a lookup its caller stopped (LookupActivation()'s `stop`).
inline constexpr char kCancelledError[] = "cancelled";

// The errors of a lookup whose proxy could not be reached or refused the
// connection to the store, and of one whose proxy wants a user name and
// password it did not get or did not take.
inline constexpr char kProxyError[] = "proxy";
inline constexpr char kProxyAuthError[] = "proxy auth";

// The error of a line that a batch gave up on without asking the store.
inline constexpr char kUnreachableError[] = "unreachable";

// UnreachableResult()
//
// The result of a line that was not looked up because the store had been
// unreachable for too long: failed, with the error kUnreachableError.
LookupResult UnreachableResult();

// BlankResult()
//
// The result of a batch's line that is empty once its surrounding spaces
// and tabs are taken off: not looked up, not recorded, no failure; status
// kBlank, every other field empty.
LookupResult BlankResult();

// UseProxyForLookups()
//
// How the lookups from now on reach the store: nothing for the system's
// proxy settings (Windows' Internet Options; on Linux the variables
// https_proxy, all_proxy and no_proxy, as curl reads them), the empty text
// for a direct connection, else the proxy's address as ParseProxyUrl()
// (web/proxy_url.h) reads it, "http://user:password@host:port". The
// system's settings until it is called; call it before the first lookup.
//
// Example:
//   UseProxyForLookups("http://shop:secret@10.0.0.1:3128");
void UseProxyForLookups(std::optional<std::string> proxy);

// The most times a lookup is tried again after a 429 or 503 reply.
inline constexpr int kMaxRetries = 3;
// The longest wait a Retry-After is obeyed for.
inline constexpr std::chrono::seconds kMaxRetryWait{60};

// LookupActivation()
//
// Posts `imei` (code page 936, sent exactly as typed) to the registration
// page of the maker's Hong Kong store and returns the model and the date
// that the reply's page holds. A reply of 429 or 503 is asked again, after
// the wait its Retry-After names (at most 60 s) or else after 1, 2 and 4 s,
// at most three times; `backoff` holds every lookup that shares it back for
// that wait, and this one waits for any wait in force before each request.
// Only the first 128 MiB of a reply are read. Once `stop` is requested the
// lookup ends within about a second, failed with the error "cancelled".
//
// Example:
//   Backoff backoff;
//   LookupResult result = LookupActivation("860000000000001", backoff);
//   if (result.status == LookupStatus::kFailed) { /* result.error says why */ }
LookupResult LookupActivation(std::string_view imei, Backoff& backoff,
                              std::stop_token stop = {});

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
