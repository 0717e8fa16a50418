#ifndef ORLECTA_TEXT_TEXT_H_
#define ORLECTA_TEXT_TEXT_H_

// Byte text in code page 936 (GBK) and counted byte buffers.
//
// `Text` is a byte string; positions are 1-based byte positions, lengths are
// byte counts, and a search that finds nothing gives -1. Operations that cut
// by count (TextLeft, TextRight, TextMid, BytesLeft) work on bytes. Operations
// that scan step by characters: a byte of 0x80 or above and the byte after it
// form one character, and a match is only tried where a character begins. A
// byte of 0x80 or above that is the last byte of a text is a broken character.
//
// Every operation reads its arguments and returns a new value.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlecta {

using Text = std::string;
using TextArray = std::vector<Text>;

// Bytes
//
// A counted byte buffer that may hold zero bytes. The empty value has
// length 0.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
  Bytes(const void* data, std::size_t size)
      : bytes_(static_cast<const char*>(data), size) {}

  const char* data() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }
  const std::string& str() const& { return bytes_; }
  std::string str() && { return std::move(bytes_); }
  void Append(std::string_view more) { bytes_.append(more); }

  friend bool operator==(const Bytes&, const Bytes&) = default;

 private:
  std::string bytes_;
};

// TextLength()
//
// The number of bytes of `text`.
//
// Example:
//   EXPECT_EQ(TextLength("ab"), 2);
//   EXPECT_EQ(TextLength(""), 0);
int32_t TextLength(std::string_view text);

// TextConcat()
//
// The pieces one after another.
//
// Example:
//   EXPECT_EQ(TextConcat({"a", "", "bc"}), "abc");
Text TextConcat(std::initializer_list<std::string_view> pieces);

// TextCompare()
//
// 0 when `a` and `b` hold the same bytes, else -1 or 1 by the first differing
// byte taken as unsigned; a prefix is smaller than the longer text.
//
// Example:
//   EXPECT_EQ(TextCompare("", ""), 0);
//   EXPECT_NE(TextCompare("a", "A"), 0);
int32_t TextCompare(std::string_view a, std::string_view b);

// TextLeft()
//
// The first min(count, length) bytes; empty when count <= 0.
//
// Example:
//   EXPECT_EQ(TextLeft("abc", 5), "abc");
//   EXPECT_EQ(TextLeft("abc", -2), "");
Text TextLeft(std::string_view text, int32_t count);

// TextRight()
//
// The last min(count, length) bytes; empty when count <= 0.
//
// Example:
//   EXPECT_EQ(TextRight("abc", 2), "bc");
Text TextRight(std::string_view text, int32_t count);

// TextMid()
//
// `count` bytes from the 1-based position `start`, cut at the end of the
// text; empty when start < 1, start > length or count <= 0.
//
// Example:
//   EXPECT_EQ(TextMid("abcdef", 3, 10), "cdef");
//   EXPECT_EQ(TextMid("abc", 4, 1), "");
Text TextMid(std::string_view text, int32_t start, int32_t count);

// TextFromCode()
//
// A one-byte text holding `code` (0 to 255); code 0 gives the empty text.
//
// Example:
//   EXPECT_EQ(TextFromCode(65), "A");
//   EXPECT_EQ(TextFromCode(0), "");
Text TextFromCode(int32_t code);

// TextFind()
//
// The 1-based position of the first occurrence of `sought` that begins at or
// after `start`, or -1. A start below 1 counts as 1. An empty `sought` is
// found at the first position of any non-empty region.
//
// Example:
//   EXPECT_EQ(TextFind("abcabc", "c", 4), 6);
//   EXPECT_EQ(TextFind("Set-COOKIE", "cookie", 1, true), 5);
//   EXPECT_EQ(TextFind("", ""), -1);
int32_t TextFind(std::string_view text, std::string_view sought,
                 int32_t start = 1, bool ignoreCase = false);

// TextFindLast()
//
// The 1-based position of the last occurrence of `sought` that lies wholly
// before position `start`, or -1. Without `start`, or with start >= length+1,
// the whole text is searched; start <= 1 finds nothing.
//
// Example:
//   EXPECT_EQ(TextFindLast("a.b.c", "."), 4);
//   EXPECT_EQ(TextFindLast("a.b.c", ".", 4), 2);
//   EXPECT_EQ(TextFindLast("abcd", "bc", 3), -1);
int32_t TextFindLast(std::string_view text, std::string_view sought,
                     std::optional<int32_t> start = std::nullopt,
                     bool ignoreCase = false);

// TextLower()
//
// A copy with the ASCII letters 'A' to 'Z' turned into lower case; the
// second byte of a double-byte character is never touched.
//
// Example:
//   EXPECT_EQ(TextLower("AbC"), "abc");
Text TextLower(std::string_view text);

// EqualsIgnoringAsciiCase(), StartsWithIgnoringAsciiCase()
//
// Whether `a` and `b` are the same text, or `text` begins with `prefix`,
// when compared as TextLower() folds them: ASCII letters in either case,
// every other byte (a second byte of a double-byte character too) as it is,
// whatever the process locale. For header names, schemes and the like.
//
// Example:
//   EXPECT_TRUE(EqualsIgnoringAsciiCase("Content-Type", "content-TYPE"));
//   EXPECT_TRUE(StartsWithIgnoringAsciiCase("HTTPS://a", "https://"));
//   EXPECT_FALSE(StartsWithIgnoringAsciiCase("http", "https"));
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text,
                                 std::string_view prefix);

