// The transport over WinINet. Every WinINet function is bound by name the
// first time it is called.

#include <windows.h>
#include <wininet.h>

#include <string>

#include "base/bind.h"
#include "web/transport.h"

namespace orlecta {
namespace transport {

static_assert(kFlagReload == INTERNET_FLAG_RELOAD);
static_assert(kFlagNeedFile == INTERNET_FLAG_NEED_FILE);
static_assert(kFlagNoCookies == INTERNET_FLAG_NO_COOKIES);
static_assert(kFlagNoAutoRedirect == INTERNET_FLAG_NO_AUTO_REDIRECT);
static_assert(kFlagSecure == INTERNET_FLAG_SECURE);
static_assert(kFlagIgnoreRedirectToHttps ==
              INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);

namespace {

BoundFunction<decltype(&::InternetOpenA)> internetOpenA("wininet.dll",
                                                        "InternetOpenA");
BoundFunction<decltype(&::InternetConnectA)> internetConnectA(
    "wininet.dll", "InternetConnectA");
BoundFunction<decltype(&::HttpOpenRequestA)> httpOpenRequestA(
    "wininet.dll", "HttpOpenRequestA");
BoundFunction<decltype(&::HttpSendRequestA)> httpSendRequestA(
    "wininet.dll", "HttpSendRequestA");
BoundFunction<decltype(&::InternetReadFile)> internetReadFile(
    "wininet.dll", "InternetReadFile");
BoundFunction<decltype(&::HttpQueryInfoA)> httpQueryInfoA("wininet.dll",
                                                          "HttpQueryInfoA");
BoundFunction<decltype(&::InternetSetOptionA)> internetSetOptionA(
    "wininet.dll", "InternetSetOptionA");
BoundFunction<decltype(&::InternetCloseHandle)> internetCloseHandle(
    "wininet.dll", "InternetCloseHandle");

HINTERNET Raw(const Handle& handle) {
  return reinterpret_cast<HINTERNET>(handle.get());
}

Handle Wrap(HINTERNET raw) { return Handle(reinterpret_cast<Object*>(raw)); }

void SetTimeout(HINTERNET request, DWORD option, DWORD milliseconds) {
  internetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
}

// The size WinINet is first asked to fill with the reply header text; most
// replies fit.
constexpr DWORD kHeaderBufferSize = 5000;

}  // namespace

void CloseObject(Object* object) {
  internetCloseHandle(reinterpret_cast<HINTERNET>(object));
}

Handle OpenInternet(std::string_view agent,
                    std::optional<std::string_view> proxy) {
  const std::string agentText(agent);
  if (!proxy.has_value()) {
    return Wrap(internetOpenA(agentText.c_str(), INTERNET_OPEN_TYPE_DIRECT,
                              nullptr, nullptr, 0));
  }
  const std::string proxyText(*proxy);
  return Wrap(internetOpenA(agentText.c_str(), INTERNET_OPEN_TYPE_PROXY,
                            proxyText.c_str(), "", 0));
}

Handle Connect(const Handle& internet, std::string_view host, int32_t port) {
  const std::string hostText(host);
  return Wrap(internetConnectA(Raw(internet), hostText.c_str(),
                               static_cast<INTERNET_PORT>(port), nullptr,
                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
}

Handle OpenRequest(const Handle& connection, std::string_view verb,
                   std::string_view path, std::string_view version,
                   uint32_t flags) {
  const std::string verbText(verb), pathText(path), versionText(version);
  HINTERNET request = httpOpenRequestA(
      Raw(connection), verbText.c_str(), pathText.c_str(), versionText.c_str(),
      nullptr, nullptr, flags, 0);
  if (request != nullptr) {
    // Windows applies these limits by default; Wine waits for ever unless
    // they are set, and only honours them on the request handle.
    SetTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, kSendTimeoutMs);
    SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, kReceiveTimeoutMs);
  }
  return Wrap(request);
}

bool SendRequest(const Handle& request, std::string_view headers,
                 const void* body, std::size_t bodySize) {
  return httpSendRequestA(Raw(request), headers.data(),
                          static_cast<DWORD>(headers.size()),
                          const_cast<void*>(body),
                          static_cast<DWORD>(bodySize)) != FALSE;
}

std::size_t ReadReply(const Handle& request, char* buffer, std::size_t size) {
  DWORD count = 0;
  if (!internetReadFile(Raw(request), buffer, static_cast<DWORD>(size),
                        &count)) {
    return 0;
  }
  return count;
}

std::optional<Text> RawReplyHeaders(const Handle& request) {
  std::string buffer(kHeaderBufferSize, '\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (httpQueryInfoA(Raw(request), HTTP_QUERY_RAW_HEADERS_CRLF,
                       buffer.data(), &length, nullptr)) {
      buffer.resize(length);
      // Wine answers a request that never got a reply with a lone CRLF.
      if (buffer.compare(0, 5, "HTTP/") != 0) return std::nullopt;
      return buffer;
    }
    // Too small: WinINet has said how much it needs; ask again.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        length <= buffer.size()) {
      return std::nullopt;
    }
    buffer.assign(length + 1, '\0');
  }
}

}  // namespace transport
}  // namespace orlecta
