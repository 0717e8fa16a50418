#!/usr/bin/env python3
"""End-to-end tests of the ledger (--ledger FILE) against the fake store,
through pipes (the Windows exe under Wine):

- A mixed list run twice with one ledger: the second run asks the store
  only for the IMEIs it had no answer for; the output is the same in all
  three formats but where each answer came from; --refresh asks again.
- Killed in the middle of a batch at several points: every answer printed
  is in the ledger, and the next run asks only for the lines not recorded.
- Two programs on one ledger at once: every record of both.
- Files that are no usable ledger, as a table: one line, exit 2, no
  request, the file's bytes unchanged.
- --history, a ledger with a Chinese name, a disk that fills up.
- Issue 24: a crafted ledger (its lookups a view over a query that never
  ends, with an INSTEAD OF INSERT trigger) refused at once, left as it
  was; a ledger's control bytes shown as "?" on a terminal (tmux) in the
  text and CSV formats, escaped in JSON, kept through a pipe; symbolic
  links.

  ledger_test.py --program build/linux/app/orlecta
  ledger_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True

import screen  # noqa: E402
from program_test import answer, gbk  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from terminal import Terminal, make_locale, terminal_environment  # noqa: E402
from test_main import (in_language, program_options, run_tests,  # noqa: E402
                       unless_root)

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None
RUN_LIMIT = 300

# Lines as typed (GBK), the second time around: from the ledger or not.
MIXED = [
    (b"860000000000001", True),
    (b"two-h4", True),
    (b"no-markers", False),        # no record: asked again
    (b"status-404", False),        # failed: asked again
    (b"hostile-cut-before-body", False),
    (b"invalid-utf8", True),       # its text answer, byte for byte
    (b"terminal-escapes", True),
    (b"860000000000001", True),    # again in the list: asked once a run
    (gbk("小米 ") + b"490154203237518", True),
    (b"490154203237518", True),
]


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def lines_of(entries):
    return b"".join(line + b"\n" for line in entries)


def run(sandbox, options, stdin=b"", env=None, wrap=None, limit=RUN_LIMIT):
    """Exit code, standard output and standard error of one run; fails the
    test when it takes more than `limit` seconds (the run and everything it
    started are ended)."""
    argv = sandbox.command(program_argv(*options))
    process = subprocess.Popen(wrap(argv) if wrap else argv, env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(stdin, timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise AssertionError("%s ran for more than %d s" % (options, limit))
    return process.returncode, out, err


def lines(err):
    """Standard error with LF line ends (the Windows exe writes CRLF)."""
    return err.replace(b"\r\n", b"\n")


def craft(path, sql):
    """Runs `sql` on the database `path` as another program would (Python's
    sqlite3 lets PRAGMA writable_schema work, as the sqlite3 shell does)."""
    db = sqlite3.connect(path)
    db.executescript(sql)
    db.close()


# Fault 8 of issue 24: the lookups a view over a query that never ends, and
# an INSTEAD OF INSERT trigger that swallows what is recorded. The file has
# the ledger's application id and version.
ENDLESS_VIEW = """
    DROP TABLE lookups;
    CREATE VIEW lookups (id, imei, answered_at, status, model, activated,
        shown_model, shown_activated, imei_valid, error, http_status, run) AS
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
      SELECT i, '860000000000001', '2026-12-13T12:36:29Z', 'answered', 'm',
             'd', x'', x'', 1, '', 200, 1 FROM n;
    CREATE TRIGGER swallow INSTEAD OF INSERT ON lookups BEGIN SELECT 1; END;
"""

# Fault 9: what a crafted ledger may hold where the IMEI and the time go.
CRAFTED_IMEI = "86\x1b]0;PWNED\x07\x1b[2J0000000000001"
CRAFTED_TIME = "2026-12-13T12:36:29Z\x1b]0;PWNED\x07\x1b[31m"
CRAFTED_MODEL = "Xiaomi\x1b]0;PWNED\x07 13\x00"


def asked(sandbox, before):
    """The IMEIs the store was asked for since request number `before`."""
    return [r["body"][len(b"imei="):] for r in sandbox.requests()[before:]]


def ledger_rows(path):
    """(imei, status) of every record of the ledger, in order."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        return db.execute("SELECT imei, status FROM lookups ORDER BY id").fetchall()


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def without(records, *fields):
    return [{k: v for k, v in r.items() if k not in fields} for r in records]


