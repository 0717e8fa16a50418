#ifndef ORLECTA_WEB_HEADERS_H_
#define ORLECTA_WEB_HEADERS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "text/text.h"
#include "web/http_method.h"

namespace orlecta {

// The user agent sent when the caller's headers name none.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// PickUserAgent()
//
// The user agent named by a "User-Agent:" line of `headers` (header lines
// separated by CRLF), else the default agent.
//
// Example:
//   EXPECT_EQ(PickUserAgent("User-Agent: x/1"), "x/1");
//   EXPECT_EQ(PickUserAgent(""), kDefaultUserAgent);
Text PickUserAgent(std::string_view headers);

// AddDefaultHeaders()
//
// `headers` completed by the default Accept, Referer (`url`) and
// Accept-Language lines, a form Content-Type for a POST, and a
// Cookie line for a non-empty `cookies`. Lines are separated by CRLF, with
// none after the last.
//
// Example:
//   EXPECT_EQ(AddDefaultHeaders("", "http://a/", HttpMethod::kGet, ""),
//             "Accept: */*\r\nReferer: http://a/\r\nAccept-Language: zh-cn");
Text AddDefaultHeaders(std::string_view headers, std::string_view url,
                       HttpMethod method, std::string_view cookies);

// HeaderValue()
//
// Everything after the first colon of `text`, trimmed of spaces (TextTrim());
// empty without colon.
//
// Example:
//   EXPECT_EQ(HeaderValue("Name:  v "), "v");
Text HeaderValue(std::string_view text);

// HeaderLines
//
// The lines of a header text, split at each CRLF, each without its CRLF;
// empty lines are passed over. A view: the text must outlive it. Every
// reader of header lines, request or reply, walks them with this.
//
// Example:
//   for (std::string_view line : HeaderLines("A: 1\r\n\r\nB: 2")) ...
//     gives "A: 1", then "B: 2".
class HeaderLines {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    Iterator() = default;
    std::string_view operator*() const { return line_; }
    Iterator& operator++() {
      Advance(next_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return next_ == other.next_;
    }

   private:
    friend class HeaderLines;
    Iterator(std::string_view text, std::size_t from) : text_(text) {
      Advance(from);
    }
    // Finds the first line that is not empty at or behind `from`.
    void Advance(std::size_t from);

    std::string_view text_;
    std::string_view line_;
    std::size_t next_ = std::string_view::npos;  // npos: at the end
  };

  explicit HeaderLines(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(); }

 private:
  std::string_view text_;
};

// AfterStatusLine()
//
// The header lines of a reply's header text: what follows its first line,
// the status line, whatever that line says. Empty for a text of one line.
//
// Example:
//   EXPECT_EQ(AfterStatusLine("HTTP/1.1 200 OK\r\nA: 1\r\n"), "A: 1\r\n");
std::string_view AfterStatusLine(std::string_view replyHeaders);

// TrimHeaderSpace()
//
// `text` without the spaces and tabs at its beginning and end, as HTTP
// allows around a header's value.
//
// Example:
//   EXPECT_EQ(TrimHeaderSpace("\t a b  "), "a b");
std::string_view TrimHeaderSpace(std::string_view text);

// HeaderName()
//
// The name of the header line `line`: what stands before its first colon,
// without spaces and tabs around it. Empty for a line without colon, which
// is no header line.
//
// Example:
//   EXPECT_EQ(HeaderName("Content-Type : text/plain"), "Content-Type");
std::string_view HeaderName(std::string_view line);

// IsHeader()
//
// Whether `line` is a line of the header `name`, its name in any letter
// case.
//
// Example:
//   EXPECT_TRUE(IsHeader("cookie: a=1", "Cookie"));
//   EXPECT_FALSE(IsHeader("X-Cookie: a=1", "Cookie"));
bool IsHeader(std::string_view line, std::string_view name);

// FindHeader()
//
// The value of the first line of `lines` (header lines separated by CRLF, no
// status line: see AfterStatusLine()) that is the header `name`, without the
// spaces and tabs around it; nothing when no line is.
//
// Example:
//   EXPECT_EQ(FindHeader("A: 1\r\nlocation:  /p \r\n", "Location"), "/p");
std::optional<std::string_view> FindHeader(std::string_view lines,
                                           std::string_view name);

// ReplyStatus()
//
// The status code of the reply whose header text (status line first, CRLF
// line ends) is `headers`; 0 when there is no status line.
//
// Example:
//   EXPECT_EQ(ReplyStatus("HTTP/1.1 503 Service Unavailable\r\n\r\n"), 503);
//   EXPECT_EQ(ReplyStatus(""), 0);
int ReplyStatus(std::string_view headers);

// IsSuccessStatus()
//
// Whether `status` says the request succeeded: 200 to 299.
//
// Example:
//   EXPECT_TRUE(IsSuccessStatus(204));
//   EXPECT_FALSE(IsSuccessStatus(0));
bool IsSuccessStatus(int status);

}  // namespace orlecta

#endif  // ORLECTA_WEB_HEADERS_H_
