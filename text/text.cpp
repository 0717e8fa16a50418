/*
 * Text helpers for byte strings in a double-byte encoding, where IsLeadByte() marks the first byte
 * of a two-byte character. Positions are 1-based and counted in bytes, and searches return -1 when
 * nothing is found. Searching, replacing and splitting go through CharScanner, whose Next() gives
 * the byte offset of the next match at or after a position, or kNone. Trimming and stripping treat
 * the two-byte full-width space like a single space, and a lead byte with no byte after it counts
 * as a broken character.
 */
#include "text/text.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"
#include "text/char_scan.h"

namespace orlecta {
namespace {

using text_internal::CharScanner;
using text_internal::IsLeadByte;

constexpr std::size_t kNone = CharScanner::kNone;

int32_t Length(std::string_view text) {
  return static_cast<int32_t>(text.size());
}

int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// -1, 0 or 1 by the first differing byte taken as unsigned, a prefix being
// smaller than the longer value.
int32_t CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common > 0) {
    // memcmp is called only when both sides have bytes; its result may be any int, so Sign() turns
    // it into -1, 0 or 1.
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) {
      return Sign(order);
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The number of bytes of the character that begins at `position`.
std::size_t CharLength(std::string_view text, std::size_t position) {
  return IsLeadByte(text[position]) ? 2 : 1;
}

constexpr char kWideLead = static_cast<char>(0xA1);   // lead of 0xA1 0xA1
constexpr char kFullWidthLead = static_cast<char>(0xA3);

// Whether the full-width space 0xA1 0xA1 begins at `position`.
bool IsWideSpaceAt(std::string_view text, std::size_t position) {
  return position + 1 < text.size() && text[position] == kWideLead &&
         text[position + 1] == kWideLead;
}

// Full-width characters folded to their one-byte forms, as read by
// TextToInt(); other double-byte characters stay, a broken one is dropped.
std::string FoldFullWidth(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char byte = text[i];
    if (!IsLeadByte(byte)) {
      folded.push_back(byte);
      ++i;
      continue;
    }
    if (i + 1 == text.size()) break;  // broken character
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // A full-width 0xA3 character maps by taking 0x80 off its second byte: 0xA3 0xB5 becomes 0x35,
    // the digit 5.
    if (byte == kFullWidthLead && second >= 0xA1) {
      folded.push_back(static_cast<char>(second - 0x80));
    } else if (byte == kWideLead && second == 0xA1) {
      folded.push_back(' ');
    } else if (byte == kWideLead && second == 0xAB) {
      folded.push_back('~');
    } else if (byte == kWideLead && (second == 0xEE || second == 0xEF)) {
      folded.push_back('*');
    } else {
      folded.append(text, i, 2);
    }
    i += 2;
  }
  return folded;
}

}  // namespace

int32_t TextLength(std::string_view text) { return Length(text); }

Text TextConcat(std::initializer_list<std::string_view> pieces) {
  // Summing the sizes first lets one reservation hold the whole result.
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  Text joined;
  joined.reserve(total);
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

int32_t TextCompare(std::string_view a, std::string_view b) {
  return CompareBytes(a, b);
}

Text TextLeft(std::string_view text, int32_t count) {
  if (count <= 0) return Text();
  // substr() clamps the count, so asking for more than the text has gives the whole text.
  return Text(text.substr(0, static_cast<std::size_t>(count)));
}

Text TextRight(std::string_view text, int32_t count) {
  if (count <= 0) return Text();
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(count));
  return Text(text.substr(text.size() - n));
}

Text TextMid(std::string_view text, int32_t start, int32_t count) {
  // Example: TextMid("abcdef", 2, 3) starts at offset 1 and gives "bcd"; a count that runs past
  // the end is clamped.
  if (start < 1 || start > Length(text) || count <= 0) return Text();
  return Text(text.substr(static_cast<std::size_t>(start) - 1,
                          static_cast<std::size_t>(count)));
}

