// PickUserAgent(), AddDefaultHeaders() and HeaderValue(). Any text: a header
// value is a piece of it; the user agent is the default or a piece of the
// headers; completed headers begin with the caller's, hold every default
// line and are complete already. Headers put together with a "User-Agent:"
// line give its value.
//
// HeaderLines, FindHeader() and ReplyStatus(). Any text: its lines are
// pieces of it, in order, with nothing but CRLFs between and around them;
// a header found is a line of that name, its value a piece of the text
// without spaces or tabs around it; a status is 0 or comes from a status
// line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "web/headers.h"

namespace orlecta::fuzz {
namespace {

void CheckHeaderValue(std::string_view text, std::string_view name,
                      std::string_view value) {
  const Text any = HeaderValue(text);
  FUZZ_CHECK(Contains(text, any));
  if (TextFind(text, ":") == -1) FUZZ_CHECK(any.empty());
  // A name without a colon: the value is all after it, trimmed.
  const std::string asciiName = FromAlphabet(name, kPrintableAscii);
  if (asciiName.find(':') == std::string::npos) {
    const std::string line = asciiName + ":" + std::string(value);
    FUZZ_CHECK(HeaderValue(line) == TextTrim(value));
  }
}

void CheckUserAgent(std::string_view headers, std::string_view before,
                    std::string_view agent, std::string_view after) {
  const Text picked = PickUserAgent(headers);
  FUZZ_CHECK(picked == kDefaultUserAgent || Contains(headers, picked));
  if (TextFind(headers, "User-Agent:", 1, true) == -1) {
    FUZZ_CHECK(picked == kDefaultUserAgent);
  }
  // Lines of printable ASCII that name no agent around a "User-Agent:" line
  // with a value that is not blank.
  const std::string a = FromAlphabet(before, kPrintableAscii);
  const std::string b = FromAlphabet(after, kPrintableAscii);
  const std::string asciiAgent = FromAlphabet(agent, kPrintableAscii);
  const std::string value = TextTrim(asciiAgent);
  if (value.empty() || TextFind(a, "user-agent:", 1, true) != -1) return;
  const std::string built = a + "\r\nUser-Agent: " + asciiAgent + "\r\n" + b;
  FUZZ_CHECK(PickUserAgent(built) == value);
}

void CheckDefaults(std::string_view headers, std::string_view url,
                   HttpMethod method, std::string_view cookies) {
  const Text text = AddDefaultHeaders(headers, url, method, cookies);
  if (headers.empty()) {
    FUZZ_CHECK(TextLeft(text, 11) == "Accept: */*");
  } else {
    FUZZ_CHECK(text.compare(0, headers.size(), headers) == 0);
  }
  FUZZ_CHECK(Contains(text, "Accept:"));
  FUZZ_CHECK(Contains(text, "Referer:"));
  FUZZ_CHECK(Contains(text, "Accept-Language:"));
  if (method == HttpMethod::kPost) FUZZ_CHECK(Contains(text, "Content-Type:"));
  if (!cookies.empty()) {
    FUZZ_CHECK(text.size() >= cookies.size() &&
               text.compare(text.size() - cookies.size(), cookies.size(),
                            cookies) == 0);
  } else {
    // Completed headers have every default line already.
    FUZZ_CHECK(AddDefaultHeaders(text, url, method, "") == text);
  }
}

// Whether `text` from `from` to `to` holds nothing but CRLFs.
bool OnlyLineEnds(std::string_view text, std::size_t from, std::size_t to) {
  if ((to - from) % 2 != 0) return false;
  for (std::size_t i = from; i < to; i += 2) {
    if (text.substr(i, 2) != "\r\n") return false;
  }
  return true;
}

void CheckHeaderLines(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  bool named = false;
  for (const std::string_view line : HeaderLines(text)) {
    FUZZ_CHECK(!line.empty() && !Contains(line, "\r\n"));
    // Each line is where the walk stands, behind line ends only.
    FUZZ_CHECK(line.data() >= text.data() + at);
    const auto begin = static_cast<std::size_t>(line.data() - text.data());
    FUZZ_CHECK(OnlyLineEnds(text, at, begin));
    at = begin + line.size();
    named = named || IsHeader(line, name);
  }
  FUZZ_CHECK(OnlyLineEnds(text, at, text.size()));

  const std::optional<std::string_view> value = FindHeader(text, name);
  FUZZ_CHECK(value.has_value() == named);
  if (value && !value->empty()) {
    FUZZ_CHECK(Contains(text, *value));
    FUZZ_CHECK(TrimHeaderSpace(*value) == *value);
  }

  const int status = ReplyStatus(text);
  FUZZ_CHECK(status >= 0 && status <= 999);
  if (status != 0) FUZZ_CHECK(text.substr(0, 5) == "HTTP/");
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  // A number outside the named methods as well, as a case file may hold.
  const HttpMethod method =
      static_cast<HttpMethod>(input.ConsumeIntegralInRange<int32_t>(-1, 8));
  const std::string url = input.ConsumeRandomLengthString(32);
  const std::string cookies = input.ConsumeRandomLengthString(32);
  const std::string name = input.ConsumeRandomLengthString(16);
  const std::string before = input.ConsumeRandomLengthString(32);
  const std::string agent = input.ConsumeRandomLengthString(32);
  const std::string after = input.ConsumeRandomLengthString(32);
  const std::string headers = input.ConsumeRemainingBytesAsString();
  CheckHeaderValue(headers, name, agent);
  CheckUserAgent(headers, before, agent, after);
  CheckDefaults(headers, url, method, cookies);
  CheckHeaderLines(headers, name);
}

}  // namespace orlecta::fuzz
