#!/usr/bin/env python3
"""A session of 200 lookups by the real native program under valgrind.

The program runs under memcheck against the fake store (see
tests/e2e/sandbox.py) with every error and every definite, indirect or
possible leak made fatal. Its input is 200 lines through a pipe, then the
end of input: lines that select each fixture page of the store, and lines
the store answers with its default page. The whole session must end with
exit code 0, a clean valgrind summary, the 200 expected answers and 200
requests at the store.

  valgrind_session.py --program build/linux/app/orlecta

Needs root (unshare, bind mounts, port 443) and valgrind; exits with 77
(skipped) otherwise.
"""

import argparse
import itertools
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "e2e")
sys.path.insert(0, E2E)

from program_test import LINES, PROMPT, QUERYING, WELCOME  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import run_tests, unless_root  # noqa: E402

PAGES = os.path.join(E2E, "pages")
SUPPRESSIONS = os.path.join(HERE, "third_party.supp")
LOOKUPS = 200
ARGS = None

# Exit code valgrind gives when it found an error or a leak of a fatal kind;
# one the program itself never uses.
VALGRIND_FAILED = 99

# The program reads at most this many bytes a lookup.
LINE_LIMIT = 2048

# The lines of the end-to-end table that make one lookup each (the 3000-byte
# line makes two, and a blank line none: they are left out): one per
# fixture page, and a few that the store answers with its default page.
# Each is (line, IMEI the store receives, answer the program prints).
SESSION_LINES = [(line, imei, reply) for _, line, imei, reply in LINES
                 if line.endswith(b"\n") and len(line) <= LINE_LIMIT
                 and imei is not None]


def session():
    """The 200 lookups of the session, the table's lines over and over."""
    return list(itertools.islice(itertools.cycle(SESSION_LINES), LOOKUPS))


def valgrind_argv(log_path):
    argv = ["valgrind", "--tool=memcheck", "--leak-check=full",
            "--show-leak-kinds=definite,indirect,possible",
            "--errors-for-leak-kinds=definite,indirect,possible",
            f"--error-exitcode={VALGRIND_FAILED}", "--num-callers=30",
            f"--log-file={log_path}"]
    if os.path.isfile(SUPPRESSIONS):
        argv.append(f"--suppressions={SUPPRESSIONS}")
    return argv + [ARGS.program]


def summary(log):
    """Valgrind's figures from its log: the error count and the bytes of each
    leak kind ("definitely", "indirectly", "possibly", "still reachable",
    "suppressed"). No leak kind at all when every block was freed."""
    errors = re.search(r"ERROR SUMMARY: ([\d,]+) errors", log)
    figures = {"errors": int(errors.group(1).replace(",", "")) if errors else None}
    for kind, number in re.findall(
            r"(definitely|indirectly|possibly|still reachable|suppressed)"
            r"(?: lost)?: ([\d,]+) bytes", log):
        figures[kind] = int(number.replace(",", ""))
    if "All heap blocks were freed" in log:
        for kind in ("definitely", "indirectly", "possibly"):
            figures.setdefault(kind, 0)
    return figures


def summary_lines(log):
    """The HEAP, LEAK and ERROR SUMMARY part of the log, for the test output."""
    start = log.find("HEAP SUMMARY")
    start = log.rfind("\n", 0, start) + 1 if start != -1 else 0
    return log[start:]


class ValgrindSessionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.lookups = session()
        stdin = b"".join(line for line, _, _ in cls.lookups)
        with Sandbox(PAGES) as sandbox:
            log_path = os.path.join(sandbox.dir, "valgrind.log")
            done = subprocess.run(sandbox.command(valgrind_argv(log_path)),
                                  input=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=900)
            with open(log_path, encoding="utf-8", errors="replace") as log:
                cls.log = log.read()
            cls.requests = sandbox.requests()
        cls.exit_code = done.returncode
        cls.output = done.stdout
        cls.figures = summary(cls.log)
        print("\n" + summary_lines(cls.log), file=sys.stderr)
        print("valgrind figures:", cls.figures, file=sys.stderr)

    def test_ends_with_exit_code_0(self):
        self.assertEqual(self.exit_code, 0, "valgrind log:\n" + self.log)

    def test_valgrind_reports_no_error(self):
        self.assertEqual(self.figures["errors"], 0, self.log)

    def test_valgrind_reports_no_leak(self):
        for kind in ("definitely", "indirectly", "possibly"):
            with self.subTest(kind):
                self.assertEqual(self.figures.get(kind), 0, self.log)

    def test_200_answers_with_the_expected_bytes(self):
        pieces = self.output.split(PROMPT)
        # The welcome, one piece per lookup, and the empty rest after the
        # last prompt.
        self.assertEqual(len(pieces), LOOKUPS + 2)
        self.assertEqual(pieces[0], WELCOME)
        self.assertEqual(pieces[-1], b"")
        for number, ((line, _, reply), piece) in enumerate(
                zip(self.lookups, pieces[1:]), start=1):
            self.assertEqual(piece, QUERYING + reply,
                             f"lookup {number} of {line!r}")

    def test_store_received_200_requests_with_the_imeis(self):
        self.assertEqual(len(self.requests), LOOKUPS)
        # Several lookups are in flight at once, so the store sees them in
        # the order they reach it; the answers come in input order (above).
        self.assertEqual(sorted(r["body"] for r in self.requests),
                         sorted(b"imei=" + imei for _, imei, _ in self.lookups))


def sanitized(program):
    """Whether `program` was built with a sanitizer, which valgrind cannot
    run."""
    with open(program, "rb") as binary:
        content = binary.read()
    return any(name in content
               for name in (b"__asan_init", b"__msan_init", b"__tsan_init"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    ARGS, rest = parser.parse_known_args()
    skip = unless_root()
    if not skip and shutil.which("valgrind") is None:
        skip = "valgrind is not installed"
    if not skip and sanitized(ARGS.program):
        skip = "the program is built with a sanitizer"
    return run_tests(rest, skip=skip)


if __name__ == "__main__":
    sys.exit(main())
