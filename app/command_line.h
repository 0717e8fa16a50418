#ifndef ORLECTA_APP_COMMAND_LINE_H_
#define ORLECTA_APP_COMMAND_LINE_H_

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "messages/language.h"
#include "output/output_format.h"

namespace orlecta {

// The most and the fewest lookups in flight at once, and the default.
inline constexpr int kMinJobs = 1;
inline constexpr int kMaxJobs = 16;
inline constexpr int kDefaultJobs = 4;

// How long a batch waits for a store that cannot be reached, by default and
// at most (a week).
inline constexpr std::chrono::seconds kDefaultWaitForStore{120};
inline constexpr std::chrono::seconds kMaxWaitForStore{7 * 24 * 3600};

// The port `orlecta serve` listens on unless told.
inline constexpr int kDefaultServePort = 8936;

// ProgramOptions
//
// What the command line asks for.
struct ProgramOptions {
  int jobs = kDefaultJobs;
  OutputFormat format = OutputFormat::kText;
  bool quiet = false;
  // How long an outage of the store may last before a batch gives up on
  // the lines not yet answered; 0: not at all.
  std::chrono::seconds waitForStore = kDefaultWaitForStore;
  // The ledger's file, as given; empty: no ledger.
  std::string ledger;
  // Ask the store even for what the ledger knows.
  bool refresh = false;
  // Print the ledger's records (of `imeis`, or all) instead of looking up.
  bool history = false;
  // Ask the store again for the IMEIs whose latest lookup in the ledger
  // failed, or, with `imeis`, for those of them it has no page for.
  bool retryFailed = false;
  // How the store is reached: nothing for the system's proxy settings,
  // the empty text for a direct connection, else the proxy's address
  // (--proxy), which may hold a password: never printed.
  std::optional<std::string> proxy;
  // `orlecta serve`: the page for the browser, on the loopback port `port`.
  bool serve = false;
  int port = kDefaultServePort;
  // `orlecta serve --open`: the page opened in the user's browser.
  bool open = false;
  // `orlecta serve --no-ledger`: no ledger, not even the default one.
  bool noLedger = false;
  // IMEIs given as arguments, as the C runtime gave them; none means that
  // they come from standard input.
  std::vector<std::string> imeis;
};

// The command line asked for its usage or the version, or was wrong: the
// text to print (UTF-8), where, and the exit code to end with.
struct CommandLineExit {
  std::string text;
  bool toStandardError = false;
  int exitCode = 0;
};

// ParseCommandLine()
//
// Reads `arguments` (the program's name first):
//
//   orlecta [-j N | --jobs N] [--format text|csv|json|xlsx] [-q | --quiet]
//           [--wait-for-store SECONDS]
//           [--ledger FILE [--refresh | --history | --retry-failed]]
//           [--proxy URL] [-h | --help] [--version] [IMEI...]
//   orlecta serve [--port N] [-j N] [--ledger FILE | --no-ledger] [--open]
//                 [--wait-for-store SECONDS] [--proxy URL]
//
// A value follows its option as the next argument, or after "=" (--jobs=8;
// -j8 for the short one); one that begins with "--" only after "="
// (--ledger=--odd-name), so that an option is never taken for a value.
// "--" ends the options. "serve" is the command, first or nowhere: it is
// never an IMEI. Gives the options to run with, or what to print and exit
// with instead, in `language`: the usage and 0 for -h or --help, the
// version and 0 for --version, and for a usage error (an unknown option, a
// value missing or out of its range, a value that begins with "--" as the
// next argument, "serve" anywhere but first, --refresh, --history or
// --retry-failed without --ledger or two of them together, --open or
// --no-ledger without serve, --ledger with --no-ledger) a line that says
// what was wrong and what is allowed, then "Try 'orlecta --help'.", for
// standard error, and 2.
//
// Example:
//   auto parsed = ParseCommandLine({"orlecta", "-j", "8", "860000000000001"});
//   EXPECT_EQ(std::get<ProgramOptions>(parsed).jobs, 8);
//   EXPECT_EQ(std::get<CommandLineExit>(
//                 ParseCommandLine({"orlecta", "-x"}, Language::kEnglish))
//                 .text,
//             "orlecta: unknown option '-x'\nTry 'orlecta --help'.\n");
std::variant<ProgramOptions, CommandLineExit> ParseCommandLine(
    std::vector<std::string> arguments, Language language = UserLanguage());

}  // namespace orlecta

#endif  // ORLECTA_APP_COMMAND_LINE_H_
