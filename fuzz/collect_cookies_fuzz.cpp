// CollectCookies(): the cookies of two header blocks one after the other are
// those of each joined by "; "; a block of "Set-Cookie:" lines put together
// from names, values and attributes gives back the pairs.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "web/cookies.h"

namespace orlecta::fuzz {
namespace {

// How many lines of `headers` hold "Set-Cookie".
int32_t CookieLines(std::string_view headers) {
  int32_t count = 0;
  for (const Text& line : TextSplit(headers, "\r\n")) {
    if (TextFind(line, "Set-Cookie") != -1) ++count;
  }
  return count;
}

void CheckTwoBlocks(std::string_view a, std::string_view b) {
  // The first block must end where a character ends, or its last byte would
  // take the CR between the blocks.
  if (IsBroken(a, 0)) return;
  const std::string both = std::string(a) + "\r\n" + std::string(b);
  const Text fromA = CollectCookies(a);
  const Text fromB = CollectCookies(b);
  Text expected;
  if (CookieLines(a) > 0 && CookieLines(b) > 0) {
    expected = fromA + "; " + fromB;
  } else {
    expected = CookieLines(a) > 0 ? fromA : fromB;
  }
  FUZZ_CHECK(CollectCookies(both) == expected);
}

void CheckBuiltBlock(FuzzedDataProvider& input) {
  std::string headers = "HTTP/1.1 200 OK\r\n";
  std::string expected;
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(0, 5);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name =
        FromAlphabet(input.ConsumeRandomLengthString(8), "abcXYZ_-09");
    const std::string value =
        FromAlphabet(input.ConsumeRandomLengthString(16), "abcXYZ09%=/+.-_");
    const std::string attributes =
        FromAlphabet(input.ConsumeRandomLengthString(24), "abcXYZ09=/ ;-");
    const bool withAttributes = input.ConsumeBool();
    headers += "Set-Cookie: " + name + "=" + value +
               (withAttributes ? "; " + attributes : "") + "\r\n";
    headers += "X-Other: " +
               FromAlphabet(input.ConsumeRandomLengthString(8), "abc ;:") +
               "\r\n";
    if (i > 0) expected += "; ";
    expected += name + "=" + value;
  }
  FUZZ_CHECK(CollectCookies(headers) == expected);
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    CheckBuiltBlock(input);
    return;
  }
  const std::string a = input.ConsumeRandomLengthString(128);
  const std::string b = input.ConsumeRemainingBytesAsString();
  const Text cookies = CollectCookies(b);
  // Nothing is collected from headers without a "Set-Cookie" line.
  if (CookieLines(b) == 0) FUZZ_CHECK(cookies.empty());
  CheckTwoBlocks(a, b);
}

}  // namespace orlecta::fuzz
