#include "app/command_line.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "app/version.h"
#include "web/proxy_url.h"

namespace orlecta {
namespace {

// The usage. Printed as UTF-8 on every platform: main() converts it to code
// page 936 and writes it through the console, as every other text of the
// program.
constexpr char kUsage[] =
    "用法 / Usage: orlecta [选项/OPTIONS] [IMEI...]\n"
    "       orlecta serve [--port N] [-j N] [--ledger FILE | --no-ledger] [--open]\n"
    "                     [--wait-for-store SECONDS] [--proxy URL]\n"
    "\n"
    "查询手机的型号和激活日期。给出 IMEI 时逐个查询后退出；否则从标准输入每行读一个 IMEI。\n"
    "Looks up a phone's model and activation date. IMEIs given as arguments\n"
    "are looked up and answered, then the program exits; without them it reads\n"
    "one IMEI per line from standard input.\n"
    "\n"
    "  -j, --jobs N        同时进行的查询数，1 到 16（默认 4）\n"
    "                      lookups in flight at once, 1 to 16 (default 4)\n"
    "      --format FORMAT 输出格式 text、csv、json 或 xlsx（默认 text；xlsx 为\n"
    "                      Excel 工作簿，须重定向到文件）\n"
    "                      output format: text (default), csv, json or xlsx (an\n"
    "                      Excel workbook, to a file or a pipe, not a terminal)\n"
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
    "      --proxy URL     经 HTTP 代理连接商店：http://[用户名:密码@]主机[:端口]；\n"
    "                      '' 为直接连接（默认按系统的代理设置）\n"
    "                      reach the store through this HTTP proxy,\n"
    "                      http://[USER:PASSWORD@]HOST[:PORT]; '' connects\n"
    "                      directly (default: the system's proxy settings)\n"
    "\n"
    "orlecta serve: 在本机浏览器中使用的查询页面（只监听 127.0.0.1）；打开它打印的地址。\n"
    "  不带 --ledger 时，答案保存在用户数据文件夹的账本中。\n"
    "  A page for the browser on this computer (127.0.0.1 only): open the\n"
    "  address it prints; Ctrl-C ends it. Without --ledger it keeps its answers\n"
    "  in ledger.db in the user's data folder (%LOCALAPPDATA%\\Orlecta on\n"
    "  Windows, $XDG_DATA_HOME/orlecta or ~/.local/share/orlecta on Linux).\n"
    "      --port N        监听的端口（默认 8936） / the port (default 8936)\n"
    "      --open          在默认浏览器中打开网页\n"
    "                      open the page in the default browser\n"
    "      --no-ledger     不保存答案（不用账本）\n"
    "                      keep no answers: no ledger at all\n"
    "\n"
    "  -h, --help          显示本说明 / show this help\n"
    "      --version       显示版本 / show the version\n"
    "\n"
    "退出码 / Exit status: 0 每个查询都得到了页面 / every lookup got a page;\n"
    "  1 至少一个查询失败 / at least one lookup failed; 2 用法错误 / usage error;\n"
    "  130 被 Ctrl-C 中断 / interrupted by Ctrl-C.\n";

CommandLineExit UsageError(const std::string& message) {
  return {"orlecta: " + message + "\nTry 'orlecta --help'.\n", true, 2};
}

// The whole of `text` as a number from `least` to `most`: digits only.
std::optional<int> NumberIn(std::string_view text, int least, int most) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

// One option of the command line: its names, and what it does with its
// value (nothing when it takes none); a usage error when the value is not
// one it takes.
struct Option {
  std::string_view shortName;  // "-j", or empty
  std::string_view longName;   // "--jobs"
  bool takesValue;
  bool inServe;  // allowed after "serve"
  std::function<std::optional<std::string>(std::string_view)> apply;
};

// `text` between single quotes. (Appended piece by piece: GCC 12 warns,
// wrongly, of an overlapping copy in "'" + text + "'".)
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

std::vector<Option> Options(ProgramOptions& options, bool& help,
                            bool& version, int& waitForStore) {
  auto number = [](std::string_view name, int least, int most, int& into,
                   std::string_view what) {
    return [=, &into](std::string_view value) -> std::optional<std::string> {
      if (const std::optional<int> n = NumberIn(value, least, most)) {
        into = *n;
        return std::nullopt;
      }
      return std::string(name) + " takes " + std::string(what) + " from " +
             std::to_string(least) + " to " + std::to_string(most) +
             ", not " + Quoted(value);
    };
  };
  auto flag = [](bool& into) {
    return [&into](std::string_view) -> std::optional<std::string> {
      into = true;
      return std::nullopt;
    };
  };
  return {
      {"-h", "--help", false, true, flag(help)},
      {"", "--version", false, false, flag(version)},
      {"-j", "--jobs", true, true,
       number("--jobs", kMinJobs, kMaxJobs, options.jobs, "a number")},
      {"", "--format", false, false, nullptr},  // set below
      {"-q", "--quiet", false, false, flag(options.quiet)},
      {"", "--wait-for-store", true, true,
       number("--wait-for-store", 0,
              static_cast<int>(kMaxWaitForStore.count()), waitForStore,
              "a number of seconds")},
      {"", "--ledger", true, true,
       [&options](std::string_view value) -> std::optional<std::string> {
         if (value.empty()) return "--ledger takes a file name, not ''";
         options.ledger = std::string(value);
         return std::nullopt;
       }},
      {"", "--refresh", false, false, flag(options.refresh)},
      {"", "--history", false, false, flag(options.history)},
      {"", "--port", true, true,
       number("--port", 1, 65535, options.port, "a port number")},
      {"", "--open", false, true, flag(options.open)},
      {"", "--no-ledger", false, true, flag(options.noLedger)},
      {"", "--proxy", true, true,
       [&options](std::string_view value) -> std::optional<std::string> {
         // The value is not repeated: it may hold a password.
         if (!value.empty() && !ParseProxyUrl(value, 80)) {
           return "--proxy takes an HTTP proxy's address, "
                  "http://[USER:PASSWORD@]HOST[:PORT], or '' for none; the "
                  "value given is not one";
         }
         options.proxy = std::string(value);
         return std::nullopt;
       }},
  };
}

}  // namespace

std::variant<ProgramOptions, CommandLineExit> ParseCommandLine(
    std::vector<std::string> arguments) {
  ProgramOptions options;
  bool help = false;
  bool version = false;
  int waitForStore = static_cast<int>(kDefaultWaitForStore.count());
  std::vector<Option> known = Options(options, help, version, waitForStore);
  for (Option& option : known) {
    if (option.longName != "--format") continue;
    option.takesValue = true;
    option.apply = [&options](std::string_view value)
        -> std::optional<std::string> {
      if (value == "text") {
        options.format = OutputFormat::kText;
      } else if (value == "csv") {
        options.format = OutputFormat::kCsv;
      } else if (value == "json") {
        options.format = OutputFormat::kJson;
      } else if (value == "xlsx") {
        options.format = OutputFormat::kXlsx;
      } else {
        return "--format takes text, csv, json or xlsx, not " + Quoted(value);
      }
      return std::nullopt;
    };
  }

  std::size_t at = 1;
  if (arguments.size() > 1 && arguments[1] == "serve") {
    options.serve = true;
    at = 2;
  }
  bool optionsEnded = false;
  for (; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      if (options.serve) {
        return UsageError("orlecta serve takes no IMEIs, not " +
                          Quoted(argument));
      }
      // The command anywhere else is a mistake, never an IMEI to send.
      if (argument == "serve") {
        return UsageError(
            "'serve' must come first: orlecta serve [OPTIONS]");
      }
      options.imeis.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The option's name, and its value when it is joined on: --jobs=8, -j8.
    std::string_view name = argument;
    std::optional<std::string_view> joined;
    if (argument.starts_with("--")) {
      if (const std::size_t equals = argument.find('=');
          equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        joined = argument.substr(equals + 1);
      }
    } else if (argument.size() > 2) {
      name = argument.substr(0, 2);
      joined = argument.substr(2);
    }
    const auto option =
        std::find_if(known.begin(), known.end(), [&](const Option& o) {
          return name == o.longName || (!o.shortName.empty() && name == o.shortName);
        });
    if (option == known.end()) {
      return UsageError("unknown option " + Quoted(name));
    }
    if (options.serve && !option->inServe) {
      return UsageError("orlecta serve does not take " +
                        std::string(option->longName));
    }
    if (!option->takesValue) {
      if (joined) {
        return UsageError(std::string(option->longName) + " takes no value");
      }
      option->apply("");
      continue;
    }
    std::string_view value;
    if (joined) {
      value = *joined;
    } else if (at + 1 < arguments.size()) {
      value = arguments[++at];
      // An option where its value should be (--ledger --history) is taken
      // for what it looks like: a value that begins with "--" is joined on.
      if (value.starts_with("--")) {
        const std::string name(option->longName);
        return UsageError(name + " takes a value, not " + Quoted(value) +
                          ": write " + name + "=" + std::string(value) +
                          " for a value that begins with --");
      }
    } else {
      return UsageError(std::string(option->longName) + " needs a value");
    }
    if (std::optional<std::string> wrong = option->apply(value)) {
      return UsageError(*wrong);
    }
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
  if (!options.serve && (options.open || options.noLedger)) {
    return UsageError(std::string(options.open ? "--open" : "--no-ledger") +
                      " goes with orlecta serve");
  }
  if (options.noLedger && !options.ledger.empty()) {
    return UsageError("--ledger and --no-ledger exclude each other");
  }
  return options;
}

}  // namespace orlecta
