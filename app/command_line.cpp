#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <map>
#include <utility>

#include "app/version.h"

namespace orlecta {
namespace {

// The usage. Printed as UTF-8 on every platform: it reaches a terminal
// through the same conversion as the program's other texts (see
// PrintUsage() in main.cpp).
constexpr char kUsage[] =
    "用法 / Usage: orlecta [选项/OPTIONS] [IMEI...]\n"
    "\n"
    "查询手机的型号和激活日期。给出 IMEI 时逐个查询后退出；否则从标准输入每行读一个 IMEI。\n"
    "Looks up a phone's model and activation date. IMEIs given as arguments\n"
    "are looked up and answered, then the program exits; without them it reads\n"
    "one IMEI per line from standard input.\n"
    "\n"
    "  -j, --jobs N        同时进行的查询数，1 到 16（默认 4）\n"
    "                      lookups in flight at once, 1 to 16 (default 4)\n"
    "      --format FORMAT 输出格式 text、csv 或 json（默认 text）\n"
    "                      output format: text (default), csv or json\n"
    "  -q, --quiet         不在标准错误上显示进度\n"
    "                      no progress line on standard error\n"
    "      --wait-for-store SECONDS\n"
    "                      商店无法连接时最多等待的秒数（默认 120，0 为不等待）\n"
    "                      how long a batch waits for a store that cannot be\n"
    "                      reached before the lines not yet answered fail\n"
    "                      (default 120; 0: no wait)\n"
    "      --ledger FILE   把查询记在 SQLite 账本 FILE 中；账本里已有答案的 IMEI 不再询问商店\n"
    "                      keep a ledger of lookups in the SQLite database FILE;\n"
    "                      IMEIs it has an answer for are not asked again\n"
    "      --refresh       即使账本已有答案也询问商店（需要 --ledger）\n"
    "                      ask the store even what the ledger knows (with --ledger)\n"
    "      --history       列出账本中的记录（给出 IMEI 时只列这些），不询问商店\n"
    "                      print the ledger's records (of the IMEIs given, or\n"
    "                      all), oldest first, without asking the store\n"
    "  -h, --help          显示本说明 / show this help\n"
    "      --version       显示版本 / show the version\n"
    "\n"
    "退出码 / Exit status: 0 每个查询都得到了页面 / every lookup got a page;\n"
    "  1 至少一个查询失败 / at least one lookup failed; 2 用法错误 / usage error;\n"
    "  130 被 Ctrl-C 中断 / interrupted by Ctrl-C.\n";

CommandLineExit UsageError(const std::string& message) {
  return {"orlecta: " + message + " (orlecta --help)\n", true, 2};
}

}  // namespace

std::variant<ProgramOptions, CommandLineExit> ParseCommandLine(
    std::vector<std::string> arguments) {
  ProgramOptions options;
  bool help = false;
  bool version = false;
  CLI::App app("orlecta");
  app.set_help_flag();  // the usage is the program's own, in two languages
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("-j,--jobs", options.jobs)
      ->check(CLI::Range(kMinJobs, kMaxJobs));
  const std::map<std::string, OutputFormat> formats = {
      {"text", OutputFormat::kText},
      {"csv", OutputFormat::kCsv},
      {"json", OutputFormat::kJson}};
  app.add_option("--format", options.format)
      ->transform(CLI::CheckedTransformer(formats));
  app.add_flag("-q,--quiet", options.quiet);
  int waitForStore = static_cast<int>(kDefaultWaitForStore.count());
  app.add_option("--wait-for-store", waitForStore)
      ->check(CLI::Range(0, static_cast<int>(kMaxWaitForStore.count())));
  app.add_option("--ledger", options.ledger);
  app.add_flag("--refresh", options.refresh);
  app.add_flag("--history", options.history);
  app.add_option("imeis", options.imeis);
  // "--" ends the options: an IMEI that starts with "-" can follow it.
  app.positionals_at_end(false);

  if (arguments.empty()) arguments.push_back("orlecta");
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  if (help) return CommandLineExit{kUsage, false, 0};
  if (version) return CommandLineExit{"orlecta " ORLECTA_VERSION "\n", false, 0};
  options.waitForStore = std::chrono::seconds(waitForStore);
  if (options.ledger.empty() && (options.refresh || options.history)) {
    return UsageError(std::string(options.refresh ? "--refresh" : "--history") +
                      " needs --ledger FILE");
  }
  if (options.refresh && options.history) {
    return UsageError("--refresh and --history exclude each other");
  }
  return options;
}

}  // namespace orlecta
