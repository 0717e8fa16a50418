// The code-page conversion without Windows: the UTF-8 decoding loop
// (text/utf8_decode_core.h) and the code page 936 table (text/cp936_table.h),
// which give the bytes Windows gives.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "text/codepage.h"
#include "text/cp936_table.h"
#include "text/text.h"
#include "text/utf8_decode_core.h"

namespace orlecta {
namespace {

// Takes the decoder's units and writes each one's code page 936 bytes at
// once, as WideCharToMultiByte would write them from the UTF-16 text. It
// writes without checking for room: the caller's buffer holds two bytes more
// than the output can take, and sixteen bytes from wherever a run of ASCII
// begins (see Utf8ToCp936()).
class Cp936Sink {
 public:
  Cp936Sink(const Cp936Table& table, char* out) : table_(table), out_(out) {}

  bool Put(char16_t unit) {
    // Both bytes are written; the second is written over next when the code
    // is a single byte.
    const Cp936Code code = table_[unit];
    const bool twoBytes = code >= 0x100;
    out_[0] = static_cast<char>(twoBytes ? code >> 8 : code);
    out_[1] = static_cast<char>(code & 0xFF);
    out_ += twoBytes ? 2 : 1;
    return true;
  }

  bool PutAscii(const unsigned char* bytes, std::size_t count) {
    // ASCII is itself in code page 936. All sixteen bytes are copied; those
    // past `count` are written over next.
    std::memcpy(out_, bytes, 16);
    out_ += count;
    return true;
  }

  char* out() const { return out_; }

 private:
  const Cp936Table& table_;
  char* out_;
};

// Writes each unit's code page 936 bytes behind those before, exactly as
// many as they are, into the buffer the UTF-8 is read from. It never
// overtakes the decoder: a unit's bytes are no more than the UTF-8 bytes of
// its character (U+FFFD, one byte, stands for at least one byte), so what
// is written lies behind what is still to be read.
class InPlaceCp936Sink {
 public:
  InPlaceCp936Sink(const Cp936Table& table, char* out)
      : table_(table), out_(out) {}

  bool Put(char16_t unit) {
    const Cp936Code code = table_[unit];
    if (code >= 0x100) {
      *out_++ = static_cast<char>(code >> 8);
    }
    *out_++ = static_cast<char>(code & 0xFF);
    return true;
  }

  bool PutAscii(const unsigned char* bytes, std::size_t count) {
    std::memmove(out_, bytes, count);
    out_ += count;
    return true;
  }

  char* out() const { return out_; }

 private:
  const Cp936Table& table_;
  char* out_;
};

}  // namespace

// One pass: each character is encoded as soon as it is decoded, with the
// units the UTF-16 text would hold, so the bytes are those of the two
// conversions one after the other.
//
// How much room the output needs: ASCII is one byte for one; a character of
// two, three or four UTF-8 bytes is one unit (or a surrogate pair, "??") of
// at most two bytes; U+FFFD stands for one invalid byte or more and takes
// the table's bytes for it, one byte ("?") in the table as built. So every
// input byte gives at most as many output bytes as U+FFFD takes, and at any
// point the output is no longer than that many times the input read.
Text Utf8ToCp936(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > std::numeric_limits<int32_t>::max()) {
    return Text();
  }
  const Cp936Table& table = SharedCp936Table();
  const std::size_t perByte =
      table[utf8_internal::kReplacement] >= 0x100 ? 2 : 1;
  Text text(perByte * utf8.size() + 2, '\0');
  Cp936Sink sink(table, text.data());
  utf8_internal::DecodeUtf8With(
      reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), 0,
      utf8.size(), sink);
  text.resize(sink.out() - text.data());
  return text;
}


void Utf8ToCp936InPlace(Text& text) {
  if (text.empty() || text.size() > std::numeric_limits<int32_t>::max()) {
    text.clear();
    return;
  }
  const Cp936Table& table = SharedCp936Table();
  if (table[utf8_internal::kReplacement] >= 0x100) {
    // U+FFFD would take two bytes for one: the output may outgrow the input.
    text = Utf8ToCp936(text);
    return;
  }
  InPlaceCp936Sink sink(table, text.data());
  utf8_internal::DecodeUtf8With(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0,
      text.size(), sink);
  text.resize(sink.out() - text.data());
}

}  // namespace orlecta
