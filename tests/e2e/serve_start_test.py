#!/usr/bin/env python3
"""How `orlecta serve` starts at a shop's desk, against the fake store (the
Windows exe under Wine, in a prefix of its own: the tests change its URL
handler and its user's data folder):

- --open hands the address it printed, token included, to the browser: a
  stand-in that writes down its arguments ($BROWSER, or xdg-open on the
  PATH, on Linux; the program the prefix's handler of web addresses starts
  under Wine). A browser that cannot be started costs one line on standard
  error, and the server answers. Without --open no browser is started.
- On a terminal, the console says in its user's language that closing the
  window or Ctrl-C stops the page; to a pipe, the address is all it prints.
- The default ledger in the user's data folder: a second start finds the
  first one's answers in its history and answers from them, at the same
  address; where the folder is (XDG_DATA_HOME, HOME); --no-ledger, and the
  command line without --ledger, keep nothing there; a default ledger that
  is no ledger is refused as --ledger refuses it: the same line, exit 2,
  the file as it was.

  serve_start_test.py --program build/linux/app/orlecta
  serve_start_test.py --program build/windows/app/orlecta.exe --wine \\
      --locale-dir build/windows/e2e-locale

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

import screen  # noqa: E402
from batch_test import page_fields  # noqa: E402
from page_server import PageServer, free_port  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from terminal import Terminal, terminal_environment  # noqa: E402
from test_main import program_options, run_tests, unless_root  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None
# The Wine prefix of the Windows build's run.
PREFIX = None
# How long a browser may take to be started (Wine's winebrowser is slow).
BROWSER_LIMIT = 60

# A browser that writes down the arguments it was given, one a line, and
# ends with the status given.
BROWSER = """#!/bin/sh
printf '%s\\n' "$@" > "{record}.new" && mv "{record}.new" "{record}"
exit {status}
"""
# What the window says under the address, in the language of its user (the
# test terminal's is Chinese).
NOTICE = "关闭此窗口（或按 Ctrl-C）即停止网页。"
CANNOT_OPEN = b"orlecta: cannot open the page in a browser ("


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def make_browser(directory, name="browser", status=0):
    """A stand-in browser in `directory`: its path, and the file where it
    writes what it was given."""
    record = os.path.join(directory, name + "-got")
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(BROWSER.format(record=record, status=status))
    os.chmod(path, 0o755)
    return path, record


def wait_for(condition, limit):
    """Whether `condition()` came true within `limit` seconds."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class DataFolder:
    """The user's data folder for one test, empty: on Linux a new
    XDG_DATA_HOME for the program; under Wine the prefix's %LOCALAPPDATA%,
    without Orlecta's folder. `path` is Orlecta's folder in it, `env` what
    the program's environment needs, `name(file)` a file's name there as
    the program takes it."""

    def __init__(self, test):
        if ARGS.wine:
            local = PREFIX.environment("LOCALAPPDATA")
            self.windows = local + "\\Orlecta"
            self.path = os.path.join(PREFIX.unix_path(local), "Orlecta")
            shutil.rmtree(self.path, ignore_errors=True)
            test.addCleanup(shutil.rmtree, self.path, True)
            self.root = os.path.dirname(self.path)
            self.env = {}
        else:
            self.root = tempfile.mkdtemp(prefix="orlecta-data-")
            test.addCleanup(shutil.rmtree, self.root, True)
            self.path = os.path.join(self.root, "orlecta")
            self.env = {"XDG_DATA_HOME": self.root}

    def name(self, file):
        if ARGS.wine:
            return self.windows + "\\" + file
        return os.path.join(self.path, file)

    def files(self):
        """What Orlecta's folder holds; None when there is no such folder."""
        if not os.path.isdir(self.path):
            return None
        return sorted(os.listdir(self.path))


class OpenTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-open-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def browsers(self):
        """(what, the environment, the file the stand-in writes) for each
        way the program finds the browser on this platform."""
        path, record = make_browser(self.dir)
        if ARGS.wine:
            PREFIX.use_browser(path)
            return [("the prefix's handler of web addresses",
                     {"BROWSER": None}, record)]
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        xdg_open, xdg_record = make_browser(bin_dir, "xdg-open")
        return [
            ("$BROWSER", {"BROWSER": path}, record),
            ("xdg-open on the PATH",
             {"BROWSER": None, "PATH": bin_dir + ":" + os.environ["PATH"]},
             xdg_record),
            ("the first of a list in $BROWSER that starts",
             {"BROWSER": "/nonexistent/browser:" + path}, record),
        ]

    def test_the_browser_gets_the_printed_address(self):
        for what, env, record in self.browsers():
            with self.subTest(what):
                with PageServer(self.sandbox, program_argv(), ["--open"],
                                env=env) as server:
                    self.assertTrue(wait_for(lambda: os.path.exists(record),
                                             BROWSER_LIMIT), server.stderr())
                    # One argument: the address as printed, token and all.
                    self.assertEqual(read_text(record), server.url + "\n")
                    self.assertEqual(server.progress()["state"], "idle")
                    self.assertEqual(server.interrupt()[0], 0)
                    self.assertEqual(server.stderr(), b"")
                os.remove(record)

    def test_without_open_no_browser_is_started(self):
        for what, env, record in self.browsers()[:1]:
            with PageServer(self.sandbox, program_argv(), env=env) as server:
                self.assertEqual(server.progress()["state"], "idle")
                time.sleep(3)
                self.assertFalse(os.path.exists(record), what)

    def cannot_start(self):
        """(what, the environment) for browsers that cannot be started;
        under Wine the prefix then has no program for web addresses until
        the test ends."""
        if ARGS.wine:
            command = r"HKCR\http\shell\open\command"
            handler = PREFIX.wine("reg", "query", command, "/ve").stdout
            PREFIX.reg_delete(r"HKCR\http")
            self.addCleanup(self.restore_http, handler)
            return [("no program for web addresses", {"BROWSER": None})]
        failing, _ = make_browser(self.dir, "failing", status=3)
        return [("a program that does not exist",
                 {"BROWSER": "/nonexistent/browser"}),
                ("a browser that fails, as xdg-open without one",
                 {"BROWSER": failing})]

    @staticmethod
    def restore_http(query_output):
        # `reg query /ve` prints "(Default)    REG_SZ    COMMAND".
        for line in query_output.splitlines():
            if "REG_SZ" in line:
                command = line.split("REG_SZ", 1)[1].strip()
                PREFIX.wine("reg", "add", r"HKCR\http\shell\open\command",
                            "/ve", "/d", command, "/f")

    def test_a_browser_that_cannot_be_started_costs_one_line(self):
        for what, env in self.cannot_start():
            with self.subTest(what):
                with PageServer(self.sandbox, program_argv(), ["--open"],
                                env=env) as server:
                    self.assertTrue(wait_for(lambda: b"\n" in server.stderr(),
                                             BROWSER_LIMIT))
                    time.sleep(1)
                    errors = server.stderr()
                    print(f"\n  [{what}] {errors!r}", file=sys.stderr)
                    self.assertEqual(errors.count(b"\n"), 1, errors)
                    self.assertTrue(errors.startswith(CANNOT_OPEN), errors)
                    # The server goes on, at the address it printed.
                    server.start_run(["860000000000001"])
                    self.assertEqual(server.wait_until_ended()["state"],
                                     "done")
                    self.assertEqual(server.interrupt()[0], 0)


