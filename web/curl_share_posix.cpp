#include <memory>

#include "web/curl_api.h"

namespace orlecta {
namespace curl {
namespace {

struct ShareCloser {
  void operator()(CURLSH* share) const { shareCleanup(share); }
};

std::unique_ptr<CURLSH, ShareCloser> MakeShare() {
  globalInit(CURL_GLOBAL_DEFAULT);
  // Bound now: the share is cleaned up while the process exits, when
  // nothing should have to be looked up any more.
  shareCleanup.get();
  std::unique_ptr<CURLSH, ShareCloser> share(shareInit());
  if (share) {
    // One thread uses it, so it needs no lock functions.
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
#ifndef ORLECTA_FRESH_CONNECTION_PER_REQUEST
    // The latency benchmark's build (bench/) keeps no TLS session between
    // requests.
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
#endif
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    shareSetopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  return share;
}

}  // namespace

CURLSH* SharedState() {
  static const std::unique_ptr<CURLSH, ShareCloser> share = MakeShare();
  return share.get();
}

}  // namespace curl
}  // namespace orlecta
