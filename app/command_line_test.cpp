#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"

namespace orlecta {
namespace {

TEST(ParseCommandLineTest, Options) {
  const struct {
    std::vector<std::string> arguments;
    int jobs;
    OutputFormat format;
    bool quiet;
    std::vector<std::string> imeis;
  } cases[] = {
      {{"orlecta"}, 4, OutputFormat::kText, false, {}},
      {{"orlecta", "-j", "8"}, 8, OutputFormat::kText, false, {}},
      {{"orlecta", "--jobs=16", "--format", "csv"}, 16, OutputFormat::kCsv,
       false, {}},
      {{"orlecta", "-j1", "--format=json", "-q"}, 1, OutputFormat::kJson, true,
       {}},
      {{"orlecta", "--format=xlsx"}, 4, OutputFormat::kXlsx, false, {}},
      {{"orlecta", "--quiet", "490154203237518", "860000000000001"}, 4,
       OutputFormat::kText, true, {"490154203237518", "860000000000001"}},
      {{"orlecta", "490154203237518", "-j", "2"}, 2, OutputFormat::kText,
       false, {"490154203237518"}},
      {{"orlecta", "--", "-5"}, 4, OutputFormat::kText, false, {"-5"}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    const auto* options = std::get_if<ProgramOptions>(&parsed);
    ASSERT_NE(options, nullptr) << c.arguments.size();
    EXPECT_EQ(options->jobs, c.jobs);
    EXPECT_EQ(options->format, c.format);
    EXPECT_EQ(options->quiet, c.quiet);
    EXPECT_EQ(options->imeis, c.imeis);
  }
}

TEST(ParseCommandLineTest, WaitForStore) {
  const struct {
    std::vector<std::string> arguments;
    std::chrono::seconds wait;
  } cases[] = {
      {{"orlecta"}, std::chrono::seconds(120)},
      {{"orlecta", "--wait-for-store", "0"}, std::chrono::seconds(0)},
      {{"orlecta", "--wait-for-store=30"}, std::chrono::seconds(30)},
      {{"orlecta", "--wait-for-store", "604800"}, std::chrono::seconds(604800)},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
    EXPECT_EQ(std::get<ProgramOptions>(parsed).waitForStore, c.wait);
  }
}

TEST(ParseCommandLineTest, Ledger) {
  auto parsed = ParseCommandLine({"orlecta", "--ledger", "账本.db", "--refresh"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_EQ(std::get<ProgramOptions>(parsed).ledger, "账本.db");
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).refresh);
  parsed = ParseCommandLine(
      {"orlecta", "--ledger=a.db", "--history", "490154203237518"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).history);
  EXPECT_EQ(std::get<ProgramOptions>(parsed).imeis,
            std::vector<std::string>{"490154203237518"});
}

TEST(ParseCommandLineTest, Proxy) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> proxy;
  } cases[] = {
      // No --proxy: the system's settings.
      {{"orlecta"}, std::nullopt},
      {{"orlecta", "--proxy", ""}, ""},
      {{"orlecta", "--proxy=http://u:p%40ss@10.0.0.1:3128"},
       "http://u:p%40ss@10.0.0.1:3128"},
      {{"orlecta", "serve", "--proxy", "proxy.lan:8080"}, "proxy.lan:8080"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    const auto* options = std::get_if<ProgramOptions>(&parsed);
    ASSERT_NE(options, nullptr) << c.arguments.back();
    EXPECT_EQ(options->proxy, c.proxy);
  }
}

// A --proxy that is no proxy's address is refused without repeating it: it
// may hold a password.
TEST(ParseCommandLineTest, ProxyRefusedUnrepeated) {
  for (const char* value : {"socks5://u:secret@p:1080", "http://u:secret@",
                            "http://u:secret@p:99999"}) {
    const auto parsed =
        ParseCommandLine({"orlecta", "--proxy", value}, Language::kEnglish);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr) << value;
    EXPECT_EQ(exit->exitCode, 2);
    EXPECT_EQ(exit->text,
              "orlecta: --proxy takes an HTTP proxy's address, "
              "http://[USER:PASSWORD@]HOST[:PORT], or '' for none; the value "
              "given is not one\nTry 'orlecta --help'.\n");
    EXPECT_EQ(exit->text.find("secret"), std::string::npos);
  }
}

// A usage error says in the program's own words what was wrong and what is
// allowed, then where to look, on standard error, with exit code 2.
TEST(ParseCommandLineTest, UsageErrorsSayWhatIsAllowed) {
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"orlecta", "-x"}, "unknown option '-x'"},
      {{"orlecta", "--jobz=3"}, "unknown option '--jobz'"},
      {{"orlecta", "--jobs"}, "--jobs needs a value"},
      {{"orlecta", "-j", "0"}, "--jobs takes a number from 1 to 16, not '0'"},
      {{"orlecta", "-j17"}, "--jobs takes a number from 1 to 16, not '17'"},
      {{"orlecta", "-j", "four"},
       "--jobs takes a number from 1 to 16, not 'four'"},
      {{"orlecta", "-j", " 4"}, "--jobs takes a number from 1 to 16, not ' 4'"},
      {{"orlecta", "--format", "xml"},
       "--format takes text, csv, json or xlsx, not 'xml'"},
      // A number is no format, whatever place the format has in a list.
      {{"orlecta", "--format", "2"},
       "--format takes text, csv, json or xlsx, not '2'"},
      {{"orlecta", "--format"}, "--format needs a value"},
      {{"orlecta", "--quiet=maybe"}, "--quiet takes no value"},
      {{"orlecta", "--wait-for-store", "-1"},
       "--wait-for-store takes a number of seconds from 0 to 604800, not '-1'"},
      {{"orlecta", "--wait-for-store=soon"},
       "--wait-for-store takes a number of seconds from 0 to 604800, not "
       "'soon'"},
      {{"orlecta", "--wait-for-store", "604801"},
       "--wait-for-store takes a number of seconds from 0 to 604800, not "
       "'604801'"},
      {{"orlecta", "--refresh"}, "--refresh needs --ledger FILE"},
      {{"orlecta", "--history", "490154203237518"},
       "--history needs --ledger FILE"},
      {{"orlecta", "--ledger"}, "--ledger needs a value"},
      {{"orlecta", "--ledger="}, "--ledger takes a file name, not ''"},
      {{"orlecta", "--ledger", "a.db", "--refresh", "--history"},
       "--refresh and --history exclude each other"},
      {{"orlecta", "--retry-failed"}, "--retry-failed needs --ledger FILE"},
      {{"orlecta", "--ledger", "a.db", "--retry-failed", "--refresh"},
       "--refresh and --retry-failed exclude each other"},
      {{"orlecta", "--ledger", "a.db", "--history", "--retry-failed"},
       "--history and --retry-failed exclude each other"},
      {{"orlecta", "serve", "--ledger", "a.db", "--retry-failed"},
       "orlecta serve does not take --retry-failed"},
      {{"orlecta", "serve", "--port", "0"},
       "--port takes a port number from 1 to 65535, not '0'"},
      {{"orlecta", "serve", "--format", "csv"},
       "orlecta serve does not take --format"},
      {{"orlecta", "serve", "490154203237518"},
       "orlecta serve takes no IMEIs, not '490154203237518'"},
      {{"orlecta", "serve", "serve"},
       "orlecta serve takes no IMEIs, not 'serve'"},
      {{"orlecta", "--open"}, "--open goes with orlecta serve"},
      {{"orlecta", "--no-ledger", "490154203237518"},
       "--no-ledger goes with orlecta serve"},
      {{"orlecta", "serve", "--ledger", "a.db", "--no-ledger"},
       "--ledger and --no-ledger exclude each other"},
      {{"orlecta", "serve", "--open=yes"}, "--open takes no value"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments, Language::kEnglish);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr) << c.line;
    EXPECT_EQ(exit->exitCode, 2) << c.line;
    EXPECT_TRUE(exit->toStandardError);
    EXPECT_EQ(exit->text, std::string("orlecta: ") + c.line +
                              "\nTry 'orlecta --help'.\n");
  }
}

