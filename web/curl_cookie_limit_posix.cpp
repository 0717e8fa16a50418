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

void LimitSharedCookies(CURL* easy) {
  static std::mutex mutex;
  static CookieAges ages;
  const std::lock_guard<std::mutex> lock(mutex);

  curl_slist* listed = nullptr;
  if (easyGetinfo(easy, CURLINFO_COOKIELIST, &listed) != CURLE_OK) return;
  const CookieList list(listed);

  // The cookies still alive: an expired one stays listed until the store
  // next cleans up.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::string_view> lines;
  std::vector<CookieLine> cookies;
  std::vector<std::string_view> unread;
  for (const curl_slist* item = list.get(); item != nullptr;
       item = item->next) {
    const std::string_view line(item->data);
    const std::optional<CookieLine> cookie = ParseCookieLine(line);
    if (!cookie) {
      unread.push_back(line);
      continue;
    }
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
  const std::vector<std::size_t> dropped =
      CookiesToDrop(stored, kMaxCookiesPerHost, kMaxCookies);
  if (dropped.empty()) return;
  // An expired line added for a cookie that a server set does not take its
  // place (libcurl keeps the server's), so the store is emptied and the
  // cookies kept are added again, the oldest first, as they were listed; a
  // line this code cannot read is kept as it is.
  std::vector<bool> keep(lines.size(), true);
  for (std::size_t at : dropped) keep[at] = false;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (keep[i]) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return age[a] < age[b]; });
  easySetopt(easy, CURLOPT_COOKIELIST, "ALL");
  for (std::string_view kept : unread) {
    easySetopt(easy, CURLOPT_COOKIELIST, std::string(kept).c_str());
  }
  for (std::size_t at : order) {
    easySetopt(easy, CURLOPT_COOKIELIST, std::string(lines[at]).c_str());
  }
}

}  // namespace curl
}  // namespace orlecta