class ConsoleTest(unittest.TestCase):

    def test_the_window_says_how_the_page_ends(self):
        port = free_port()
        argv = program_argv("serve", "--port", str(port), "--no-ledger")
        with tempfile.TemporaryDirectory() as directory, Terminal(
                directory, argv,
                terminal_environment(ARGS.wine, ARGS.locale_dir)) as terminal:
            rows = terminal.wait_for(0, f"http://127.0.0.1:{port}/?token=")
            rows = terminal.wait_for(1, NOTICE)
            self.assertEqual([screen.text(row).rstrip() for row in rows[1:3]],
                             [NOTICE, ""])

    def test_to_a_pipe_the_address_is_all(self):
        with Sandbox(PAGES) as sandbox:
            with PageServer(sandbox, program_argv()) as server:
                self.assertEqual(server.progress()["state"], "idle")
                self.assertEqual(server.interrupt()[0], 0)
                server._reader.join(20)
                self.assertEqual(server.more_output, b"")


class DefaultLedgerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def asked(self, before):
        return sorted(r["body"].decode()[len("imei="):]
                      for r in self.sandbox.requests()[before:])

    def run_list(self, server, lines):
        """(imei, status, source) of each line of a run, and the IMEIs the
        store was asked."""
        before = len(self.sandbox.requests())
        server.start_run(lines)
        self.assertEqual(server.wait_until_ended()["state"], "done")
        records = csv.DictReader(io.StringIO(server.export().decode("utf-8"),
                                             newline=""))
        return ([(r["imei"], r["status"], r["source"]) for r in records],
                self.asked(before))

    def test_a_second_start_finds_the_first_ones_answers(self):
        folder = DataFolder(self)
        lines = ["chinese-model", "no-markers"]
        port = free_port()
        with PageServer(self.sandbox, program_argv(), port=port,
                        default_ledger=True, env=folder.env) as first:
            self.assertEqual(self.run_list(first, lines), (
                [("chinese-model", "answered", "store"),
                 ("no-markers", "no-record", "store")],
                ["chinese-model", "no-markers"]))
            first_url = first.url
            self.assertEqual(first.interrupt()[0], 0)
        self.assertEqual(folder.files(), ["access-token", "ledger.db"])
        if not ARGS.wine:
            # Only the user may look in.
            for name, mode in (("", 0o700), ("ledger.db", 0o600),
                               ("access-token", 0o600)):
                path = os.path.join(folder.path, name)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode,
                                 path)
        with PageServer(self.sandbox, program_argv(), port=port,
                        default_ledger=True, env=folder.env) as second:
            # The same address: a bookmark, or a tab left open, still works.
            self.assertEqual(second.url, first_url)
            status, _, body = second.request(
                "GET", "/api/history?imei=chinese-model")
            self.assertEqual(status, 200, body)
            self.assertEqual([(r["imei"], r["status"], r["model"])
                              for r in json.loads(body)],
                             [("chinese-model", "answered",
                               page_fields("chinese-model")[0])])
            # The answer comes from the ledger; no record is asked again.
            self.assertEqual(self.run_list(second, lines), (
                [("chinese-model", "answered", "ledger"),
                 ("no-markers", "no-record", "store")],
                ["no-markers"]))

    def test_where_the_data_folder_is(self):
        if ARGS.wine:
            self.skipTest("Linux's rules; Windows has one place, %LOCALAPPDATA%")
        home = tempfile.mkdtemp(prefix="orlecta-home-")
        self.addCleanup(shutil.rmtree, home, True)
        xdg = os.path.join(home, "xdg")
        share = os.path.join(home, ".local", "share")
        # (what, the environment, the ledger's folder)
        cases = [
            ("XDG_DATA_HOME", {"XDG_DATA_HOME": xdg, "HOME": home},
             os.path.join(xdg, "orlecta")),
            ("HOME without XDG_DATA_HOME",
             {"XDG_DATA_HOME": None, "HOME": home},
             os.path.join(share, "orlecta")),
            ("an empty XDG_DATA_HOME", {"XDG_DATA_HOME": "", "HOME": home},
             os.path.join(share, "orlecta")),
            ("a relative XDG_DATA_HOME, which does not count",
             {"XDG_DATA_HOME": "relative", "HOME": home},
             os.path.join(share, "orlecta")),
        ]
        for what, env, expected in cases:
            with self.subTest(what):
                shutil.rmtree(xdg, ignore_errors=True)
                shutil.rmtree(os.path.join(home, ".local"), ignore_errors=True)
                with PageServer(self.sandbox, program_argv(),
                                default_ledger=True, env=env) as server:
                    self.assertEqual(server.progress()["state"], "idle")
                    self.assertEqual(server.interrupt()[0], 0)
                self.assertTrue(os.path.isfile(os.path.join(expected,
                                                            "ledger.db")))
                # Each folder made on the way is the user's alone.
                folder = expected
                while folder != home:
                    self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode),
                                     0o700, folder)
                    folder = os.path.dirname(folder)
        self.assertFalse(os.path.exists(os.path.join(home, "relative")))

    def test_nothing_is_kept_without_a_ledger(self):
        folder = DataFolder(self)
        tokens = []
        for _ in range(2):
            with PageServer(self.sandbox, program_argv(), ["--no-ledger"],
                            env=folder.env) as server:
                server.start_run(["chinese-model"])
                self.assertEqual(server.wait_until_ended()["state"], "done")
                status, _, _ = server.request(
                    "GET", "/api/history?imei=chinese-model")
                self.assertEqual(status, 404)
                tokens.append(server.token)
                self.assertEqual(server.interrupt()[0], 0)
        # A new address each start: nothing of it is kept either.
        self.assertNotEqual(tokens[0], tokens[1])
        # The command line keeps a ledger only where --ledger says.
        done = subprocess.run(
            self.sandbox.command(program_argv("860000000000001")),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
            env=dict(os.environ, **folder.env))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIsNone(folder.files())
        self.assertEqual(os.listdir(folder.root) if not ARGS.wine else [], [])

    def test_a_default_ledger_that_is_no_ledger_is_refused(self):
        def write(path, data):
            with open(path, "wb") as f:
                f.write(data)

        def database(path):
            with sqlite3.connect(path) as db:
                db.execute("CREATE TABLE customers (name TEXT)")

        # (what, makes the bad file at the path given)
        cases = [
            ("not an SQLite database",
             lambda path: write(path, b"name,imei\nshop,1\n" * 50)),
            ("another program's database", database),
            ("a folder", os.mkdir),
        ]
        if not ARGS.wine:
            cases.append(("the data folder is a file",
                          lambda path: write(os.path.dirname(path), b"x")))
        for what, make in cases:
            with self.subTest(what):
                folder = DataFolder(self)
                if what != "the data folder is a file":
                    os.makedirs(folder.path)
                ledger = os.path.join(folder.path, "ledger.db")
                make(ledger)
                before = self.look(folder.path)
                runs = []
                for options in ([], ["--ledger", folder.name("ledger.db")]):
                    done = subprocess.run(
                        program_argv("serve", "--port", str(free_port()),
                                     *options),
                        stdin=subprocess.DEVNULL, capture_output=True,
                        timeout=120, env=dict(os.environ, **folder.env))
                    runs.append((done.returncode, done.stdout, done.stderr))
                default, named = runs
                self.assertEqual(default[:2], (2, b""), default[2])
                self.assertEqual(default[2].count(b"\n"), 1, default[2])
                self.assertTrue(default[2].startswith(
                    b'orlecta: cannot open ledger "'), default[2])
                self.assertEqual(default, named)
                self.assertEqual(self.look(folder.path), before)

    @staticmethod
    def look(path):
        """The bytes of file `path`, or of every file in folder `path`."""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
        return {name: DefaultLedgerTest.look(os.path.join(path, name))
                for name in sorted(os.listdir(path))}


def main():
    global ARGS, PREFIX
    ARGS, rest = program_options(locale_dir=True).parse_known_args()
    skip = unless_root()
    if skip or not ARGS.wine:
        return run_tests(rest, skip=skip)
    with WinePrefix() as PREFIX:
        return run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
