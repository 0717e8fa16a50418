"""How the Python test scripts start and end.

Each script takes its own options and, after them, the names of the tests
to run as unittest takes them (all when none). It exits with 0 when every
test passes, 1 when one fails, and SKIPPED when it cannot run on this
machine; ctest takes that code as a skip (SKIP_RETURN_CODE).

With --list in place of the names it runs nothing and prints the tests it
would run, one a line: the name as unittest takes it, and the test's
labels (see labelled()). CMake reads that list to give each test of a
long script a ctest test of its own (add_program_test(... SPLIT) in
tests/CMakeLists.txt), so that `ctest -j` runs them side by side.
"""

import argparse
import os
import sys
import tempfile
import unittest

SKIPPED = 77

# What the fake store's sandbox needs root for.
SANDBOX_NEEDS = "unshare, bind mounts and port 443"


def program_options(locale_dir=False):
    """A parser for the options of the scripts that run the program:
    --program (made absolute) and --wine, and with `locale_dir` the folder
    that holds the zh_CN locales the terminal tests make."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--wine", action="store_true")
    if locale_dir:
        parser.add_argument(
            "--locale-dir",
            default=os.path.join(tempfile.gettempdir(), "orlecta-locale"))
    return parser


def unless_root(needs=SANDBOX_NEEDS):
    """Why the tests cannot run, when this process is not root."""
    return None if os.geteuid() == 0 else "needs root for " + needs


# The variables in which the program finds the system's proxy settings
# (curl's on Linux; Wine reads http_proxy and no_proxy as Windows' settings).
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY", "no_proxy", "NO_PROXY")


def clear_proxy_settings():
    """Takes the proxy variables out of this process's environment, and so
    out of every program it starts: a proxy of the machine's would carry
    the program's requests away from the fake store. A test that sets them
    passes them itself."""
    for name in PROXY_VARIABLES:
        os.environ.pop(name, None)


def labelled(*labels):
    """A decorator: the test method (or class) carries these ctest labels
    when its script is split into one ctest test per method. "timer": the
    test's cost is waiting out one of the program's deadlines (a receive
    limit, an exchange's deadline, a wait for the store), the same code in
    every build, so scripts/test runs it in the release trees and not again
    in the AddressSanitizer one (doc/robustness.md)."""
    def mark(test):
        test.ctest_labels = tuple(getattr(test, "ctest_labels", ())) + labels
        return test
    return mark


def _each_test(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _each_test(test)
        else:
            yield test


def list_tests(suite):
    """Prints each test of `suite`: its name as unittest takes it (without
    the module) and its labels, comma-separated, after a tab."""
    for test in _each_test(suite):
        name = test.id().split(".", 1)[1]
        method = getattr(test, test._testMethodName, None)
        labels = (tuple(getattr(type(test), "ctest_labels", ())) +
                  tuple(getattr(method, "ctest_labels", ())))
        print(name + "\t" + ",".join(dict.fromkeys(labels)))


# The variables from which the program takes its language (LC_ALL, else
# LC_MESSAGES, else LANG; Wine takes the Windows display language from the
# same ones), and LC_CTYPE, the character set, which Python sets to
# C.UTF-8 for itself and its children when it starts in the C locale and
# which would then outweigh the LANG a test gives.
LANGUAGE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "LANGUAGE")


def speak_english():
    """The program speaks English to the tests, whatever the machine's
    locale: LANG=C.UTF-8 and no other locale variable. A test that wants
    another language passes it (in_language())."""
    for name in LANGUAGE_VARIABLES:
        os.environ.pop(name, None)
    os.environ["LANG"] = "C.UTF-8"


def in_language(locale, env=None):
    """The environment `env` (this process's by default) with the program's
    language set to that of `locale` ("zh_CN.UTF-8", "zh_HK.UTF-8"): LC_ALL,
    which both builds read, and under which Wine chooses the display
    language even where the system lacks the locale."""
    return dict(os.environ if env is None else env, LC_ALL=locale)


def run_tests(names, skip=None, suite=None):
    """Runs the tests of the script being run, verbosely: those in `names`,
    or `suite` when no names are given, or else all. With `skip` given,
    runs nothing and says why. Returns the exit code; a run in which no
    test ran fails, so that a name that matches nothing is not a pass.
    With "--list" among `names`, lists the tests instead (list_tests)."""
    if "--list" in names:
        if suite is None:
            suite = unittest.defaultTestLoader.loadTestsFromModule(
                sys.modules["__main__"])
        list_tests(suite)
        return 0
    clear_proxy_settings()
    speak_english()
    if skip:
        print("skipped: " + skip)
        return SKIPPED
    if names or suite is None:
        result = unittest.main(argv=[sys.argv[0], "-v", *names],
                               exit=False).result
    else:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1