// An option where a value should be: a value that begins with "--" is
// given joined on with "=", never as the next argument.
TEST(ParseCommandLineTest, AValueThatLooksLikeAnOptionIsJoinedOn) {
  const struct {
    std::vector<std::string> arguments;
    const char* line;  // the usage error; nullptr: taken
    std::string ledger;
  } cases[] = {
      {{"orlecta", "--ledger", "--history"},
       "--ledger takes a value, not '--history': write --ledger=--history "
       "for a value that begins with --", ""},
      {{"orlecta", "--ledger", "--refresh", "490154203237518"},
       "--ledger takes a value, not '--refresh': write --ledger=--refresh "
       "for a value that begins with --", ""},
      {{"orlecta", "--ledger", "--"},
       "--ledger takes a value, not '--': write --ledger=-- for a value that "
       "begins with --", ""},
      {{"orlecta", "-j", "--format", "csv"},
       "--jobs takes a value, not '--format': write --jobs=--format for a "
       "value that begins with --", ""},
      {{"orlecta", "--jobs", "--8"},
       "--jobs takes a value, not '--8': write --jobs=--8 for a value that "
       "begins with --", ""},
      {{"orlecta", "--format", "--json"},
       "--format takes a value, not '--json': write --format=--json for a "
       "value that begins with --", ""},
      {{"orlecta", "--wait-for-store", "--quiet"},
       "--wait-for-store takes a value, not '--quiet': write "
       "--wait-for-store=--quiet for a value that begins with --", ""},
      {{"orlecta", "serve", "--port", "--ledger", "a.db"},
       "--port takes a value, not '--ledger': write --port=--ledger for a "
       "value that begins with --", ""},
      {{"orlecta", "serve", "--ledger", "--port", "9000"},
       "--ledger takes a value, not '--port': write --ledger=--port for a "
       "value that begins with --", ""},
      // Joined on, it is the value.
      {{"orlecta", "--ledger=--odd-name"}, nullptr, "--odd-name"},
      {{"orlecta", "--ledger=--history", "--history"}, nullptr, "--history"},
      {{"orlecta", "serve", "--ledger=--odd-name"}, nullptr, "--odd-name"},
      // One dash is a value as ever: a file named so.
      {{"orlecta", "--ledger", "-odd-name"}, nullptr, "-odd-name"},
      {{"orlecta", "--ledger", "-"}, nullptr, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto parsed = ParseCommandLine(c.arguments, Language::kEnglish);
    if (c.line == nullptr) {
      const auto* options = std::get_if<ProgramOptions>(&parsed);
      ASSERT_NE(options, nullptr);
      EXPECT_EQ(options->ledger, c.ledger);
      continue;
    }
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exitCode, 2);
    EXPECT_TRUE(exit->toStandardError);
    EXPECT_EQ(exit->text,
              std::string("orlecta: ") + c.line + "\nTry 'orlecta --help'.\n");
  }
}

