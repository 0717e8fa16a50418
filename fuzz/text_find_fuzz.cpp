// TextFind() and TextFindLast() against a plain character-by-character walk:
// a found position is -1 or in range, the sought text stands there at a
// character start of the walk, and it is the first (or last) such place.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"

namespace orlecta::fuzz {
namespace {

// Whether a walk from `walkStart` finds `sought` at the character start `p`,
// the match lying within the first `limit` bytes. The walk stops at a broken
// character, so nothing is found there.
bool MatchAt(std::string_view text, std::string_view sought, std::size_t p,
             std::size_t limit, bool ignoreCase) {
  if (p + 1 == text.size() && IsLead(text[p])) return false;
  return p + sought.size() <= limit &&
         FoldedEqual(text.substr(p, sought.size()), sought, ignoreCase);
}

int32_t WalkFind(std::string_view text, std::string_view sought, int32_t start,
                 bool ignoreCase) {
  const std::size_t walkStart = StartOffset(start);
  if (walkStart >= text.size()) return -1;
  if (sought.empty()) return 1;
  for (std::size_t p : CharStarts(text, walkStart)) {
    if (p + 1 == text.size() && IsLead(text[p])) return -1;  // broken
    if (MatchAt(text, sought, p, text.size(), ignoreCase)) {
      return static_cast<int32_t>(p) + 1;
    }
  }
  return -1;
}

int32_t WalkFindLast(std::string_view text, std::string_view sought,
                     std::optional<int32_t> start, bool ignoreCase) {
  std::size_t regionEnd = text.size();
  if (start.has_value()) {
    regionEnd = std::min(text.size(), StartOffset(*start));
  }
  if (regionEnd == 0) return -1;
  if (sought.empty()) return 1;
  int32_t last = -1;
  for (std::size_t p : CharStarts(text, 0)) {
    if (MatchAt(text, sought, p, regionEnd, ignoreCase)) {
      last = static_cast<int32_t>(p) + 1;
    }
  }
  return last;
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  const bool ignoreCase = input.ConsumeBool();
  const bool soughtFromText = input.ConsumeBool();
  const bool withStart = input.ConsumeBool();
  const int32_t startSlack = input.ConsumeIntegralInRange<int32_t>(-3, 3);
  const uint8_t startPick = input.ConsumeIntegral<uint8_t>();
  std::string sought = input.ConsumeRandomLengthString(24);
  const std::string text = input.ConsumeRemainingBytesAsString();
  if (soughtFromText && !text.empty()) {
    // A piece of the text itself, so that matches are common.
    const std::size_t from = startPick % text.size();
    sought = text.substr(from, sought.size() % 6 + 1);
  }
  const int32_t length = TextLength(text);
  const int32_t start =
      (length == 0 ? 0 : startPick % (length + 1)) + startSlack;

  const int32_t found = TextFind(text, sought, start, ignoreCase);
  FUZZ_CHECK(found == WalkFind(text, sought, start, ignoreCase));
  // An empty sought text is found at 1, wherever the search begins.
  if (found != -1 && !sought.empty()) {
    FUZZ_CHECK(found >= std::max(start, 1));
    FUZZ_CHECK(found - 1 + TextLength(sought) <= length);
    const std::vector<std::size_t> starts =
        CharStarts(text, static_cast<std::size_t>(std::max(start, 1) - 1));
    FUZZ_CHECK(std::binary_search(starts.begin(), starts.end(),
                                  static_cast<std::size_t>(found - 1)));
    FUZZ_CHECK(FoldedEqual(std::string_view(text).substr(found - 1, sought.size()),
                           sought, ignoreCase));
  }
  // Without a start, the search begins at the first byte.
  FUZZ_CHECK(TextFind(text, sought, 1, ignoreCase) ==
             TextFind(text, sought, -7, ignoreCase));

  const std::optional<int32_t> lastStart =
      withStart ? std::optional<int32_t>(start) : std::nullopt;
  const int32_t last = TextFindLast(text, sought, lastStart, ignoreCase);
  FUZZ_CHECK(last == WalkFindLast(text, sought, lastStart, ignoreCase));
  if (last != -1 && !sought.empty()) {
    FUZZ_CHECK(last >= 1 && last - 1 + TextLength(sought) <= length);
    if (withStart) FUZZ_CHECK(last - 1 + TextLength(sought) <= start - 1);
    FUZZ_CHECK(FoldedEqual(std::string_view(text).substr(last - 1, sought.size()),
                           sought, ignoreCase));
    // From the first byte, the first is found no later.
    FUZZ_CHECK(TextFind(text, sought, 1, ignoreCase) <= last);
  }
  if (!withStart) {
    // The whole text is searched: both find something or neither does, and
    // a search from the character behind the last finds nothing.
    FUZZ_CHECK((last == -1) == (TextFind(text, sought, 1, ignoreCase) == -1));
    if (last != -1 && !sought.empty()) {
      const int32_t behind = last + (IsLead(text[last - 1]) ? 2 : 1);
      FUZZ_CHECK(TextFind(text, sought, behind, ignoreCase) == -1);
    }
  }
}

}  // namespace orlecta::fuzz
