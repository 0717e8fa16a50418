// TextReplace() against a plain character-by-character walk, and what must
// hold whatever the walk: nothing found gives the text back (less a broken
// last character for a one-byte search), and replacing a text by itself
// changes nothing but that.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"

namespace orlecta::fuzz {
namespace {

// The replacement walked one character at a time: the text before the start
// is kept; from there each match at a character start is replaced, up to
// `count` of them; a broken last character ends the walk and is dropped by a
// one-byte search, kept by a longer one.
std::string WalkReplace(std::string_view text, std::string_view sought,
                        std::string_view replacement, int32_t start,
                        std::optional<int32_t> count, bool ignoreCase) {
  const std::size_t walkStart = StartOffset(start);
  if (text.empty() || sought.empty() || walkStart >= text.size() ||
      (count.has_value() && *count <= 0)) {
    return std::string(text);
  }
  std::string out(text.substr(0, walkStart));
  std::size_t p = walkStart;
  int32_t replaced = 0;
  while (p < text.size()) {
    if (count.has_value() && replaced == *count) break;
    if (p + 1 == text.size() && IsLead(text[p])) {
      if (sought.size() == 1) return out;  // the broken character is dropped
      break;
    }
    if (p + sought.size() <= text.size() &&
        FoldedEqual(text.substr(p, sought.size()), sought, ignoreCase)) {
      out.append(replacement);
      p += sought.size();
      ++replaced;
      continue;
    }
    const std::size_t width = IsLead(text[p]) ? 2 : 1;
    out.append(text.substr(p, width));
    p += width;
  }
  out.append(text.substr(std::min(p, text.size())));
  return out;
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  const bool ignoreCase = input.ConsumeBool();
  const bool soughtFromText = input.ConsumeBool();
  const bool withCount = input.ConsumeBool();
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(-1, 4);
  const int32_t startSlack = input.ConsumeIntegralInRange<int32_t>(-2, 2);
  const uint8_t pick = input.ConsumeIntegral<uint8_t>();
  std::string sought = input.ConsumeRandomLengthString(16);
  const std::string replacement = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();
  if (soughtFromText && !text.empty()) {
    sought = text.substr(pick % text.size(), sought.size() % 4 + 1);
  }
  const int32_t length = TextLength(text);
  const int32_t start = (pick % 4 == 0 || length == 0)
                            ? 1 + startSlack
                            : pick % (length + 1) + startSlack;
  const std::optional<int32_t> maxCount =
      withCount ? std::optional<int32_t>(count) : std::nullopt;

  const Text result =
      TextReplace(text, sought, replacement, start, maxCount, ignoreCase);
  FUZZ_CHECK(result ==
             WalkReplace(text, sought, replacement, start, maxCount, ignoreCase));

  // The text before the start is never touched.
  const int32_t kept = std::min(std::max(start, 1) - 1, length);
  FUZZ_CHECK(TextLeft(result, kept) == TextLeft(text, kept));

  // Nothing found: the text comes back, but for the broken last character a
  // one-byte search drops.
  if (sought.empty() || TextFind(text, sought, start, ignoreCase) == -1) {
    const bool dropsBroken = sought.size() == 1 && !text.empty() &&
                             std::max(start, 1) - 1 < length &&
                             !(maxCount.has_value() && *maxCount <= 0) &&
                             IsBroken(text, std::max(start, 1) - 1);
    FUZZ_CHECK(result == (dropsBroken ? text.substr(0, text.size() - 1) : text));
  }

  // The sought text in place of itself, matched exactly: the same text, less
  // a dropped broken character.
  const Text same = TextReplace(text, sought, sought, start, maxCount, false);
  FUZZ_CHECK(same == text ||
             (sought.size() == 1 && same == text.substr(0, text.size() - 1) &&
              IsLead(text.back())));
}

}  // namespace orlecta::fuzz