// "serve" is the command, and comes first; anywhere else it is a usage
// error that says so, never an IMEI sent to the store.
TEST(ParseCommandLineTest, ServeComesFirst) {
  const std::vector<std::vector<std::string>> cases = {
      {"orlecta", "-j", "2", "serve"},
      {"orlecta", "-q", "serve"},
      {"orlecta", "490154203237518", "serve"},
      {"orlecta", "--format", "csv", "serve"},
      {"orlecta", "--", "serve"},
      {"orlecta", "--ledger", "a.db", "--history", "serve"},
      {"orlecta", "-j2", "serve", "--port", "9000"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const auto parsed = ParseCommandLine(arguments, Language::kEnglish);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exitCode, 2);
    EXPECT_TRUE(exit->toStandardError);
    EXPECT_EQ(exit->text,
              "orlecta: 'serve' must come first: orlecta serve [OPTIONS]\n"
              "Try 'orlecta --help'.\n");
  }
  // As an option's value it is that value: a ledger named serve.
  const auto parsed = ParseCommandLine({"orlecta", "--ledger", "serve"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_EQ(std::get<ProgramOptions>(parsed).ledger, "serve");
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).imeis.empty());
}

TEST(ParseCommandLineTest, Serve) {
  auto parsed = ParseCommandLine({"orlecta", "serve"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).serve);
  EXPECT_EQ(std::get<ProgramOptions>(parsed).port, kDefaultServePort);
  parsed = ParseCommandLine({"orlecta", "serve", "--port=9000", "-j8",
                             "--ledger", "a.db", "--wait-for-store", "30"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  const auto& options = std::get<ProgramOptions>(parsed);
  EXPECT_EQ(options.port, 9000);
  EXPECT_EQ(options.jobs, 8);
  EXPECT_EQ(options.ledger, "a.db");
  EXPECT_EQ(options.waitForStore, std::chrono::seconds(30));
  EXPECT_FALSE(options.open);
  EXPECT_FALSE(options.noLedger);
  parsed = ParseCommandLine({"orlecta", "serve", "--no-ledger", "--open"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).open);
  EXPECT_TRUE(std::get<ProgramOptions>(parsed).noLedger);
  EXPECT_EQ(std::get<ProgramOptions>(parsed).ledger, "");
}

// In Chinese the same errors, in Chinese; the option and the value as
// given.
TEST(ParseCommandLineTest, UsageErrorsInChinese) {
  const struct {
    Language language;
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {Language::kSimplifiedChinese,
       {"orlecta", "--format", "xml"},
       "orlecta: --format 只接受 text、csv、json 或 xlsx，'xml' 不行\n"
       "请用 'orlecta --help' 查看用法。\n"},
      {Language::kTraditionalChinese,
       {"orlecta", "-j", "0"},
       "orlecta: --jobs 需要 1 到 16 之間的數，'0' 不行\n"
       "請用 'orlecta --help' 查看用法。\n"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments, c.language);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr) << c.text;
    EXPECT_EQ(exit->exitCode, 2);
    EXPECT_EQ(exit->text, c.text);
  }
}

// Every option the usage names in English, it names in each language.
std::vector<std::string> OptionsNamedIn(const std::string& usage) {
  std::vector<std::string> names;
  for (std::size_t at = usage.find("--"); at != std::string::npos;
       at = usage.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < usage.size() &&
           (std::isalnum(static_cast<unsigned char>(usage[end])) ||
            usage[end] == '-')) {
      ++end;
    }
    names.push_back(usage.substr(at, end - at));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(ParseCommandLineTest, HelpAndVersionExitWith0) {
  const struct {
    Language language;
    const char* usage;
  } languages[] = {
      {Language::kEnglish, "Usage: orlecta"},
      {Language::kSimplifiedChinese, "用法：orlecta"},
      {Language::kTraditionalChinese, "用法：orlecta"},
  };
  const auto english = ParseCommandLine({"orlecta", "-h"}, Language::kEnglish);
  const std::vector<std::string> options =
      OptionsNamedIn(std::get<CommandLineExit>(english).text);
  EXPECT_GE(options.size(), 14u);  // every long option
  for (const auto& [language, usage] : languages) {
    for (const char* help : {"-h", "--help"}) {
      const auto parsed = ParseCommandLine({"orlecta", help, "-j", "8"},
                                           language);
      const auto& exit = std::get<CommandLineExit>(parsed);
      EXPECT_EQ(exit.exitCode, 0);
      EXPECT_FALSE(exit.toStandardError);
      EXPECT_EQ(exit.text.find(usage), 0u) << exit.text;
      EXPECT_EQ(OptionsNamedIn(exit.text), options) << usage;
    }
  }
  const auto parsed = ParseCommandLine({"orlecta", "--version"});
  const auto& exit = std::get<CommandLineExit>(parsed);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_EQ(exit.text, std::string("orlecta ") + ORLECTA_VERSION + "\n");
}

}  // namespace
}  // namespace orlecta
