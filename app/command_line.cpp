#include "app/command_line.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "app/version.h"
#include "messages/messages.h"
#include "web/proxy_url.h"

namespace orlecta {
namespace {

CommandLineExit UsageError(Language language, const std::string& message) {
  return {"orlecta: " + message + "\n" + SayIn(language, Message::kTryHelp) +
              "\n",
          true, 2};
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
                            bool& version, int& waitForStore,
                            Language language) {
  auto number = [language](std::string_view name, int least, int most,
                           int& into, Message what) {
    return [=, &into](std::string_view value) -> std::optional<std::string> {
      if (const std::optional<int> n = NumberIn(value, least, most)) {
        into = *n;
        return std::nullopt;
      }
      return SayIn(language, what, {name, least, most, Quoted(value)});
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
       number("--jobs", kMinJobs, kMaxJobs, options.jobs,
              Message::kTakesNumber)},
      {"", "--format", false, false, nullptr},  // set below
      {"-q", "--quiet", false, false, flag(options.quiet)},
      {"", "--wait-for-store", true, true,
       number("--wait-for-store", 0,
              static_cast<int>(kMaxWaitForStore.count()), waitForStore,
              Message::kTakesSeconds)},
      {"", "--ledger", true, true,
       [&options, language](std::string_view value)
           -> std::optional<std::string> {
         if (value.empty()) {
           return SayIn(language, Message::kTakesFileName, {"--ledger"});
         }
         options.ledger = std::string(value);
         return std::nullopt;
       }},
      {"", "--refresh", false, false, flag(options.refresh)},
      {"", "--history", false, false, flag(options.history)},
      {"", "--retry-failed", false, false, flag(options.retryFailed)},
      {"", "--port", true, true,
       number("--port", 1, 65535, options.port, Message::kTakesPort)},
      {"", "--open", false, true, flag(options.open)},
      {"", "--no-ledger", false, true, flag(options.noLedger)},
      {"", "--proxy", true, true,
       [&options, language](std::string_view value)
           -> std::optional<std::string> {
         // The value is not repeated: it may hold a password.
         if (!value.empty() && !ParseProxyUrl(value, 80)) {
           return SayIn(language, Message::kTakesProxy, {"--proxy"});
         }
         options.proxy = std::string(value);
         return std::nullopt;
       }},
  };
}

}  // namespace

std::variant<ProgramOptions, CommandLineExit> ParseCommandLine(
    std::vector<std::string> arguments, Language language) {
  ProgramOptions options;
  bool help = false;
  bool version = false;
  int waitForStore = static_cast<int>(kDefaultWaitForStore.count());
  std::vector<Option> known =
      Options(options, help, version, waitForStore, language);
  auto usageError = [language](const std::string& message) {
    return UsageError(language, message);
  };
  for (Option& option : known) {
    if (option.longName != "--format") continue;
    option.takesValue = true;
    option.apply = [&options, language](std::string_view value)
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
        return SayIn(language, Message::kTakesFormat, {Quoted(value)});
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
        return usageError(SayIn(language, Message::kServeTakesNoImeis,
                                {Quoted(argument)}));
      }
      // The command anywhere else is a mistake, never an IMEI to send.
      if (argument == "serve") {
        return usageError(SayIn(language, Message::kServeComesFirst));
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
      return usageError(
          SayIn(language, Message::kUnknownOption, {Quoted(name)}));
    }
    if (options.serve && !option->inServe) {
      return usageError(
          SayIn(language, Message::kServeDoesNotTake, {option->longName}));
    }
    if (!option->takesValue) {
      if (joined) {
        return usageError(
            SayIn(language, Message::kTakesNoValue, {option->longName}));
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
        return usageError(SayIn(language, Message::kValueLooksLikeOption,
                                {option->longName, value}));
      }
    } else {
      return usageError(
          SayIn(language, Message::kNeedsValue, {option->longName}));
    }
    if (std::optional<std::string> wrong = option->apply(value)) {
      return usageError(*wrong);
    }
  }

  if (help) {
    return CommandLineExit{std::string(MessageTextOf(Message::kUsage, language)),
                           false, 0};
  }
  if (version) return CommandLineExit{"orlecta " ORLECTA_VERSION "\n", false, 0};
  options.waitForStore = std::chrono::seconds(waitForStore);
  // The options that need a ledger, and those that exclude each other.
  const std::pair<bool, std::string_view> needLedger[] = {
      {options.refresh, "--refresh"},
      {options.history, "--history"},
      {options.retryFailed, "--retry-failed"},
  };
  for (const auto& [given, name] : needLedger) {
    if (given && options.ledger.empty()) {
      return usageError(SayIn(language, Message::kNeedsLedger, {name}));
    }
  }
  for (std::size_t i = 0; i < std::size(needLedger); ++i) {
    for (std::size_t j = i + 1; j < std::size(needLedger); ++j) {
      if (needLedger[i].first && needLedger[j].first) {
        return usageError(SayIn(language, Message::kExcludeEachOther,
                                {needLedger[i].second, needLedger[j].second}));
      }
    }
  }
  if (!options.serve && (options.open || options.noLedger)) {
    return usageError(SayIn(language, Message::kGoesWithServe,
                            {options.open ? "--open" : "--no-ledger"}));
  }
  if (options.noLedger && !options.ledger.empty()) {
    return usageError(SayIn(language, Message::kExcludeEachOther,
                            {"--ledger", "--no-ledger"}));
  }
  return options;
}

}  // namespace orlecta
