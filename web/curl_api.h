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

#include <mutex>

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
inline BoundFunction<decltype(&::curl_easy_reset)> easyReset(
    kLibrary, "curl_easy_reset");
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
// The process-wide state that every request joins, whatever its thread: the
// resolved names and the cookie store, each behind a lock of its own (TLS
// sessions stay with each thread's handle). Initialises libcurl on first
// use; safe when two threads make the first call at once.
CURLSH* SharedState();

// LockSharedCookies()
//
// Holds the lock of SharedState()'s cookie store until the lock returned
// goes out of scope: no transfer of another thread reads or changes the
// store meanwhile, while the calling thread may (libcurl takes the same
// lock again for it). For a change made of several calls, which another
// transfer must see whole or not at all.
std::unique_lock<std::recursive_mutex> LockSharedCookies();

// ThreadEasy()
//
// The calling thread's easy handle, made on first use and kept until the
// thread ends, reset (curl_easy_reset) for each request. It keeps the
// thread's open connections, so that the requests of one thread to one
// server travel on one connection; libcurl's connection pool may not be
// shared by threads that run at once. It takes part in the process's cookie
// store from the start. Null when libcurl cannot make one.
CURL* ThreadEasy();

// ReleaseRequest()
//
// Readies a handle of ThreadEasy() for its thread's next request once a
// request is done: its options back to their defaults (curl_easy_reset),
// its connections, TLS sessions and cookie engine kept.
void ReleaseRequest(CURL* easy);

}  // namespace curl
}  // namespace orlecta

#endif  // ORLECTA_WEB_CURL_API_H_