def parse(form, output):
    text = output.decode("utf-8")
    if form == "csv":
        return list(csv.DictReader(io.StringIO(text, newline="")))
    return [json.loads(line) for line in text.splitlines()]


class LedgerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-ledger-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.ledger = os.path.join(self.dir, "ledger.db")

    def test_a_second_run_asks_only_what_is_not_known(self):
        stdin = lines_of(line for line, _ in MIXED)
        distinct = list(dict.fromkeys(line for line, _ in MIXED))
        for form in ("text", "csv", "json"):
            with self.subTest(form=form):
                ledger = os.path.join(self.dir, form + ".db")
                options = ["--ledger", ledger, "-j", "4", "--format", form]
                outputs = []
                for turn in range(2):
                    before = len(self.sandbox.requests())
                    code, out, err = run(self.sandbox, options, stdin)
                    self.assertEqual(code, 1, err)  # some lookups failed
                    outputs.append(out)
                    got = asked(self.sandbox, before)
                    if turn == 0:
                        # Each line once, however often it comes.
                        self.assertEqual(sorted(got), sorted(distinct))
                    else:
                        self.assertEqual(sorted(got), sorted(
                            line for line in distinct
                            if not dict(MIXED)[line]))
                    self.assertIn(b"answers came from the ledger",
                                  err.splitlines()[-1])
                if form == "text":
                    self.assertEqual(outputs[1], outputs[0])
                    continue
                first, second = (parse(form, out) for out in outputs)
                self.assertEqual(without(second, "source", "asked_at"),
                                 without(first, "source", "asked_at"))
                self.assertEqual([r["source"] for r in first],
                                 ["store"] * len(MIXED))
                self.assertEqual([r["source"] for r in second],
                                 ["ledger" if known else "store"
                                  for _, known in MIXED])
                for old, new in zip(first, second):
                    if new["source"] == "ledger":
                        self.assertEqual(new["asked_at"], old["asked_at"])
                # --refresh asks again, each line once.
                before = len(self.sandbox.requests())
                run(self.sandbox, options + ["--refresh"], stdin)
                self.assertEqual(sorted(asked(self.sandbox, before)),
                                 sorted(distinct))

    def test_killed_midway_then_finished(self):
        lines = [b"slow-page-%03d" % n for n in range(60)]
        for kill_after in (1, 10, 25):
            with self.subTest(kill_after=kill_after):
                ledger = os.path.join(self.dir, f"killed{kill_after}.db")
                process = subprocess.Popen(
                    self.sandbox.command(program_argv(
                        "--ledger", ledger, "-j", "4", "--format", "csv")),
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL)
                process.stdin.write(lines_of(lines))
                process.stdin.close()
                printed = []
                process.stdout.readline()  # the header
                while len(printed) < kill_after:
                    record = process.stdout.readline()
                    self.assertTrue(record, "the run ended early")
                    printed.append(record.split(b",")[0])
                process.kill()
                process.wait()
                process.stdout.close()
                # The store may still be reading a request the killed run
                # sent last: it belongs to that run.
                self.sandbox.settle()
                recorded = {imei.encode() for imei, _ in ledger_rows(ledger)}
                self.assertLessEqual(set(printed), recorded)
                # The next run finishes the list, asking only the rest.
                before = len(self.sandbox.requests())
                code, out, err = run(self.sandbox,
                                     ["--ledger", ledger, "-j", "4", "-q"],
                                     lines_of(lines))
                self.assertEqual(code, 0, err)
                self.assertEqual(sorted(asked(self.sandbox, before)),
                                 sorted(set(lines) - recorded))
                self.assertEqual(
                    sorted(imei.encode() for imei, _ in ledger_rows(ledger)),
                    sorted(lines))

    def test_two_programs_on_one_ledger(self):
        results = {}

        def one(name, lines):
            results[name] = run(self.sandbox, ["--ledger", self.ledger,
                                               "-j", "4", "-q"],
                                lines_of(lines))
        batches = {name: [b"slow-page-%s%03d" % (name.encode(), n)
                          for n in range(40)] for name in ("a", "b")}
        threads = [threading.Thread(target=one, args=item)
                   for item in batches.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (code, _, err) in results.items():
            self.assertEqual(code, 0, (name, err))
        self.assertEqual(sorted(imei.encode() for imei, _ in
                                ledger_rows(self.ledger)),
                         sorted(batches["a"] + batches["b"]))

    def test_history(self):
        # One at a time, so that they are recorded in input order.
        code, _, err = run(self.sandbox, ["--ledger", self.ledger, "-q", "-j1"],
                           lines_of([b"860000000000001", b"status-404",
                                     b"two-h4"]))
        self.assertEqual(code, 1, err)
        before = len(self.sandbox.requests())
        code, out, err = run(self.sandbox, ["--ledger", self.ledger,
                                            "--history", "--format", "csv"])
        self.assertEqual(code, 0, err)
        self.assertEqual([(r["imei"], r["status"]) for r in parse("csv", out)],
                         [("860000000000001", "answered"),
                          ("status-404", "failed"), ("two-h4", "answered")])
        code, out, err = run(self.sandbox, ["--ledger", self.ledger,
                                            "--history", "two-h4"])
        self.assertEqual(code, 0, err)
        self.assertRegex(out, rb"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  two-h4  "
                              rb"answered  Xiaomi 13  2023-01-02\r\n$")
        self.assertEqual(len(self.sandbox.requests()), before)

    def test_a_chinese_file_name(self):
        ledger = os.path.join(self.dir, "账本.db")
        env = None
        if ARGS.wine:
            # The exe's ANSI code page is the locale's: code page 936.
            locales = os.path.join(self.dir, "locale")
            make_locale(locales)
            env = dict(os.environ, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8",
                       LOCPATH=locales)
        for turn in range(2):
            code, out, err = run(self.sandbox, ["--ledger", ledger, "-q",
                                                "--format", "json"],
                                 b"860000000000001\n", env=env)
            self.assertEqual(code, 0, err)
            self.assertEqual(json.loads(out)["source"],
                             "ledger" if turn else "store")
        self.assertEqual(ledger_rows(ledger), [("860000000000001", "answered")])

    def test_files_that_are_no_ledger_are_left_alone(self):
        def write(name, data):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as file:
                file.write(data)
            return path

        def database(name, sql):
            path = os.path.join(self.dir, name)
            with sqlite3.connect(path) as db:
                db.executescript(sql)
            db.close()
            return path

        # A real ledger, to damage.
        good = os.path.join(self.dir, "good.db")
        self.assertEqual(run(self.sandbox, ["--ledger", good, "-q"],
                             b"860000000000001\n")[0], 0)
        ledger_bytes = read_bytes(good)
        immutable = write("immutable.db", b"")
        subprocess.run(["chattr", "+i", immutable], check=True)
        self.addCleanup(subprocess.run, ["chattr", "-i", immutable])
        newer = write("newer.db", ledger_bytes[:60] + b"\0\0\0\x09" +
                      ledger_bytes[64:])
        # (name, path, what the line says)
        cases = [
            ("random bytes", write("random.db", os.urandom(8192)),
             "not an SQLite database"),
            ("a text file", write("notes.txt", "IMEI 490154203237518\n".encode()),
             "not an SQLite database"),
            ("a truncated ledger", write("truncated.db", ledger_bytes[:1500]),
             "damaged"),
            ("a damaged ledger", write("damaged.db", ledger_bytes[:4096] +
                                       b"\xff" * (len(ledger_bytes) - 4096)),
             "damaged"),
            ("another program's database",
             database("other.db", "CREATE TABLE notes (text TEXT);"),
             "another program"),
            ("a newer ledger", newer, "newer"),
            ("a folder", self.dir, ""),
            ("a missing folder", os.path.join(self.dir, "nowhere", "l.db"), ""),
            ("a file that may not be written", immutable, ""),
        ]
        for what, path, reason in cases:
            with self.subTest(what):
                before = read_bytes(path) if os.path.isfile(path) else None
                names = sorted(os.listdir(self.dir))
                requests = len(self.sandbox.requests())
                code, out, err = run(self.sandbox, ["--ledger", path],
                                     b"860000000000001\n")
                self.assertEqual(code, 2, err)
                self.assertEqual(out, b"")
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertTrue(err.startswith(b"orlecta: "), err)
                self.assertIn(os.path.basename(path).encode(), err)
                self.assertIn(reason.encode(), err)
                self.assertEqual(len(self.sandbox.requests()), requests)
                if before is not None:
                    self.assertEqual(read_bytes(path), before)
                self.assertEqual(sorted(os.listdir(self.dir)), names)
        # An empty file is a new ledger.
        empty = write("empty.db", b"")
        self.assertEqual(run(self.sandbox, ["--ledger", empty, "-q"],
                             b"860000000000001\n")[0], 0)
        self.assertEqual(ledger_rows(empty), [("860000000000001", "answered")])

    def test_a_refusal_in_the_users_language(self):
        notes = os.path.join(self.dir, "notes.txt")
        with open(notes, "wb") as file:
            file.write(b"IMEI 490154203237518\n")
        cases = [
            ("C.UTF-8",
             'orlecta: cannot open ledger "%s": not an SQLite database\n'),
            ("zh_CN.UTF-8", "orlecta: 无法打开账本“%s”：不是 SQLite 数据库\n"),
            ("zh_HK.UTF-8", "orlecta: 無法打開帳本「%s」：不是 SQLite 資料庫\n"),
        ]
        for locale, refusal in cases:
            with self.subTest(locale):
                code, out, err = run(self.sandbox, ["--ledger", notes],
                                     b"860000000000001\n",
                                     env=in_language(locale))
                self.assertEqual((code, out), (2, b""), err)
                self.assertEqual(lines(err), gbk(refusal % notes))

    def test_a_ledger_whose_lookups_are_an_endless_view_is_refused(self):
        # Issue 24, fault 8: --history hung, and a lookup printed
        # `answered`, exited with 0 and its record was dropped.
        self.assertEqual(run(self.sandbox, ["--ledger", self.ledger, "-q"],
                             b"860000000000001\n")[0], 0)
        craft(self.ledger, ENDLESS_VIEW)
        before = read_bytes(self.ledger)
        names = sorted(os.listdir(self.dir))
        refusal = ('orlecta: cannot open ledger "%s": a ledger whose tables '
                   'were changed: lookups is a view, not a table\n'
                   % self.ledger).encode()
        for what, options, stdin in [
                ("--history", ["--history"], b""),
                ("--history --format csv", ["--history", "--format", "csv"],
                 b""),
                ("a lookup from standard input", ["-j", "1"],
                 b"860000000000001\n"),
                ("a lookup given as an argument", ["--format", "json",
                                                   "860000000000019"], b"")]:
            with self.subTest(what):
                requests = len(self.sandbox.requests())
                code, out, err = run(self.sandbox,
                                     ["--ledger", self.ledger] + options,
                                     stdin, limit=60)
                self.assertEqual((code, out, lines(err)), (2, b"", refusal))
                self.assertEqual(len(self.sandbox.requests()), requests)
                self.assertEqual(read_bytes(self.ledger), before)
                self.assertEqual(sorted(os.listdir(self.dir)), names)

    def crafted_ledger(self):
        """A ledger of 860000000000001 and two-h4 whose IMEI, time and model
        were then written by someone else, with control bytes: the first
        record's IMEI, the second's time and model."""
        code, _, err = run(self.sandbox, ["--ledger", self.ledger, "-q",
                                          "-j", "1"],
                           b"860000000000001\ntwo-h4\n")
        self.assertEqual(code, 0, err)
        db = sqlite3.connect(self.ledger)
        db.execute("UPDATE lookups SET imei = ? WHERE id = 1",
                   (CRAFTED_IMEI,))
        db.execute("UPDATE lookups SET answered_at = ?, model = ?, "
                   "shown_model = CAST(? AS BLOB) WHERE id = 2",
                   (CRAFTED_TIME, CRAFTED_MODEL, CRAFTED_MODEL))
        db.commit()
        db.close()

    def test_a_ledgers_control_bytes_do_not_reach_the_terminal(self):
        # Issue 24, fault 9: an IMEI recorded with an OSC that sets the
        # window title and a CSI that clears the screen, a time that turns
        # the text red: on a terminal each control byte is a "?" in the text
        # and CSV formats, and so in a batch's CSV answered from the
        # ledger; JSON escapes them, as it always has.
        self.crafted_ledger()
        env = terminal_environment(ARGS.wine, os.path.join(self.dir, "locale"))
        # The time the store answered the first, as the ledger has it.
        with sqlite3.connect(f"file:{self.ledger}?mode=ro", uri=True) as db:
            first_time = db.execute(
                "SELECT answered_at FROM lookups WHERE id = 1").fetchone()[0]
        shown_imei = "86?]0;PWNED??[2J0000000000001"
        shown_time = "2026-12-13T12:36:29Z?]0;PWNED??[31m"
        shown_model = "Xiaomi?]0;PWNED? 13?"
        cases = [
            ("text", ["--history"], [
                first_time + "  " + shown_imei +
                "  answered  Redmi Note 12  2023-05-06",
                shown_time + "  two-h4  answered  " + shown_model +
                "  2023-01-02"]),
            ("csv", ["--history", "--format", "csv"], [
                "imei,status,model,activated,imei_valid,error,asked_at,"
                "http_status,run",
                shown_imei + ",answered,Redmi Note 12,2023-05-06,false,," +
                first_time + ",200,1",
                "two-h4,answered," + shown_model + ",2023-01-02,false,," +
                shown_time + ",200,1"]),
            # JSON writes each control byte as an escape, there as
            # through a pipe.
            ("json", ["--history", "--format", "json"], [
                '{"imei":"86\\u001b]0;PWNED\\u0007\\u001b[2J0000000000001",'
                '"status":"answered","model":"Redmi Note 12",'
                '"activated":"2023-05-06","imei_valid":false,"error":"",'
                '"asked_at":"' + first_time + '","http_status":200,"run":1}',
                '{"imei":"two-h4","status":"answered","model":'
                '"Xiaomi\\u001b]0;PWNED\\u0007 13\\u0000",'
                '"activated":"2023-01-02","imei_valid":false,"error":"",'
                '"asked_at":"2026-12-13T12:36:29Z\\u001b]0;PWNED\\u0007'
                '\\u001b[31m","http_status":200,"run":1}']),
            ("a batch's csv, answered from the ledger",
             ["--format", "csv", "two-h4"], [
                 "imei,status,model,activated,imei_valid,error,source,"
                 "asked_at",
                 "two-h4,answered," + shown_model + ",2023-01-02,false,,"
                 "ledger," + shown_time,
                 # The terminal's user reads Chinese.
                 "orlecta: 1 个答案中有 1 个来自账本"]),
        ]
        for number, (what, options, lines) in enumerate(cases):
            # The rows the lines take on the 100 columns of the terminal.
            expected = [line[i:i + 100] for line in lines
                        for i in range(0, len(line), 100)]
            # A tmux server of its own each time.
            folder = os.path.join(self.dir, "terminal%d" % number)
            os.makedirs(folder)
            with self.subTest(what), Terminal(
                    folder, self.sandbox.command(program_argv(
                        "--ledger", self.ledger, *options)), env) as terminal:
                title = terminal.tmux("display-message", "-p",
                                      "#{pane_title}")
                rows = terminal.wait_for(len(expected) - 1, expected[-1])
                self.assertEqual([screen.text(row).rstrip()
                                  for row in rows[:len(expected) + 1]],
                                 expected + [""])
                for row in rows:
                    self.assertNotIn(screen.RED, {cell.fg for cell in row})
                self.assertEqual(terminal.tmux("display-message", "-p",
                                               "#{pane_title}"), title)

    def test_a_ledgers_control_bytes_reach_a_pipe_in_valid_csv_and_json(self):
        # Through a pipe the records are as the ledger holds them: quoted
        # in CSV (a NUL does not end the record), escaped in JSON.
        self.crafted_ledger()
        for form in ("csv", "json"):
            with self.subTest(form):
                code, out, err = run(self.sandbox, ["--ledger", self.ledger,
                                                    "--history", "--format",
                                                    form])
                self.assertEqual(code, 0, err)
                records = parse(form, out)
                self.assertEqual(
                    [(r["imei"], r["asked_at"], r["model"]) for r in records],
                    [(CRAFTED_IMEI, records[0]["asked_at"], "Redmi Note 12"),
                     ("two-h4", CRAFTED_TIME, CRAFTED_MODEL)])
                if form == "csv":
                    self.assertIn(CRAFTED_IMEI.encode(), out)
                else:
                    self.assertNotIn(b"\x1b", out)

    def test_symbolic_links(self):
        # Issue 24, fault 10: a link to an existing empty file becomes a
        # ledger readable by its owner alone (the Linux build; the Windows
        # build has no such mode); a link to nothing is refused in words
        # that say so, and nothing is made.
        kept = os.path.join(self.dir, "kept.db")
        with open(kept, "wb"):
            pass
        os.chmod(kept, 0o644)
        os.symlink("kept.db", self.ledger)
        code, _, err = run(self.sandbox, ["--ledger", self.ledger, "-q"],
                           b"860000000000001\n")
        self.assertEqual(code, 0, err)
        self.assertEqual(ledger_rows(kept), [("860000000000001", "answered")])
        self.assertTrue(os.path.islink(self.ledger))
        if not ARGS.wine:
            self.assertEqual(os.stat(kept).st_mode & 0o7777, 0o600)

        dangling = os.path.join(self.dir, "dangling.db")
        os.symlink("missing.db", dangling)
        names = sorted(os.listdir(self.dir))
        code, out, err = run(self.sandbox, ["--ledger", dangling, "-q"],
                             b"860000000000001\n")
        self.assertEqual((code, out, lines(err)), (2, b"", (
            'orlecta: cannot open ledger "%s": a symbolic link to a file '
            'that does not exist\n' % dangling).encode()))
        self.assertEqual(sorted(os.listdir(self.dir)), names)

    def test_a_full_disk_ends_the_run(self):
        if ARGS.wine:
            # The small disk is mounted in a namespace of the run's own,
            # which the prefix's wineserver, started outside it, does not
            # see; the record's failure takes the same path on both builds.
            self.skipTest("the small disk is the Linux build's")
        # The ledger on a small tmpfs of its own, copied out before the
        # mount goes with the run's namespace.
        disk = os.path.join(self.dir, "disk")
        kept = os.path.join(self.dir, "kept")
        os.makedirs(disk)
        os.makedirs(kept)
        ledger = os.path.join(disk, "ledger.db")

        def on_small_disk(argv):
            script = ('mount -t tmpfs -o size=256k tmpfs "$1" || exit 99; '
                      'disk=$1; kept=$2; shift 2; "$@"; code=$?; '
                      'cp "$disk"/ledger.db* "$kept"/; exit $code')
            return ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    script, "sh", disk, kept, *argv]

        lines = [b"86%013d" % n for n in range(3000)]
        code, out, err = run(self.sandbox, ["--ledger", ledger, "-j", "4",
                                            "--format", "csv", "-q"],
                             lines_of(lines), wrap=on_small_disk)
        self.assertEqual(code, 1, err)
        self.assertIn(b"cannot record in ledger", err.splitlines()[-1])
        self.assertIn(b"full", err.splitlines()[-1])
        # The answers recorded before the first that could not be, in input
        # order: the first line's at least (it is asked alone, into an empty
        # ledger), never all.
        printed = [r["imei"] for r in parse("csv", out)]
        self.assertGreater(len(printed), 0)
        self.assertLess(len(printed), len(lines))
        self.assertEqual(printed,
                         [line.decode() for line in lines[:len(printed)]])
        recorded = {imei for imei, _ in
                    ledger_rows(os.path.join(kept, "ledger.db"))}
        self.assertLessEqual(set(printed), recorded)