// IsAsciiDigit(), IsAsciiLetter()
//
// Whether `c` is one of '0' to '9', or an ASCII letter ('A' to 'Z', 'a' to
// 'z'), whatever the process locale (std::isdigit and std::isalpha follow
// it). A byte of a double-byte character is neither.
//
// Example:
//   EXPECT_TRUE(IsAsciiDigit('7'));
//   EXPECT_FALSE(IsAsciiLetter('\xB0'));
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// TextToInt()
//
// Folds full-width characters to their one-byte forms, skips leading white
// space, takes an optional sign and reads decimal digits; the value wraps in
// 32 bits. No digits give 0.
//
// Example:
//   EXPECT_EQ(TextToInt(" -12abc"), -12);
//   EXPECT_EQ(TextToInt("\xA3\xB1\xA3\xB2"), 12);
int32_t TextToInt(std::string_view text);

// TextTrim()
//
// A copy without the spaces (0x20 and the full-width 0xA1 0xA1) at its
// beginning and end. A broken character at the end is cut off too.
//
// Example:
//   EXPECT_EQ(TextTrim("  a b "), "a b");
Text TextTrim(std::string_view text);

// TextStripSpaces()
//
// A copy with every space (0x20 and 0xA1 0xA1) removed.
//
// Example:
//   EXPECT_EQ(TextStripSpaces(" a b "), "ab");
Text TextStripSpaces(std::string_view text);

// WithoutLineEnd()
//
// `line` without the bytes below 0x20 at its end: its line end (LF, CR LF)
// and any other control byte there. Compared as unsigned, so no byte of a
// double-byte character is lost. How every line the program reads is
// taken: from standard input, from the page's list, from a scanner.
//
// Example:
//   EXPECT_EQ(WithoutLineEnd("12345 \r\n"), "12345 ");
//   EXPECT_EQ(WithoutLineEnd("\r\n"), "");
std::string_view WithoutLineEnd(std::string_view line);

// TextReplace()
//
// A copy in which the occurrences of `sought` from `start` on, at most
// `count` of them (all when absent), are replaced by `replacement`. A start
// below 1 counts as 1; a count of 0 or less replaces nothing. With
// `ignoreCase` (the default here, unlike TextFind()) ASCII letters match in
// either case.
//
// Example:
//   EXPECT_EQ(TextReplace("aXbxc", "x"), "abc");
//   EXPECT_EQ(TextReplace("aaa", "aa", "b", 1, std::nullopt, false), "ba");
Text TextReplace(std::string_view text, std::string_view sought,
                 std::string_view replacement = {}, int32_t start = 1,
                 std::optional<int32_t> count = std::nullopt,
                 bool ignoreCase = true);

// TextSplit()
//
// The pieces of `text` between delimiters. An empty text gives no member, a
// delimiter at the very end gives no empty last member, two adjacent
// delimiters give an empty member. An empty delimiter gives the whole text.
//
// Example:
//   EXPECT_EQ(TextSplit("a;;b;", ";"), (TextArray{"a", "", "b"}));
//   EXPECT_EQ(TextSplit("", ";"), TextArray{});
TextArray TextSplit(std::string_view text, std::string_view delimiter = ",",
                    std::optional<int32_t> maxCount = std::nullopt);

// TextBlank()
//
// `count` spaces; empty when count <= 0.
//
// Example:
//   EXPECT_EQ(TextBlank(3), "   ");
Text TextBlank(int32_t count);

// TextArrayCount()
//
// The number of members of `items`.
int32_t TextArrayCount(const TextArray& items);

// TextArrayItem()
//
// Member `index` (1-based) of `items`. An index outside 1 to the count ends
// the process through FatalError().
const Text& TextArrayItem(const TextArray& items, int32_t index);

// TextArrayAppend()
//
// Appends a copy of `text` as the new last member.
void TextArrayAppend(TextArray& items, std::string_view text);

// BytesLength()
//
// The number of bytes.
int32_t BytesLength(const Bytes& bytes);

// BytesLeft()
//
// The first max(0, min(count, length)) bytes.
Bytes BytesLeft(const Bytes& bytes, int32_t count);

// BytesBlank()
//
// `count` zero bytes; empty when count <= 0.
Bytes BytesBlank(int32_t count);

// BytesFromText()
//
// The bytes of `text`.
//
// Example:
//   EXPECT_EQ(BytesLength(BytesFromText("ab")), 2);
Bytes BytesFromText(std::string_view text);

// BytesConcat()
//
// All bytes of the pieces one after another.
Bytes BytesConcat(std::initializer_list<const Bytes*> pieces);
Bytes BytesConcat(const Bytes& a, const Bytes& b);

// BytesCompare()
//
// 0 when both hold the same bytes; 1 when the lengths differ; else -1 or 1 by
// the first differing byte.
int32_t BytesCompare(const Bytes& a, const Bytes& b);

// The type code with which BytesRead() reads a text.
inline constexpr int32_t kBytesReadText = 10;

// BytesRead()
//
// Reads a value of type `typeCode` at the 1-based `position`. Type code 10
// reads a text: the bytes from `position` up to the first zero byte, or to
// the end; a position below 1 counts as 1, one beyond the end gives the
// empty text. Other type codes give the empty text.
//
// Example:
//   EXPECT_EQ(BytesRead(Bytes(std::string("ab\0cd", 5)), 10), "ab");
Text BytesRead(const Bytes& bytes, int32_t typeCode, int32_t position = 1);

}  // namespace orlecta

#endif  // ORLECTA_TEXT_TEXT_H_
