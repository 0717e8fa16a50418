#include "web/headers.h"

#include "text/text_between.h"

namespace orlecta {

Text PickUserAgent(std::string_view headers) {
  if (TextFind(headers, "User-Agent:", 1, true) == -1) {
    return Text(kDefaultUserAgent);
  }
  // The CRLF added at the end lets a last line be found as well.
  Text agent = TextTrim(
      TextBetween(TextConcat({headers, "\r\n"}), "User-Agent:", "\r\n"));
  if (!agent.empty()) return agent;
  // The name is spelled in another letter case, or its value is blank.
  return HeaderValue(headers);
}

Text AddDefaultHeaders(std::string_view headers, std::string_view url,
                       HttpMethod method, std::string_view cookies) {
  Text text(headers);
  if (text.empty()) {
    text = "Accept: */*";
  } else if (TextFind(text, "Accept:") == -1) {
    text += "\r\nAccept: */*";
  }
  if (TextFind(text, "Referer:") == -1) {
    text = TextConcat({text, "\r\nReferer: ", url});
  }
  if (TextFind(text, "Accept-Language:") == -1) {
    text += "\r\nAccept-Language: zh-cn";
  }
  if (method == HttpMethod::kPost && TextFind(text, "Content-Type:") == -1) {
    text += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  // The cookie line is added even when the caller's headers hold one.
  if (!cookies.empty()) {
    const bool isLine = TextFind(cookies, "Cookie:") != -1;
    text = TextConcat({text, isLine ? "\r\n" : "\r\nCookie: ", cookies});
  }
  return text;
}

Text HeaderValue(std::string_view text) {
  const int32_t colon = TextFind(text, ":");
  if (colon == -1) return Text();
  return TextTrim(TextRight(text, TextLength(text) - colon));
}

}  // namespace orlecta
