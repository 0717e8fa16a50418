/*
 * Builds and reads CRLF-separated HTTP header text: it completes a request's headers with default
 * lines and picks their user agent, and it splits, names and searches the lines of a reply after
 * its status line. The request side works through the Text helpers, whose plain TextFind searches
 * match a name anywhere in the text and only in its exact letter case. The reply side works on
 * string_view, walks lines with HeaderLines and compares names in any ASCII letter case. The views
 * it returns point into the caller's text.
 */
#include "web/headers.h"

#include "text/text_between.h"

namespace orlecta {

Text PickUserAgent(std::string_view headers) {
  // This search also accepts the name in another letter case: a "user-agent:" line skips the
  // default. TextBetween below finds only the exact spelling.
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
  // An empty text takes Accept with no CRLF in front. Every later line is appended with one in
  // front, so the result never ends in CRLF.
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
  // Only a POST gains the form Content-Type; a PUT or GET does not.
  if (method == HttpMethod::kPost && TextFind(text, "Content-Type:") == -1) {
    text += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  // The cookie line is added even when the caller's headers hold one.
  if (!cookies.empty()) {
    // Cookie text that already holds "Cookie:" is taken as a whole line and follows a bare CRLF.
    // Other text gets the name put in front.
    const bool isLine = TextFind(cookies, "Cookie:") != -1;
    text = TextConcat({text, isLine ? "\r\n" : "\r\nCookie: ", cookies});
  }
  return text;
}

Text HeaderValue(std::string_view text) {
  // TextFind counts from 1, or gives -1 when nothing is found. So the right part, length minus
  // that position, starts just after the colon: "a:b:c" has length 5 and its colon at 2, so the 3
  // characters "b:c" are kept.
  const int32_t colon = TextFind(text, ":");
  if (colon == -1) return Text();
  return TextTrim(TextRight(text, TextLength(text) - colon));
}

void HeaderLines::Iterator::Advance(std::size_t from) {
  while (from < text_.size()) {
    std::size_t end = text_.find("\r\n", from);
    // A last line without CRLF runs to the text's end, and next_ becomes size + 2. The next
    // Advance then falls out of the loop into the npos state that equals end().
    if (end == std::string_view::npos) end = text_.size();
    if (end > from) {
      line_ = text_.substr(from, end - from);
      next_ = end + 2;
      return;
    }
    // end == from means an empty line: stepping over its CRLF goes on to the next one.
    from = end + 2;
  }
  line_ = std::string_view();
  next_ = std::string_view::npos;
}

std::string_view AfterStatusLine(std::string_view replyHeaders) {
  const std::size_t end = replyHeaders.find("\r\n");
  // A text without CRLF is a status line alone and has no header lines.
  return end == std::string_view::npos ? std::string_view()
                                       : replyHeaders.substr(end + 2);
}

std::string_view TrimHeaderSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A text of only spaces and tabs, or an empty one, trims to an empty view.
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view HeaderName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string_view();
  return TrimHeaderSpace(line.substr(0, colon));
}

bool IsHeader(std::string_view line, std::string_view name) {
  const std::string_view found = HeaderName(line);
  // An empty name is rejected, so ": x" is no header, even when the name sought is "".
  return !found.empty() && EqualsIgnoringAsciiCase(found, name);
}

std::optional<std::string_view> FindHeader(std::string_view lines,
                                           std::string_view name) {
  for (const std::string_view line : HeaderLines(lines)) {
    if (IsHeader(line, name)) {
      // IsHeader has already found a colon, so find(':') + 1 stays within the line.
      return TrimHeaderSpace(line.substr(line.find(':') + 1));
    }
  }
  return std::nullopt;
}

int ReplyStatus(std::string_view headers) {
  // "HTTP/x.y NNN ..."
  if (headers.substr(0, 5) != "HTTP/") return 0;
  const std::size_t space = headers.find(' ');
  // After the first space there must be room for three characters. "HTTP/1.1 20" has size 11 and
  // its space at 8, so it falls short of 12 and gives 0.
  if (space == std::string_view::npos || headers.size() < space + 4) return 0;
  int status = 0;
  for (const char c : headers.substr(space + 1, 3)) {
    // Any non-digit among the three gives 0, as in "2x0".
    if (!IsAsciiDigit(c)) return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace orlecta
