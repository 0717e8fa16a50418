// MergeCookies(): merging nothing new into a merged text changes nothing;
// the new text comes back without spaces; the result holds no item twice
// and none ending in "=deleted", and every new item not deleted or empty
// is there.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"
#include "web/cookies.h"

namespace orlecta::fuzz {

void FuzzOne(FuzzedDataProvider& input) {
  const std::string fresh = input.ConsumeRandomLengthString(64);
  const std::string sent = input.ConsumeRemainingBytesAsString();

  Text oldCookies = sent;
  Text newCookies = fresh;
  const Text merged = MergeCookies(oldCookies, newCookies);
  FUZZ_CHECK(oldCookies == merged);
  FUZZ_CHECK(newCookies == TextStripSpaces(fresh));

  // Merged once with nothing new, merged again the same.
  Text once = sent, none;
  const Text first = MergeCookies(once, none);
  Text twice = first;
  none.clear();
  FUZZ_CHECK(MergeCookies(twice, none) == first);

  // Every item once, none deleted.
  const TextArray items = TextSplit(merged, "; ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    FUZZ_CHECK(TextRight(items[i], 8) != "=deleted");
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(items[j] != items[i]);
  }
  // Every new item that is not deleted is kept; an empty one may go (an
  // empty last item leaves only a separator at the end, which is cut).
  const TextArray freshItems = TextSplit(newCookies, ";");
  for (const Text& item : freshItems) {
    if (item.empty() || TextRight(item, 8) == "=deleted") continue;
    bool found = false;
    for (const Text& kept : items) found = found || kept == item;
    FUZZ_CHECK(found);
  }
}

}  // namespace orlecta::fuzz
