#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/open_browser.h"

extern char** environ;

namespace orlecta {
namespace {

// posix_spawn's list of what to do in the child, released at the end.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The programs to try: those $BROWSER names, else xdg-open.
std::vector<std::string> Browsers() {
  std::vector<std::string> browsers;
  if (const char* named = std::getenv("BROWSER")) {
    std::string list = named;
    std::size_t from = 0;
    while (from <= list.size()) {
      const std::size_t colon = std::min(list.find(':', from), list.size());
      if (colon > from) browsers.push_back(list.substr(from, colon - from));
      from = colon + 1;
    }
  }
  if (browsers.empty()) browsers.push_back("xdg-open");
  return browsers;
}

// Starts `program` with `address`; its process, or why not.
std::variant<pid_t, std::string> Start(const std::string& program,
                                       const std::string& address) {
  SpawnActions actions;
  // No input, and its chatter kept off the server's output; none of the
  // server's files (its listening socket above all) goes with it.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;
  // A session of its own: the terminal's Ctrl-C, which ends the server,
  // leaves the browser open. The signals the server catches are back to
  // their defaults there.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID |
                                                 POSIX_SPAWN_SETSIGDEF |
                                                 POSIX_SPAWN_SETSIGMASK);
  std::string programArgument = program;
  std::string addressArgument = address;
  char* argv[] = {programArgument.data(), addressArgument.data(), nullptr};
  pid_t child = 0;
  // posix_spawnp() says so when the program cannot be run at all.
  const int error = posix_spawnp(&child, program.c_str(), actions.get(),
                                 attributes.get(), argv, environ);
  if (error != 0) return program + ": " + std::strerror(error);
  return child;
}

}  // namespace

std::optional<std::string> OpenInBrowser(const std::string& address) {
  std::string why;
  for (const std::string& program : Browsers()) {
    auto started = Start(program, address);
    if (auto* cannot = std::get_if<std::string>(&started)) {
      why = *cannot;
      continue;
    }
    const pid_t child = std::get<pid_t>(started);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;  // not ours to wait for
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) {
      return program + " ended with status " +
             std::to_string(WEXITSTATUS(status));
    }
    return program + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return why;
}

}  // namespace orlecta
