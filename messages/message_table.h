#ifndef ORLECTA_MESSAGES_MESSAGE_TABLE_H_
#define ORLECTA_MESSAGES_MESSAGE_TABLE_H_

// How a language's table of messages is written, and the check that it is
// complete, which runs when the program is compiled (messages.cpp) and in
// the tests.

#include <cstdint>
#include <span>
#include <string_view>

#include "messages/message.h"

namespace orlecta {

// One message of a language: its key and its text in UTF-8.
struct MessageText {
  Message key;
  std::string_view text;
};

inline constexpr int kMessageCount = static_cast<int>(Message::kCount);

// The arguments {0} to {9} that `text` takes, as bits (bit n: {n}); -1
// when a brace stands outside such a place.
constexpr std::int32_t MessageArguments(std::string_view text) {
  std::int32_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') return -1;
    if (text[i] != '{') continue;
    if (i + 2 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9' ||
        text[i + 2] != '}') {
      return -1;
    }
    used |= 1 << (text[i + 1] - '0');
    i += 2;
  }
  return used;
}

// TableProblem()
//
// What is wrong with `table`, or nothing (the empty text): every key once,
// in the order of the enum, none left out, no text empty, and each text
// taking the same arguments as that of `reference` (English); for the
// reference itself, {0} to {n-1} with none left out.
//
// Example:
//   static_assert(TableProblem(kSimplifiedChineseMessages,
//                              kEnglishMessages).empty());
constexpr std::string_view TableProblem(std::span<const MessageText> table,
                                        std::span<const MessageText> reference) {
  if (table.size() < static_cast<std::size_t>(kMessageCount)) {
    return "a key is missing";
  }
  if (table.size() > static_cast<std::size_t>(kMessageCount)) {
    return "more texts than keys";
  }
  for (int i = 0; i < kMessageCount; ++i) {
    if (static_cast<int>(table[i].key) != i) {
      return "a key out of its place, twice, or missing";
    }
    if (table[i].text.empty()) return "an empty text";
    const std::int32_t arguments = MessageArguments(table[i].text);
    if (arguments < 0) return "a brace that is no argument";
    const std::int32_t expected = MessageArguments(reference[i].text);
    if (arguments != expected) return "arguments other than the English text's";
    if ((expected & (expected + 1)) != 0) {
      return "arguments with a gap in their numbers";
    }
  }
  return "";
}

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_MESSAGE_TABLE_H_
