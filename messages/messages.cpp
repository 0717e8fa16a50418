#include "messages/messages.h"

#include <span>

#include "messages/english.h"
#include "messages/message_table.h"
#include "messages/simplified_chinese.h"
#include "messages/traditional_chinese.h"

namespace orlecta {

// Every language has a text for every key, with the arguments of the
// English one: a table that lacks one does not compile.
static_assert(TableProblem(kEnglishMessages, kEnglishMessages).empty(),
              "the English messages are incomplete");
static_assert(TableProblem(kSimplifiedChineseMessages, kEnglishMessages)
                  .empty(),
              "the Simplified Chinese messages are incomplete");
static_assert(TableProblem(kTraditionalChineseMessages, kEnglishMessages)
                  .empty(),
              "the Traditional Chinese messages are incomplete");

namespace {

std::span<const MessageText> TableOf(Language language) {
  switch (language) {
    case Language::kSimplifiedChinese: return kSimplifiedChineseMessages;
    case Language::kTraditionalChinese: return kTraditionalChineseMessages;
    case Language::kEnglish: break;
  }
  return kEnglishMessages;
}

}  // namespace

std::string_view MessageTextOf(Message message, Language language) {
  const int index = static_cast<int>(message);
  if (index < 0 || index >= kMessageCount) return "?";
  // Each key stands at its own index (TableProblem() above).
  return TableOf(language)[index].text;
}

std::string SayIn(Language language, Message message,
                  std::initializer_list<MessageArgument> arguments) {
  const std::string_view text = MessageTextOf(message, language);
  std::string said;
  said.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // {n}, as MessageArguments() reads it; the tables hold no other brace.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - '0');
      if (n < arguments.size()) said += arguments.begin()[n].text();
      i += 2;
      continue;
    }
    said.push_back(text[i]);
  }
  return said;
}

std::string Say(Message message,
                std::initializer_list<MessageArgument> arguments) {
  return SayIn(UserLanguage(), message, arguments);
}

}  // namespace orlecta
