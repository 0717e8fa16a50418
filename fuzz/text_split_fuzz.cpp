// TextSplit(): the members joined with the delimiter give back the text (a
// delimiter at the very end gives no empty last member; with a count limit
// they give the beginning of it), no member holds the delimiter at one of
// its character starts, there are never more members than the limit, and
// without one there is a member for each delimiter TextFind() finds.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"

namespace orlecta::fuzz {

void FuzzOne(FuzzedDataProvider& input) {
  const bool withLimit = input.ConsumeBool();
  const int32_t limit = input.ConsumeIntegralInRange<int32_t>(-1, 6);
  const std::string delimiter = input.ConsumeRandomLengthString(4);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<int32_t> maxCount =
      withLimit ? std::optional<int32_t>(limit) : std::nullopt;

  const TextArray items = TextSplit(text, delimiter, maxCount);

  if (text.empty() || (withLimit && limit <= 0)) {
    FUZZ_CHECK(items.empty());
    return;
  }
  if (delimiter.empty()) {
    FUZZ_CHECK(items == TextArray{text});
    return;
  }
  if (withLimit) FUZZ_CHECK(TextArrayCount(items) <= limit);

  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += items[i];
    // Each member is cut at delimiters, so none holds one where a character
    // begins.
    FUZZ_CHECK(TextFind(items[i], delimiter) == -1);
  }
  const bool limitReached =
      withLimit && TextArrayCount(items) == limit;
  if (joined == text) {
    // Every delimiter is between two members.
  } else {
    // The last delimiter ended the text, or the limit stopped the split.
    const std::string withDelimiter = joined + delimiter;
    FUZZ_CHECK(withDelimiter == text ||
               (limitReached && text.compare(0, withDelimiter.size(),
                                             withDelimiter) == 0));
  }
  // Without a limit, one member per delimiter TextFind() finds hopping
  // from one to the next, and one more for the rest behind the last.
  if (!withLimit) {
    int32_t found = 0;
    bool endsInDelimiter = false;
    for (int32_t at = TextFind(text, delimiter, 1); at != -1;
         at = TextFind(text, delimiter, at + TextLength(delimiter))) {
      ++found;
      endsInDelimiter = at - 1 + TextLength(delimiter) == TextLength(text);
    }
    FUZZ_CHECK(TextArrayCount(items) == found + (endsInDelimiter ? 0 : 1));
  }
}

}  // namespace orlecta::fuzz
