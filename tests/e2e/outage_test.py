#!/usr/bin/env python3
"""End-to-end tests of batches against a store that is down (the fake
store's modes, see fake_store.py), through pipes (the Windows exe under
Wine):

- Refusing for 20 s in the middle of a 200-line batch at -j 8, then back:
  every line answered, in order, exit 0; few connection attempts while down.
- Refusing for good with --wait-for-store 0: over at once, exit 1.
- Ctrl-C during an outage: exit 130 within a second.
- With --slow, only: silent for good (it takes connections and never says a
  word), 300 lines at -j 8 with --wait-for-store 30: over within 30 s and
  two exchange deadlines, exit 1, fewer than 30 lookups sent; the lines
  asked failed, the rest "unreachable"; under Wine the process's threads
  stay bounded.

  outage_test.py --program build/linux/app/orlecta [--slow]
  outage_test.py --program build/windows/app/orlecta.exe --wine [--slow]

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import os
import pty
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True

from sandbox import Sandbox  # noqa: E402
from terminal import make_locale  # noqa: E402
from test_main import labelled, program_options, run_tests, unless_root  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None

# The most one exchange may take (web/exchange.h), and how long a lookup
# waits for a store that never answers the TLS handshake: libcurl's connect
# limit (60 s), under Wine the deadline.
EXCHANGE_DEADLINE = 90
# The fake store's outage (fake_store.py OUTAGE_SECONDS).
OUTAGE_SECONDS = 20
# The most exchanges that may still hold a thread after their deadline, and
# the lookups in flight, in the Windows build.
LATE_THREADS = 32


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def imeis(count):
    """`count` IMEIs the store answers with its default page."""
    return [b"86%013d" % n for n in range(count)]


def records(output):
    """The CSV records of the program's output."""
    return list(csv.DictReader(io.StringIO(output.decode("utf-8"), newline="")))