Text TextFromCode(int32_t code) {
  if (code == 0) return Text();
  // Only the low byte of `code` is kept: 0x141 gives "A", and 256 gives one zero byte rather than
  // an empty text.
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int32_t TextFind(std::string_view text, std::string_view sought, int32_t start,
                 bool ignoreCase) {
  const std::size_t walkStart = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  // This is checked before the empty-search case, so an empty text gives -1 even for an empty
  // `sought`.
  if (walkStart >= text.size()) return -1;  // nothing left to search
  if (sought.empty()) return 1;
  CharScanner scanner(text, sought, ignoreCase, text.size());
  const std::size_t found = scanner.Next(walkStart);
  return found == kNone ? -1 : static_cast<int32_t>(found) + 1;
}

int32_t TextFindLast(std::string_view text, std::string_view sought,
                     std::optional<int32_t> start, bool ignoreCase) {
  // The region searched is the bytes before `start`.
  std::size_t regionEnd = text.size();
  if (start.has_value()) {
    regionEnd = *start <= 1 ? 0
                            : std::min(text.size(),
                                       static_cast<std::size_t>(*start) - 1);
  }
  if (regionEnd == 0) return -1;
  if (sought.empty()) return 1;
  CharScanner scanner(text, sought, ignoreCase, regionEnd);
  std::size_t last = kNone;
  // Each further search starts one character past the previous match rather than past its end, so
  // the last match found may overlap an earlier one.
  for (std::size_t found = scanner.Next(0); found != kNone;
       found = scanner.Next(found + CharLength(text, found))) {
    last = found;
  }
  return last == kNone ? -1 : static_cast<int32_t>(last) + 1;
}

Text TextLower(std::string_view text) {
  Text lower(text);
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // Skipping the trail byte keeps a value in the letter range from being folded as if it were
    // ASCII.
    if (IsLeadByte(lower[i])) {
      ++i;  // the second byte of a double-byte character stays as it is
    } else {
      lower[i] = text_internal::FoldAscii(lower[i]);
    }
  }
  return lower;
}

