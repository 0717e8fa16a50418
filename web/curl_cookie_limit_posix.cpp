#include "web/curl_cookie_limit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "web/cookie_limit.h"
#include "web/curl_api.h"

namespace orlecta {
namespace curl {
namespace {

struct EasyCloser {
  void operator()(CURL* easy) const { easyCleanup(easy); }
};

// A handle of the share's that makes no transfer, only reads and changes
// the cookie store. The handle of a transfer will not do: once a reply has
// set as many cookies as libcurl takes from one reply, that handle takes no
// cookie line at all until its next request. Used under the store's lock
// only; made on first use (safely, when two threads come at once).
CURL* CookieEditor() {
  static const std::unique_ptr<CURL, EasyCloser> editor = [] {
    std::unique_ptr<CURL, EasyCloser> easy;
    if (SharedState() != nullptr) easy.reset(easyInit());
    if (easy) easySetopt(easy.get(), CURLOPT_SHARE, SharedState());
    return easy;
  }();
  return editor.get();
}

struct ListCloser {
  void operator()(curl_slist* list) const { slistFreeAll(list); }
};
using CookieList = std::unique_ptr<curl_slist, ListCloser>;

// When each cookie of the store was first seen as it stands: by a hash of
// its domain, path and name, the hash of its whole line and the order of its
// arrival. Entries of cookies that have left the store are forgotten, so this
// stays as small as the store.
class CookieAges {
 public:
  // The ages of `lines`, in their order; cookies not seen before (or seen
  // with another value or expiry) are newer than all others, in list order.
  std::vector<uint64_t> Update(const std::vector<std::string_view>& lines,
                               const std::vector<CookieLine>& cookies) {
    std::unordered_map<std::size_t, Entry> seen;
    std::vector<uint64_t> ages;
    ages.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t key = KeyOf(cookies[i]);
      const std::size_t whole = std::hash<std::string_view>()(lines[i]);
      auto known = entries_.find(key);
      Entry entry = known != entries_.end() && known->second.line == whole
                        ? known->second
                        : Entry{whole, next_++};
      seen[key] = entry;
      ages.push_back(entry.age);
    }
    entries_ = std::move(seen);
    return ages;
  }

 private:
  struct Entry {
    std::size_t line;
    uint64_t age;
  };

  static std::size_t KeyOf(const CookieLine& cookie) {
    std::string key;
    key.append(cookie.domain).append("\t").append(cookie.path);
    key.append("\t").append(cookie.name);
    return std::hash<std::string>()(key);
  }

  std::unordered_map<std::size_t, Entry> entries_;
  uint64_t next_ = 0;
};

}  // namespace

void LimitSharedCookies() {
  static CookieAges ages;
  // The store is read and cut back as one change: a transfer on another
  // thread sees it before or after, never in between.
  const std::unique_lock<std::recursive_mutex> lock = LockSharedCookies();
  CURL* editor = CookieEditor();
  if (editor == nullptr) return;

  curl_slist* listed = nullptr;
  if (easyGetinfo(editor, CURLINFO_COOKIELIST, &listed) != CURLE_OK) return;
  const CookieList list(listed);

  // The cookies still alive: an expired one stays listed until the store
  // next cleans up.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::string_view> lines;
  std::vector<CookieLine> cookies;
  for (const curl_slist* item = list.get(); item != nullptr;
       item = item->next) {
    const std::string_view line(item->data);
    const std::optional<CookieLine> cookie = ParseCookieLine(line);
    // A line this code cannot read stays as it is.
    if (!cookie) continue;
    if (cookie->expires != 0 && cookie->expires <= now) continue;
    lines.push_back(line);
    cookies.push_back(*cookie);
  }

  const std::vector<uint64_t> age = ages.Update(lines, cookies);
  if (cookies.size() <= kMaxCookiesPerHost) {
    // Too few to be over either limit.
    return;
  }
  std::vector<std::string> hosts;
  hosts.reserve(cookies.size());
  std::vector<StoredCookie> stored;
  stored.reserve(cookies.size());
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    hosts.push_back(CookieHost(cookies[i].domain));
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    stored.push_back({hosts[i], age[i]});
  }
  // Each cookie dropped is replaced by an expired copy of itself, which
  // the store then lets go of; the others stay where they are.
  for (const std::size_t at : CookiesToDrop(stored, kMaxCookiesPerHost,
                                            kMaxCookies)) {
    easySetopt(editor, CURLOPT_COOKIELIST,
               ExpiredCookieLine(lines[at]).c_str());
  }
}

}  // namespace curl
}  // namespace orlecta
