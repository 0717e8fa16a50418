#ifndef ORLECTA_WEB_CURL_API_H_
#define ORLECTA_WEB_CURL_API_H_

// The libcurl functions the transport uses, each bound by name from
// libcurl.so.4 the first time it is called, so that a program that never
// makes a request never loads libcurl. Only curl's headers are used at build
// time; nothing links against it.

#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include "base/bind.h"

namespace orlecta {
namespace curl {

inline constexpr char kLibrary[] = "libcurl.so.4";

inline BoundFunction<decltype(&::curl_global_init)> globalInit(
    kLibrary, "curl_global_init");
inline BoundFunction<decltype(&::curl_easy_init)> easyInit(kLibrary,
                                                           "curl_easy_init");
inline BoundFunction<decltype(&::curl_easy_setopt)> easySetopt(
    kLibrary, "curl_easy_setopt");
inline BoundFunction<decltype(&::curl_easy_perform)> easyPerform(
    kLibrary, "curl_easy_perform");
inline BoundFunction<decltype(&::curl_easy_getinfo)> easyGetinfo(
    kLibrary, "curl_easy_getinfo");
inline BoundFunction<decltype(&::curl_easy_cleanup)> easyCleanup(
    kLibrary, "curl_easy_cleanup");
inline BoundFunction<decltype(&::curl_share_init)> shareInit(
    kLibrary, "curl_share_init");
inline BoundFunction<decltype(&::curl_share_setopt)> shareSetopt(
    kLibrary, "curl_share_setopt");
inline BoundFunction<decltype(&::curl_share_cleanup)> shareCleanup(
    kLibrary, "curl_share_cleanup");
inline BoundFunction<decltype(&::curl_slist_append)> slistAppend(
    kLibrary, "curl_slist_append");
inline BoundFunction<decltype(&::curl_slist_free_all)> slistFreeAll(
    kLibrary, "curl_slist_free_all");

// SharedState()
//
// The process-wide state that every request joins: one pool of connections,
// TLS sessions, resolved names and the cookie store, so that requests to one
// server travel on one connection. Initialises libcurl on first use.
CURLSH* SharedState();

}  // namespace curl
}  // namespace orlecta

#endif  // ORLECTA_WEB_CURL_API_H_
