#include "app/command_line.h"

#include <gtest/gtest.h>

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

TEST(ParseCommandLineTest, UsageErrorsExitWith2OnStandardError) {
  const std::vector<std::vector<std::string>> cases = {
      {"orlecta", "-x"},
      {"orlecta", "--jobs"},
      {"orlecta", "-j", "0"},
      {"orlecta", "-j", "17"},
      {"orlecta", "-j", "four"},
      {"orlecta", "--format", "xml"},
      {"orlecta", "--format"},
      {"orlecta", "--quiet=maybe"},
      {"orlecta", "--wait-for-store", "-1"},
      {"orlecta", "--wait-for-store", "soon"},
      {"orlecta", "--wait-for-store", "604801"},
      {"orlecta", "--refresh"},
      {"orlecta", "--history", "490154203237518"},
      {"orlecta", "--ledger"},
      {"orlecta", "--ledger", "a.db", "--refresh", "--history"},
  };
  for (const auto& arguments : cases) {
    const auto parsed = ParseCommandLine(arguments);
    const auto* exit = std::get_if<CommandLineExit>(&parsed);
    ASSERT_NE(exit, nullptr) << arguments.back();
    EXPECT_EQ(exit->exitCode, 2) << arguments.back();
    EXPECT_TRUE(exit->toStandardError);
    // One line, naming the program.
    EXPECT_EQ(exit->text.rfind("orlecta: ", 0), 0u) << exit->text;
    EXPECT_EQ(exit->text.find('\n'), exit->text.size() - 1) << exit->text;
  }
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
