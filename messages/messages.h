#ifndef ORLECTA_MESSAGES_MESSAGES_H_
#define ORLECTA_MESSAGES_MESSAGES_H_

// What the program says to a person, in the user's language: the text of a
// message (message.h) in that language's table, its arguments put in.

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "messages/language.h"
#include "messages/message.h"

namespace orlecta {

// MessageArgument
//
// A text (UTF-8) or a whole number put in a message where its text has
// {0}, {1}, ...
class MessageArgument {
 public:
  MessageArgument(std::string_view text) : text_(text) {}
  MessageArgument(const char* text) : text_(text) {}
  MessageArgument(const std::string& text) : text_(text) {}
  template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
  MessageArgument(Number number) : text_(std::to_string(number)) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// MessageTextOf()
//
// The text of `message` in `language`, its arguments not put in: never
// empty, as the tables are checked when the program is compiled.
std::string_view MessageTextOf(Message message, Language language);

// SayIn(), Say()
//
// The text of `message` in `language` (Say(): the user's, UserLanguage()),
// in UTF-8, with `arguments` in the places their numbers name.
//
// Example:
//   EXPECT_EQ(SayIn(Language::kEnglish, Message::kNeedsValue, {"--jobs"}),
//             "--jobs needs a value");
//   EXPECT_EQ(SayIn(Language::kSimplifiedChinese, Message::kAnswersFromLedger,
//                   {3, 5}),
//             "5 个答案中有 3 个来自账本");
std::string SayIn(Language language, Message message,
                  std::initializer_list<MessageArgument> arguments = {});
std::string Say(Message message,
                std::initializer_list<MessageArgument> arguments = {});

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_MESSAGES_H_
