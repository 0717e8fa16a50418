#ifndef ORLECTA_WEB_CURL_COOKIE_LIMIT_H_
#define ORLECTA_WEB_CURL_COOKIE_LIMIT_H_

// The bound on the cookie store of the process-wide curl share (libcurl
// itself keeps every cookie a server sets).

#include "web/curl_api.h"

namespace orlecta {
namespace curl {

// LimitSharedCookies()
//
// Removes cookies from the cookie store of SharedState() until at most
// kMaxCookiesPerHost remain for each host and kMaxCookies in all
// (web/cookie_limit.h), the oldest first: a cookie's age is when it was
// first seen in the store with its present value and expiry. The cookies
// kept are never taken out, not even for a moment: a transfer on another
// thread finds every one of them. Call it after each transfer that used
// the store. Safe to call from several threads.
void LimitSharedCookies();

}  // namespace curl
}  // namespace orlecta

#endif  // ORLECTA_WEB_CURL_COOKIE_LIMIT_H_