class Run:
    """The program run in the background with `stdin`; counts the threads
    of its process now and then while it runs (on Linux /proc shows Wine's
    threads of the Windows exe too)."""

    def __init__(self, sandbox, options, stdin):
        self.process = subprocess.Popen(
            sandbox.command(program_argv(*options)), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.most_threads = 0
        self.started = time.monotonic()
        self._stdin = stdin
        self._output = {}
        self._readers = [
            threading.Thread(target=self._read, args=(name, stream))
            for name, stream in (("out", self.process.stdout),
                                 ("err", self.process.stderr))]
        for reader in self._readers:
            reader.start()
        threading.Thread(target=self._count_threads, daemon=True).start()
        self.process.stdin.write(stdin)
        self.process.stdin.close()

    def _read(self, name, stream):
        self._output[name] = stream.read()

    def _count_threads(self):
        while self.process.poll() is None:
            try:
                count = len(os.listdir(f"/proc/{self.process.pid}/task"))
            except OSError:
                break
            self.most_threads = max(self.most_threads, count)
            time.sleep(0.5)

    def wait(self, limit):
        """Exit code, standard output and error; the run is killed (and the
        test fails) past `limit` seconds."""
        try:
            code = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.ended = time.monotonic()
        self.took = self.ended - self.started
        # (Under Wine the pipes may stay open a little longer, held by
        # Wine's own processes.)
        for reader in self._readers:
            reader.join()
        return code, self._output["out"], self._output["err"]


class ShortOutageTest(unittest.TestCase):

    def test_a_batch_rides_out_an_outage(self):
        lines = imeis(200)
        lines[100] = b"outage-refuse-%ds" % OUTAGE_SECONDS
        with Sandbox(PAGES) as sandbox:
            run = Run(sandbox, ["-j", "8", "--format", "csv"],
                      b"".join(l + b"\n" for l in lines))
            code, out, err = run.wait(OUTAGE_SECONDS + 120)
            got = records(out)
            self.assertEqual(code, 0, [r for r in got if r["status"] != "answered"])
            self.assertEqual([r["imei"].encode() for r in got], lines)
            for record in got:
                self.assertEqual(record["status"], "answered", record)
            down = [c for c in sandbox.connections() if c["mode"] == "refuse"]
            print(f"\n  [{platform()}] a {OUTAGE_SECONDS} s outage in 200 lines "
                  f"at -j 8: {run.took:.1f} s, {len(down)} connection "
                  f"attempts while down", file=sys.stderr)
            self.assertGreater(len(down), 0)
            # The lookups in flight, their retries, and the probes.
            self.assertLessEqual(len(down), 24)
            # Every line that got a reply was asked once.
            bodies = [r["body"] for r in sandbox.requests()]
            for line in lines:
                if line != lines[100]:
                    self.assertEqual(bodies.count(b"imei=" + line), 1, line)

    def test_no_wait_gives_up_at_once(self):
        lines = imeis(50)
        with Sandbox(PAGES, mode="refuse") as sandbox:
            run = Run(sandbox, ["-j", "4", "--wait-for-store", "0",
                                "--format", "csv"],
                      b"".join(l + b"\n" for l in lines))
            code, out, err = run.wait(120)
            self.assertEqual(code, 1, err)
            got = records(out)
            self.assertEqual([r["imei"].encode() for r in got], lines)
            errors = [r["error"] for r in got]
            self.assertTrue(all(r["status"] == "failed" for r in got))
            # The lookups that found the store down, then the lines not asked.
            asked = len(lines) - errors.count("unreachable")
            self.assertGreaterEqual(asked, 4)
            self.assertLessEqual(asked, 8)
            self.assertEqual(errors[asked:], ["unreachable"] * (len(lines) - asked))
            self.assertLessEqual(len(sandbox.connections()), 2 * 8)
            self.assertIn(b"%d lines without asking" % (len(lines) - asked),
                          err.splitlines()[-1])
            # Over as soon as the outage was seen: Wine's start-up is most
            # of it.
            self.assertLess(run.took, 20)

    def test_ctrl_c_in_an_outage_exits_130_within_a_second(self):
        with Sandbox(PAGES, mode="refuse") as sandbox:
            run = Run(sandbox, ["-j", "4", "--format", "csv"],
                      b"".join(l + b"\n" for l in imeis(100)))
            # The outage has begun once the store has turned away the first
            # lookup and the three after it.
            deadline = time.monotonic() + 60
            while len(sandbox.connections()) < 4:
                self.assertLess(time.monotonic(), deadline, "no outage")
                time.sleep(0.1)
            time.sleep(1.5)
            interrupted = time.monotonic()
            run.process.send_signal(signal.SIGINT)
            code, out, err = run.wait(30)
            took = run.ended - interrupted
            print(f"\n  [{platform()}] Ctrl-C in an outage: over after "
                  f"{took:.2f} s", file=sys.stderr)
            self.assertEqual(code, 130, err)
            self.assertLess(took, 1.0)
            # Nothing was answered: the lines were waiting for the store.
            self.assertEqual(out, b"imei,status,model,activated,imei_valid,error\n")


def run_on_a_terminal(sandbox, options, stdin, env, limit=120):
    """The program with standard error on a terminal (a pseudo-terminal),
    as when a batch is run from one, and `stdin` from a pipe: exit code,
    and all it wrote there, as the terminal got it."""
    master, slave = pty.openpty()
    process = subprocess.Popen(sandbox.command(program_argv(*options)),
                               stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=slave,
                               env=env)
    os.close(slave)
    process.stdin.write(stdin)
    process.stdin.close()
    shown = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            piece = os.read(master, 4096)
        except OSError:  # the last one to hold the terminal has ended
            break
        if not piece:
            break
        shown += piece
    os.close(master)
    return process.wait(timeout=10), shown


class InTheUsersLanguageTest(unittest.TestCase):

    def test_the_progress_outage_and_give_up_lines(self):
        # The store down for good, a batch that waits 3 s for it: the
        # progress line says so while it waits, the last line that the
        # batch gave up, each in the user's language (a terminal gets the
        # program's text in its own character set, UTF-8 here). The
        # traditional Chinese is shown on a console of code page 936, the
        # program's: LANG says so, LC_MESSAGES the language (Wine takes
        # the console's code page from the one, the display language from
        # the other).
        cases = [
            ({"LC_ALL": "C.UTF-8"},
             "0 done, 0 failed, 0.0/s; store unreachable for 0:0",
             "orlecta: the store was unreachable for 0:0"),
            ({"LC_ALL": "zh_CN.UTF-8"},
             "已完成 0，失败 0，每秒 0.0；商店已无法连接 0:0",
             "orlecta: 商店无法连接达 0:0"),
            ({"LANG": "zh_CN.UTF-8", "LC_MESSAGES": "zh_HK.UTF-8"},
             "已完成 0，失敗 0，每秒 0.0；商店已無法連接 0:0",
             "orlecta: 商店無法連接達 0:0"),
        ]
        with Sandbox(PAGES, mode="refuse") as sandbox:
            for locales, progress, gave_up in cases:
                with self.subTest(locales):
                    env = dict(os.environ, **locales)
                    if ARGS.wine:
                        # Wine's console writes to the terminal in the
                        # locale's character set: the locales must be there.
                        env["LOCPATH"] = os.path.join(sandbox.dir, "locale")
                        for locale in locales.values():
                            make_locale(env["LOCPATH"], locale)
                    code, shown = run_on_a_terminal(
                        sandbox, ["-j", "4", "--wait-for-store", "3",
                                  "--format", "csv"],
                        b"".join(l + b"\n" for l in imeis(20)), env)
                    # (Wine's console adds its own escapes, and breaks a
                    # long line at its width.)
                    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "",
                                  shown.decode("utf-8"))
                    self.assertEqual(code, 1, text)
                    self.assertIn(progress, text)
                    # The last line, after the progress line.
                    last = text[text.rindex("orlecta: "):]
                    self.assertGreater(text.rindex("orlecta: "),
                                       text.rindex(progress))
                    self.assertTrue(re.sub("[\r\n]", "", last)
                                    .startswith(gave_up), repr(text))


