#ifndef ORLECTA_APP_OPEN_BROWSER_H_
#define ORLECTA_APP_OPEN_BROWSER_H_

// `orlecta serve --open`: the page's address handed to the user's browser.
// One implementation per platform: open_browser_posix.cpp and
// open_browser_windows.cpp.

#include <optional>
#include <string>

namespace orlecta {

// OpenInBrowser()
//
// Opens `address` in the user's default browser: on Windows by the shell
// (ShellExecuteExW, as a double-click on a link would), elsewhere with the
// program $BROWSER names (a list of them, separated by colons, is tried in
// turn, as Debian's sensible-browser does) or, without it, xdg-open. The
// program is started without a shell, the address as its one argument, in
// a session of its own (Ctrl-C in the server's terminal does not close the
// browser) and with its output thrown away; this waits for it to end, as
// xdg-open does once it has handed the address on. Gives why the address
// could not be opened, in a few words, or nothing. Blocks: call it from a
// thread of its own.
//
// Example:
//   if (auto why = OpenInBrowser("http://127.0.0.1:8936/?token=...")) {
//     std::fprintf(stderr, "orlecta: no browser: %s\n", why->c_str());
//   }
std::optional<std::string> OpenInBrowser(const std::string& address);

}  // namespace orlecta

#endif  // ORLECTA_APP_OPEN_BROWSER_H_
