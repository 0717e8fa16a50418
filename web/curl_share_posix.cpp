#include <array>
#include <memory>
#include <mutex>

#include "web/curl_api.h"

namespace orlecta {
namespace curl {
namespace {

struct ShareCloser {
  void operator()(CURLSH* share) const { shareCleanup(share); }
};

struct EasyCloser {
  void operator()(CURL* easy) const { easyCleanup(easy); }
};

// One lock for each kind of data the share holds, and one for the share
// itself: libcurl asks for the one it is about to touch. Recursive, so that
// a thread that holds the cookie store's lock (LockSharedCookies()) can
// still make libcurl calls that take it.
std::array<std::recursive_mutex, CURL_LOCK_DATA_LAST>& ShareLocks() {
  static std::array<std::recursive_mutex, CURL_LOCK_DATA_LAST> locks;
  return locks;
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  ShareLocks()[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*) {
  ShareLocks()[data].unlock();
}

std::unique_ptr<CURLSH, ShareCloser> MakeShare() {
  globalInit(CURL_GLOBAL_DEFAULT);
  // Bound now: the share is cleaned up while the process exits, when
  // nothing should have to be looked up any more.
  shareCleanup.get();
  std::unique_ptr<CURLSH, ShareCloser> share(shareInit());
  if (share) {
    ShareLocks();  // made before libcurl can call for one
    shareSetopt(share.get(), CURLSHOPT_LOCKFUNC, &LockShare);
    shareSetopt(share.get(), CURLSHOPT_UNLOCKFUNC, &UnlockShare);
    // TLS sessions are not shared: each thread's handle keeps its own, and
    // resumes them on its own later connections. Shared, libcurl 7.88
    // (Debian 12's) hands one OpenSSL session object to the handshakes of
    // every thread that resumes it, and OpenSSL changes that object during
    // a handshake: ThreadSanitizer saw one thread free a session's
    // certificate chain while another copied it. Later libcurl hands each
    // handshake a copy (curl's pull request 14751).
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  return share;
}

}  // namespace

CURLSH* SharedState() {
  // Made once, by whichever thread comes first; the others wait for it.
  static const std::unique_ptr<CURLSH, ShareCloser> share = MakeShare();
  return share.get();
}

// A handle that takes part in the process's cookie store. Its cookie engine
// is switched on once, here: the first request reads the (empty) cookie
// file list and turns the engine on, and the curl_easy_reset after each
// request leaves it on, as it leaves the handle's connections open.
// Switching it on again for every request would add to that list, which a
// reset lets go of without freeing.
CURL* MakeThreadEasy() {
  if (SharedState() == nullptr) return nullptr;
  CURL* easy = easyInit();
  if (easy != nullptr) {
    easySetopt(easy, CURLOPT_SHARE, SharedState());
    easySetopt(easy, CURLOPT_COOKIEFILE, "");
  }
  return easy;
}

std::unique_lock<std::recursive_mutex> LockSharedCookies() {
  return std::unique_lock<std::recursive_mutex>(
      ShareLocks()[CURL_LOCK_DATA_COOKIE]);
}

CURL* ThreadEasy() {
  // Each thread's handle is cleaned up when its thread ends, before the
  // share (a static) at the end of the process.
  thread_local const std::unique_ptr<CURL, EasyCloser> easy(MakeThreadEasy());
  return easy.get();
}

void ReleaseRequest(CURL* easy) {
  // The cookie file list is read by now: freed here, as the reset would
  // drop it without freeing. For a handle on a share that holds the
  // cookies, this leaves the cookies where they are; the next request
  // joins the share again, and with it the store.
  easySetopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  easyReset(easy);
}

}  // namespace curl
}  // namespace orlecta