class RetryFailedTest(unittest.TestCase):
    """--retry-failed on a ledger of answered, no-record, failed and
    failed-then-answered IMEIs: the store is asked for exactly the right
    ones (its log of requests)."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.dir = tempfile.mkdtemp(prefix="orlecta-retry-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        cls.ledger = os.path.join(cls.dir, "ledger.db")
        # First with the store out of reach: both fail.
        with Sandbox(PAGES, listening=False) as down:
            code, _, err = run(down, ["--ledger", cls.ledger, "-q", "-j", "1"],
                               lines_of([b"490154203237518", b"two-h4"]))
            assert code == 1, err
        # Then with it: two-h4 is answered now, status-404 fails.
        code, _, err = run(cls.sandbox, ["--ledger", cls.ledger, "-q", "-j", "1"],
                           lines_of([b"860000000000001", b"no-markers",
                                     b"status-404", b"two-h4"]))
        assert code == 1, err

    def retry(self, options, stdin=b""):
        """Exit code, output, the last line of standard error and the IMEIs
        the store was asked for."""
        before = len(self.sandbox.requests())
        code, out, err = run(self.sandbox,
                             ["--ledger", self.ledger, "--retry-failed", "-j",
                              "1"] + options, stdin)
        last = lines(err).splitlines()[-1] if err else b""
        return code, out, last, asked(self.sandbox, before)

    def test_asks_again_exactly_what_failed_last(self):
        # The ledger's failed IMEIs, in the order they failed, and not the
        # line on standard input (which a retry does not read). In the text
        # format each answer is named, as the list is the ledger's.
        before = ledger_rows(self.ledger)
        code, out, last, asked_now = self.retry([], b"860000000000019\n")
        self.assertEqual(asked_now, [b"490154203237518", b"status-404"])
        self.assertEqual(code, 1)  # status-404 failed again
        self.assertEqual(
            out, b"490154203237518\r\n" +
            answer(b"Redmi Note 12", b"2023-05-06") + b"status-404\r\n" +
            b"Lookup failed: the store answered HTTP 404\r\n")
        # Recorded: the next retry finds 490154203237518 answered.
        self.assertEqual(ledger_rows(self.ledger)[len(before):],
                         [("490154203237518", "answered"),
                          ("status-404", "failed")])
        code, out, last, asked_now = self.retry(["--format", "csv"])
        self.assertEqual(asked_now, [b"status-404"])
        self.assertEqual([(r["imei"], r["status"], r["source"])
                          for r in parse("csv", out)],
                         [("status-404", "failed", "store")])

    def test_of_the_imeis_given_those_without_a_page(self):
        # Given on the command line: those whose last lookup failed and
        # those never asked, each once; not those answered, with or without
        # a record, whatever came before.
        code, out, last, asked_now = self.retry(
            ["--format", "json", "860000000000001", "no-markers", "two-h4",
             "status-404", "860000000000019", "status-404"])
        self.assertEqual(asked_now, [b"status-404", b"860000000000019"])
        self.assertEqual([(r["imei"], r["status"]) for r in parse("json", out)],
                         [("status-404", "failed"),
                          ("860000000000019", "answered")])
        self.assertEqual(code, 1)

    def test_nothing_to_ask_again(self):
        code, out, last, asked_now = self.retry(
            ["--format", "csv", "860000000000001", "no-markers"])
        self.assertEqual((code, asked_now), (0, []))
        self.assertEqual(out, b"imei,status,model,activated,imei_valid,error,"
                              b"source,asked_at\n")
        self.assertEqual(last, b"orlecta: nothing to ask again: no lookup in "
                               b"the ledger failed last")


def main():
    global ARGS
    ARGS, rest = program_options().parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