class SilentStoreTest(unittest.TestCase):

    @labelled("timer")
    def test_a_silent_store_is_given_up_on_in_bounded_time(self):
        lines = imeis(300)
        with Sandbox(PAGES, mode="silent") as sandbox:
            run = Run(sandbox, ["-j", "8", "--wait-for-store", "30",
                                "--format", "csv", "-q"],
                      b"".join(l + b"\n" for l in lines))
            code, out, err = run.wait(30 + 3 * EXCHANGE_DEADLINE)
            sent = len(sandbox.connections())
            print(f"\n  [{platform()}] silent store, 300 lines at -j 8, "
                  f"--wait-for-store 30: {run.took:.1f} s, {sent} lookups "
                  f"sent, at most {run.most_threads} threads",
                  file=sys.stderr)
            self.assertEqual(code, 1, err)
            self.assertLessEqual(run.took, 30 + 2 * EXCHANGE_DEADLINE)
            self.assertLess(sent, 30)
            got = records(out)
            self.assertEqual([r["imei"].encode() for r in got], lines)
            errors = [r["error"] for r in got]
            asked = len(lines) - errors.count("unreachable")
            self.assertGreaterEqual(asked, 8)
            self.assertEqual(errors[:asked], ["timeout"] * asked)
            self.assertEqual(errors[asked:], ["unreachable"] * (len(lines) - asked))
            last = err.decode().splitlines()[-1]
            self.assertIn("the store was unreachable for", last)
            self.assertIn(f"gave up on {len(lines) - asked} lines", last)
            if ARGS.wine:
                # However many exchanges ran past their deadline, the
                # process (Wine's own threads counted in) stays within the
                # bound on them and the lookups in flight.
                self.assertLessEqual(run.most_threads, LATE_THREADS + 8)


def platform():
    return "windows" if ARGS.wine else "linux"


def main():
    global ARGS
    parser = program_options()
    parser.add_argument("--slow", action="store_true",
                        help="only the store that never answers")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromTestCase(SilentStoreTest) if ARGS.slow else
             unittest.TestSuite([
                 loader.loadTestsFromTestCase(ShortOutageTest),
                 loader.loadTestsFromTestCase(InTheUsersLanguageTest)]))
    return run_tests(rest, skip=unless_root(), suite=suite)


if __name__ == "__main__":
    sys.exit(main())
