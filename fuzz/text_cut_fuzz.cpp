// The operations that cut and join by byte counts: TextLeft(), TextRight(),
// TextMid(), TextConcat(), TextCompare(), and the counted byte buffers
// (Bytes*). Lengths follow the documented clamps, the pieces put together
// give the whole back, comparisons order as unsigned bytes do.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_driver.h"
#include "text/text.h"

namespace orlecta::fuzz {
namespace {

// Pins a count into 0..length, the range every cut length must fall in: Clamp(-3, 5) is 0,
// Clamp(40, 5) is 5.
int32_t Clamp(int32_t count, int32_t length) {
  return std::max(0, std::min(count, length));
}

void CheckCuts(std::string_view text, int32_t count, int32_t start) {
  const int32_t length = TextLength(text);
  // TextLength counts bytes, so byte offsets and text positions mix freely below.
  FUZZ_CHECK(length == static_cast<int32_t>(text.size()));
  const Text left = TextLeft(text, count);
  const Text right = TextRight(text, count);
  FUZZ_CHECK(TextLength(left) == Clamp(count, length));
  FUZZ_CHECK(TextLength(right) == Clamp(count, length));
  FUZZ_CHECK(text.substr(0, left.size()) == left);
  // The length check above keeps right.size() within text.size(), so this offset cannot wrap.
  FUZZ_CHECK(text.substr(text.size() - right.size()) == right);
  // Cuts of cut and length - cut bytes must rejoin to the text: length 5, count 40 gives cut 5 and
  // an empty right piece.
  const int32_t cut = Clamp(count, length);
  FUZZ_CHECK(TextConcat({TextLeft(text, cut), TextRight(text, length - cut)}) ==
             text);

  const Text mid = TextMid(text, start, count);
  // Positions are 1-based; a start outside 1..length or a count of zero or less gives nothing.
  if (start < 1 || start > length || count <= 0) {
    FUZZ_CHECK(mid.empty());
  } else {
    FUZZ_CHECK(mid == text.substr(start - 1, count));
    // The count is cut at the end: length 5, start 4, count 10 gives min(10, 2) = 2 bytes.
    FUZZ_CHECK(TextLength(mid) == std::min(count, length - start + 1));
    // A count of length always reaches the end, whatever the start, so the two pieces rebuild the
    // text.
    FUZZ_CHECK(TextConcat({TextLeft(text, start - 1), TextMid(text, start, length)}) ==
               text);
  }
  if (length > 0) FUZZ_CHECK(TextMid(text, 1, length) == text);
}

// Folds a comparison result to -1, 0 or 1 to match TextCompare().
int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

void CheckCompare(std::string_view a, std::string_view b) {
  const int32_t order = TextCompare(a, b);
  FUZZ_CHECK(order == Sign(a.compare(b)));  // char_traits<char> is unsigned
  FUZZ_CHECK(TextCompare(b, a) == -order);
  FUZZ_CHECK(TextCompare(a, a) == 0);
  FUZZ_CHECK(TextConcat({a, "", b}) == std::string(a) + std::string(b));
}

void CheckBytes(std::string_view a, std::string_view b, int32_t count,
                int32_t position, int32_t blankCount) {
  const Bytes x = BytesFromText(a);
  // y comes straight from b's bytes, not through BytesFromText().
  const Bytes y(b.data(), b.size());
  FUZZ_CHECK(BytesLength(x) == TextLength(a) && x.view() == a);

  const Bytes both = BytesConcat(x, y);
  FUZZ_CHECK(BytesLength(both) == BytesLength(x) + BytesLength(y));
  FUZZ_CHECK(BytesLeft(both, BytesLength(x)) == x);
  // The pointer-list form must agree with the two-buffer form.
  FUZZ_CHECK(BytesConcat({&x, &y}) == both);
  FUZZ_CHECK(BytesLength(BytesLeft(both, count)) ==
             Clamp(count, BytesLength(both)));

  // Equal buffers compare 0; buffers of other lengths 1; else by the first
  // differing byte.
  const int32_t order = BytesCompare(x, y);
  FUZZ_CHECK((order == 0) == (x == y));
  if (x.size() != y.size()) {
    FUZZ_CHECK(order == 1);
  } else {
    FUZZ_CHECK(order == Sign(a.compare(b)) && BytesCompare(y, x) == -order);
  }

  const Bytes blank = BytesBlank(blankCount);
  // A negative count gives an empty buffer; every byte of a blank is zero.
  FUZZ_CHECK(BytesLength(blank) == std::max(blankCount, 0));
  FUZZ_CHECK(std::count(blank.view().begin(), blank.view().end(), '\0') ==
             static_cast<std::ptrdiff_t>(blank.size()));
  // Reading a blank as text stops at its first, zero byte, so it yields nothing.
  FUZZ_CHECK(BytesRead(blank, kBytesReadText).empty());

  // A text read stops at the first zero byte.
  const Text read = BytesRead(both, kBytesReadText, position);
  const std::size_t from = StartOffset(position);
  // A position StartOffset() places at or past the end reads nothing.
  if (from >= both.size()) {
    FUZZ_CHECK(read.empty());
  } else {
    const std::string_view rest = both.view().substr(from);
    FUZZ_CHECK(read == rest.substr(0, rest.find('\0')));
  }
  FUZZ_CHECK(BytesRead(both, kBytesReadText + 1, position).empty());
}

}  // namespace

// Fixed-size values are drawn first and b takes every byte left, so b can grow with the input and
// carries the cut checks.
void FuzzOne(FuzzedDataProvider& input) {
  const bool wide = input.ConsumeBool();
  // Counts near the lengths mostly, anything at all sometimes.
  const int32_t count = wide ? input.ConsumeIntegral<int32_t>()
                             : input.ConsumeIntegralInRange<int32_t>(-3, 40);
  const int32_t start = wide ? input.ConsumeIntegral<int32_t>()
                             : input.ConsumeIntegralInRange<int32_t>(-3, 40);
  const int32_t code = input.ConsumeIntegralInRange<int32_t>(0, 255);
  // Blanks are made, so their counts stay small.
  const int32_t blankCount = input.ConsumeIntegralInRange<int32_t>(-3, 64);
  const std::string a = input.ConsumeRandomLengthString(32);
  const std::string b = input.ConsumeRemainingBytesAsString();

  CheckCuts(b, count, start);
  CheckCompare(a, b);
  CheckBytes(a, b, count, start, blankCount);

  // Code 0 gives an empty text; any other code gives one byte of that value, compared as unsigned
  // char so 255 matches.
  const Text one = TextFromCode(code);
  FUZZ_CHECK(code == 0 ? one.empty()
                       : one.size() == 1 && static_cast<unsigned char>(one[0]) == code);
  // A negative count gives no spaces at all, as max(blankCount, 0) shows.
  FUZZ_CHECK(TextBlank(blankCount) ==
             std::string(static_cast<std::size_t>(std::max(blankCount, 0)), ' '));
}

}  // namespace orlecta::fuzz
