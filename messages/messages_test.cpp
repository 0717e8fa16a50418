/*
 * Tests that the three message tables agree with the English one, both through TableProblem() and
 * through MessageTextOf(). It also checks that TableProblem() names each kind of damage it is
 * meant to catch, that every text comes back unchanged through code page 936, and that SayIn()
 * puts each argument where its {n} stands.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/english.h"
#include "messages/message_table.h"
#include "messages/simplified_chinese.h"
#include "messages/traditional_chinese.h"
#include "text/text.h"
#include "text/utf8_from_cp936.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

// One table, and the name SCOPED_TRACE shows when a check on it fails.
struct Table {
  const char* name;
  std::span<const MessageText> texts;
};

const Table kTables[] = {
    {"English", kEnglishMessages},
    {"Simplified Chinese", kSimplifiedChineseMessages},
    {"Traditional Chinese", kTraditionalChineseMessages},
};

// Every language has a text for every key (the compiler checks the same).
TEST(MessageTablesTest, EveryKeyHasATextInEveryLanguage) {
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    // TableProblem() gives an empty text for a table with no fault; otherwise its text names the
    // fault, as the next test shows.
    EXPECT_EQ(TableProblem(table.texts, kEnglishMessages), "");
  }
  // Checks the same rule through the lookup the program itself uses, for each entry of kLanguages,
  // English's own table included.
  for (const Language language : kLanguages) {
    for (int key = 0; key < kMessageCount; ++key) {
      EXPECT_FALSE(MessageTextOf(static_cast<Message>(key), language).empty())
          << "key " << key << " in language " << static_cast<int>(language);
    }
  }
}

// The check finds each way a table can be wrong.
TEST(MessageTablesTest, TheCheckFindsWhatIsWrong) {
  std::vector<MessageText> good(std::begin(kEnglishMessages),
                                std::end(kEnglishMessages));
  // Most spoilers damage the kTryHelp entry. Leaving an argument out needs kNeedsValue, whose
  // English text has {0} ("--jobs needs a value" below). Writing "{0}" into kTryHelp only counts
  // as a foreign argument because kTryHelp's English text has none.
  const std::size_t tryHelp = static_cast<std::size_t>(Message::kTryHelp);
  const std::size_t needsValue =
      static_cast<std::size_t>(Message::kNeedsValue);
  const struct {
    const char* what;
    void (*spoil)(std::vector<MessageText>&, std::size_t, std::size_t);
    std::string_view problem;
  } cases[] = {
      {"a key left out",
       [](auto& t, std::size_t i, std::size_t) { t.erase(t.begin() + i); },
       "a key is missing"},
      {"a key twice",
       [](auto& t, std::size_t i, std::size_t) { t[i + 1].key = t[i].key; },
       "a key out of its place, twice, or missing"},
      {"an empty text",
       [](auto& t, std::size_t i, std::size_t) { t[i].text = ""; },
       "an empty text"},
      {"an argument left out",
       [](auto& t, std::size_t, std::size_t j) { t[j].text = "needs a value"; },
       "arguments other than the English text's"},
      {"an argument the English text has not",
       [](auto& t, std::size_t i, std::size_t) { t[i].text = "{0}"; },
       "arguments other than the English text's"},
      {"a brace that is no argument",
       [](auto& t, std::size_t i, std::size_t) { t[i].text = "{x}"; },
       "a brace that is no argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils its own copy of the English table, so one case's damage never reaches the
    // next.
    std::vector<MessageText> spoilt = good;
    c.spoil(spoilt, tryHelp, needsValue);
    EXPECT_EQ(TableProblem(spoilt, kEnglishMessages), c.problem);
  }
}

// The program's text is code page 936: every message of every language
// has all its characters there, traditional ones included.
TEST(MessageTablesTest, EveryTextIsInCodePage936) {
  for (const Table& table : kTables) {
    for (const MessageText& message : table.texts) {
      // The check is a round trip: the text converted by Utf8ToAnsi() and back by Utf8FromCp936()
      // must equal the UTF-8 it began as.
      const Text cp936 = Utf8ToAnsi(BytesFromText(message.text));
      EXPECT_EQ(Utf8FromCp936(cp936), message.text)
          << table.name << ", key " << static_cast<int>(message.key);
    }
  }
}

TEST(SayTest, PutsTheArgumentsWhereTheirNumbersSay) {
  const struct {
    Language language;
    Message message;
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {Language::kEnglish, Message::kNeedsValue, {"--jobs"},
       "--jobs needs a value"},
      {Language::kEnglish, Message::kValueLooksLikeOption,
       {"--ledger", "--history"},
       "--ledger takes a value, not '--history': write --ledger=--history "
       "for a value that begins with --"},
      {Language::kSimplifiedChinese, Message::kAnswersFromLedger, {"3", "5"},
       "5 个答案中有 3 个来自账本"},
      {Language::kTraditionalChinese, Message::kLookupFailedHttpStatus,
       {"503"}, "查詢失敗：伺服器傳回 HTTP 503"},
      // An argument is put in as it is, braces and all.
      {Language::kEnglish, Message::kUnknownOption, {"'{1}'"},
       "unknown option '{1}'"},
  };
  for (const auto& c : cases) {
    std::string said;
    // SayIn() takes an initializer_list, which cannot be built from a vector of any length, so
    // each count of arguments the cases use has its own call. Any other count leaves `said` empty
    // and the case fails.
    switch (c.arguments.size()) {
      case 1: said = SayIn(c.language, c.message, {c.arguments[0]}); break;
      case 2:
        said = SayIn(c.language, c.message, {c.arguments[0], c.arguments[1]});
        break;
    }
    EXPECT_EQ(said, c.said);
  }
  // Integers go in through MessageArgument's integral constructor, std::to_string(): 1 and 65535
  // become "1" and "65535".
  EXPECT_EQ(SayIn(Language::kEnglish, Message::kTakesPort,
                  {"--port", 1, 65535, "'0'"}),
            "--port takes a port number from 1 to 65535, not '0'");
}

}  // namespace
}  // namespace orlecta