int32_t TextToInt(std::string_view text) {
  // Reading works on the folded copy, so full-width digits, signs and spaces count like their
  // one-byte forms.
  const std::string folded = FoldFullWidth(text);
  std::size_t i = 0;
  while (i < folded.size() &&
         (folded[i] == ' ' || (folded[i] >= '\t' && folded[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
    negative = folded[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps in 32 bits the way the value is meant to.
  uint32_t value = 0;
  for (; i < folded.size() && IsAsciiDigit(folded[i]); ++i) {
    value = value * 10u + static_cast<uint32_t>(folded[i] - '0');
  }
  // Example: "4294967295" builds up 0xFFFFFFFF and returns -1; "-2147483648" negates 0x80000000 to
  // itself and returns the int32 minimum. Reading stops at the first non-digit, and text with no
  // digits gives 0.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

Text TextTrim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (IsWideSpaceAt(text, i)) {
      i += 2;
    } else {
      break;
    }
  }
  // Example: in " a b  ", `begin` is 1 and `end` ends at 4, giving "a b".
  const std::size_t begin = i;
  std::size_t end = i;  // behind the last character that is not a space
  while (i < text.size()) {
    if (IsLeadByte(text[i])) {
      // A broken character is cut off; the spaces before it stay.
      if (i + 1 == text.size()) return Text(text.substr(begin, i - begin));
      if (!IsWideSpaceAt(text, i)) end = i + 2;
      i += 2;
    } else {
      if (text[i] != ' ') end = i + 1;
      ++i;
    }
  }
  return Text(text.substr(begin, end - begin));
}

Text TextStripSpaces(std::string_view text) {
  Text kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsLeadByte(text[i])) {
      if (i + 1 == text.size()) break;  // a broken character is dropped
      if (!IsWideSpaceAt(text, i)) kept.append(text, i, 2);
      i += 2;
    } else {
      // Spaces are removed everywhere, not only at the ends.
      if (text[i] != ' ') kept.push_back(text[i]);
      ++i;
    }
  }
  return kept;
}

std::string_view WithoutLineEnd(std::string_view line) {
  // Every trailing byte below 0x20 goes, so tabs and other control bytes are cut along with CR and
  // LF; bytes of 0x80 and up stay because of the unsigned cast.
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) {
    line.remove_suffix(1);
  }
  return line;
}

Text TextReplace(std::string_view text, std::string_view sought,
                 std::string_view replacement, int32_t start,
                 std::optional<int32_t> count, bool ignoreCase) {
  const std::size_t walkStart = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  if (text.empty() || sought.empty() || walkStart >= text.size() ||
      (count.has_value() && *count <= 0)) {
    return Text(text);
  }
  Text result;
  result.reserve(text.size());
  // Bytes before `start` are copied unchanged and never searched.
  result.append(text.substr(0, walkStart));

  CharScanner scanner(text, sought, ignoreCase, text.size());
  std::size_t position = walkStart;
  int32_t replaced = 0;
  for (std::size_t found = scanner.Next(position); found != kNone;
       found = scanner.Next(position)) {
    result.append(text.substr(position, found - position));
    result.append(replacement);
    // Searching resumes after the whole match, so replacements never overlap: in "aaa", replacing
    // "aa" with "b" gives "ba".
    position = found + sought.size();
    if (count.has_value() && ++replaced == *count) {
      // Once `count` replacements are made, the rest is copied as it is, including any broken
      // character.
      result.append(text.substr(position));
      return result;
    }
  }
  // No match is left. A one-byte search walks up to the last byte, and a
  // broken character there is where the walk stops: it is dropped. A longer
  // search stops before the last byte, so the rest is copied as it is.
  std::size_t end = text.size();
  const std::size_t lastByte = text.size() - 1;
  if (sought.size() == 1 && position <= lastByte &&
      scanner.IsBrokenAt(lastByte) && scanner.IsCharStart(lastByte)) {
    end = lastByte;
  }
  result.append(text.substr(position, end - position));
  return result;
}

TextArray TextSplit(std::string_view text, std::string_view delimiter,
                    std::optional<int32_t> maxCount) {
  TextArray items;
  // An empty text gives no items at all, while an empty delimiter gives the whole text as one
  // item.
  if (text.empty() || (maxCount.has_value() && *maxCount <= 0)) return items;
  if (delimiter.empty()) {
    items.emplace_back(text);
    return items;
  }
  // With no limit, kNone can never equal the item count.
  const std::size_t limit =
      maxCount.has_value() ? static_cast<std::size_t>(*maxCount) : kNone;
  CharScanner scanner(text, delimiter, false, text.size());
  std::size_t fieldStart = 0;
  for (std::size_t found = scanner.Next(0); found != kNone;
       found = scanner.Next(fieldStart)) {
    items.emplace_back(text.substr(fieldStart, found - fieldStart));
    fieldStart = found + delimiter.size();
    // At the limit, the text after the last delimiter is dropped rather than added as a final
    // item: "a,b,c" split on "," with 2 gives "a" and "b".
    if (items.size() == limit) return items;
  }
  // A delimiter at the very end adds no empty item: "a," gives only "a".
  if (fieldStart < text.size()) items.emplace_back(text.substr(fieldStart));
  return items;
}

Text TextBlank(int32_t count) {
  if (count <= 0) return Text();
  return Text(static_cast<std::size_t>(count), ' ');
}

int32_t TextArrayCount(const TextArray& items) {
  return static_cast<int32_t>(items.size());
}

const Text& TextArrayItem(const TextArray& items, int32_t index) {
  // Indexes are 1-based; anything outside 1..count ends the process.
  if (index < 1 || index > TextArrayCount(items)) {
    FatalError("text array index out of range");
  }
  return items[static_cast<std::size_t>(index) - 1];
}

void TextArrayAppend(TextArray& items, std::string_view text) {
  items.emplace_back(text);
}

int32_t BytesLength(const Bytes& bytes) {
  return static_cast<int32_t>(bytes.size());
}

Bytes BytesLeft(const Bytes& bytes, int32_t count) {
  if (count <= 0) return Bytes();
  return Bytes(std::string(bytes.view().substr(0, static_cast<std::size_t>(count))));
}

Bytes BytesBlank(int32_t count) {
  if (count <= 0) return Bytes();
  return Bytes(std::string(static_cast<std::size_t>(count), '\0'));
}

Bytes BytesFromText(std::string_view text) { return Bytes(std::string(text)); }

Bytes BytesConcat(std::initializer_list<const Bytes*> pieces) {
  std::size_t total = 0;
  for (const Bytes* piece : pieces) total += piece->size();
  std::string joined;
  joined.reserve(total);
  for (const Bytes* piece : pieces) joined.append(piece->view());
  return Bytes(std::move(joined));
}

Bytes BytesConcat(const Bytes& a, const Bytes& b) { return BytesConcat({&a, &b}); }

int32_t BytesCompare(const Bytes& a, const Bytes& b) {
  // Any difference in size gives 1, whichever side is longer; only equal sizes are ordered byte by
  // byte.
  if (a.size() != b.size()) return 1;
  return CompareBytes(a.view(), b.view());
}

Text BytesRead(const Bytes& bytes, int32_t typeCode, int32_t position) {
  if (typeCode != kBytesReadText) return Text();
  // A position of 1 or less reads from the first byte.
  const std::size_t from = position <= 1 ? 0 : static_cast<std::size_t>(position) - 1;
  if (from >= bytes.size()) return Text();
  std::string_view rest = bytes.view().substr(from);
  // The text runs to the first zero byte, or to the end when there is none.
  return Text(rest.substr(0, rest.find('\0')));
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // This goes through TextLower(), so ASCII letters match in either case while trail bytes must
  // match exactly.
  return a.size() == b.size() && TextLower(a) == TextLower(b);
}

bool StartsWithIgnoringAsciiCase(std::string_view text,
                                 std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace orlecta
