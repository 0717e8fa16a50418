#include "app/command_line.h"

#include <gtest/gtest.h>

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
    const auto parsed = ParseCommandLine({"orlecta", "--proxy", value});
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
       "--format takes text, csv or json, not 'xml'"},
      // A number is no format, whatever place the format has in a list.
      {{"orlecta", "--format", "2"},
       "--format takes text, csv or json, not '2'"},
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
      {{"orlecta", "serve", "--port", "0"},
       "--port takes a port number from 1 to 65535, not '0'"},
      {{"orlecta", "serve", "--format", "csv"},
       "orlecta serve does not take --format"},
      {{"orlecta", "serve", "490154203237518"},
       "orlecta serve takes no IMEIs, not '490154203237518'"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr) << c.line;
    EXPECT_EQ(exit->exitCode, 2) << c.line;
    EXPECT_TRUE(exit->toStandardError);
    EXPECT_EQ(exit->text, std::string("orlecta: ") + c.line +
                              "\nTry 'orlecta --help'.\n");
  }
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
  // An IMEI "serve" elsewhere is an IMEI.
  parsed = ParseCommandLine({"orlecta", "-q", "serve"});
  ASSERT_TRUE(std::holds_alternative<ProgramOptions>(parsed));
  EXPECT_FALSE(std::get<ProgramOptions>(parsed).serve);
  EXPECT_EQ(std::get<ProgramOptions>(parsed).imeis,
            std::vector<std::string>{"serve"});
}

TEST(ParseCommandLineTest, HelpAndVersionExitWith0) {
  for (const char* help : {"-h", "--help"}) {
    const auto parsed = ParseCommandLine({"orlecta", help, "-j", "8"});
    const auto& exit = std::get<CommandLineExit>(parsed);
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_FALSE(exit.toStandardError);
    EXPECT_NE(exit.text.find("Usage: orlecta"), std::string::npos);
    EXPECT_NE(exit.text.find("用法"), std::string::npos);
    EXPECT_NE(exit.text.find("--format"), std::string::npos);
  }
  const auto parsed = ParseCommandLine({"orlecta", "--version"});
  const auto& exit = std::get<CommandLineExit>(parsed);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_EQ(exit.text, std::string("orlecta ") + ORLECTA_VERSION + "\n");
}

}  // namespace
}  // namespace orlecta
