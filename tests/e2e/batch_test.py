#!/usr/bin/env python3
"""End-to-end tests of batches: many IMEIs at once against the fake store,
through pipes and as arguments (the Windows exe under Wine).

- A mixed batch (answers, pages without a record, HTTP 404 and 500, a 429
  with Retry-After then a page, a 503 every time, cut and redirected
  replies, invalid UTF-8) prints byte for byte the same text with -j 1 and
  -j 8, and the same records in CSV and JSON Lines, read back with
  Python's csv and json modules.
- The store never has more than N requests in flight, and after a 429 with
  "Retry-After: 2" no request starts for two seconds.
- A producer that writes one line and waits for its answer gets it.
- The command line: usage errors and exit codes.

  batch_test.py --program build/linux/app/orlecta
  batch_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import json
import os
import shutil
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import http.client

sys.dont_write_bytecode = True

from program_test import (NO_REPLY, PROMPT, QUERYING, WELCOME, answer,  # noqa: E402
                          gbk)
from sandbox import Sandbox  # noqa: E402
from test_main import (in_language, program_options, run_tests,  # noqa: E402
                       unless_root)
import store_statuses  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None
RUN_LIMIT = 180

DATE_LABEL = "啟用日期： </span><span>".encode("utf-8")


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def run(sandbox, options, stdin=b"", env=None):
    """Runs the program with `options` and all of `stdin` (and the
    environment `env`); exit code, standard output and standard error."""
    done = subprocess.run(sandbox.command(program_argv(*options)), input=stdin,
                          capture_output=True, timeout=RUN_LIMIT, env=env)
    return done.returncode, done.stdout, done.stderr


def http_failure(status):
    return f"Lookup failed: the store answered HTTP {status}\r\n".encode()


def between(page, left, right):
    """What the page holds between the markers, as the program cuts it."""
    page = page.split(b"\0", 1)[0]
    start = page.find(left)
    if start < 0:
        return b""
    start += len(left)
    end = page.find(right, start)
    return b"" if end < 0 else page[start:end]


def page_fields(name):
    """The model and date of page `name`, as text from UTF-8."""
    with open(os.path.join(PAGES, name + ".html"), "rb") as page:
        content = page.read()
    return (between(content, b"<h4>", b"</h4>").decode("utf-8", "replace"),
            between(content, DATE_LABEL, b"</span></p>").decode("utf-8", "replace"))


# (line as typed in GBK, text reply, status, (model, date) or None, error)
DEFAULT = page_fields("default")
MIXED = [
    (b"860000000000001", answer(b"Redmi Note 12", b"2023-05-06"), "answered",
     DEFAULT, ""),
    (b"two-h4", answer(b"Xiaomi 13", b"2023-01-02"), "answered",
     page_fields("two-h4"), ""),
    (b"no-markers", answer(b"", b""), "no-record", ("", ""), ""),
    (b"lacking-characters",
     answer(gbk("小米 ") + b"???????" + b" 12", gbk("2022年5月6日")),
     "answered", page_fields("lacking-characters"), ""),
    (b"status-404", http_failure(404), "failed", None, "http 404"),
    (b"status-500", http_failure(500), "failed", None, "http 500"),
    (b"status-429-then-page", answer(b"Redmi Note 12", b"2023-05-06"),
     "answered", DEFAULT, ""),
    (b"status-503", http_failure(503), "failed", None, "http 503"),
    (b"hostile-cut-before-body", NO_REPLY, "failed", None, "empty reply"),
    (b"hostile-redirect-loop", http_failure(302), "failed", None, "http 302"),
    (b"invalid-utf8",
     answer(b"?A?B??C?D??E?F\x86\xA2??G", b"???2023?-05??-06?"), "answered",
     page_fields("invalid-utf8"), ""),
    (b"terminal-escapes",
     answer(b"\x1b]0;owned\x07Mi \x1b[2J\x1b[H11\x1b]52;c;b3duZWQ=\x07",
            b"2023-05-06\x07\x1b[31m"),
     "answered", page_fields("terminal-escapes"), ""),
    # A comma, a quote and Chinese in the line: the default page.
    (b'a,"b" ' + gbk("小米"), answer(b"Redmi Note 12", b"2023-05-06"),
     "answered", DEFAULT, ""),
    (b"490154203237518", answer(b"Redmi Note 12", b"2023-05-06"), "answered",
     DEFAULT, ""),
]


def transcript(replies):
    return WELCOME + PROMPT + b"".join(QUERYING + r + PROMPT for r in replies)


def expected_records():
    records = []
    for line, _, status, fields, error in MIXED:
        model, date = fields if fields else ("", "")
        imei = line.decode("gb18030")
        valid = line == b"490154203237518"  # the one with a right check digit
        records.append({"imei": imei, "status": status, "model": model,
                        "activated": date, "imei_valid": valid,
                        "error": error})
    return records


def in_flight(sandbox, reset=False):
    """The most requests the store has had in flight at once."""
    context = ssl.create_default_context(cafile=os.path.join(sandbox.certs,
                                                             "ca-certificates.crt"))
    context.check_hostname = False
    connection = http.client.HTTPSConnection(sandbox.address, 443,
                                             context=context, timeout=10)
    connection.request("GET", "/__in-flight" + ("?reset" if reset else ""))
    most = json.loads(connection.getresponse().read())["most"]
    connection.close()
    return most


class MixedBatchTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.stdin = b"".join(line + b"\n" for line, *_ in MIXED)

    def test_text_is_the_same_with_one_and_eight_jobs(self):
        outputs = {}
        for jobs in ("1", "8"):
            code, out, err = run(self.sandbox, ["-j", jobs], self.stdin)
            self.assertEqual(code, 1, err)  # some lookups failed
            outputs[jobs] = out
        self.assertEqual(outputs["1"], transcript([r for _, r, *_ in MIXED]))
        self.assertEqual(outputs["8"], outputs["1"])

    def test_csv_and_json_records(self):
        code, out, err = run(self.sandbox, ["-j", "8", "--format", "csv"],
                             self.stdin)
        self.assertEqual(code, 1, err)
        self.assertNotIn(b"\r\n", out)  # LF line ends
        rows = list(csv.DictReader(io.StringIO(out.decode("utf-8"), newline="")))
        for row in rows:
            row["imei_valid"] = {"true": True, "false": False}[row["imei_valid"]]
        self.assertEqual(rows, expected_records())
        self.assertTrue(out.startswith(
            b"imei,status,model,activated,imei_valid,error\n"))

        code, out, err = run(self.sandbox, ["-j", "8", "--format", "json"],
                             self.stdin)
        self.assertEqual(code, 1, err)
        lines = out.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual([json.loads(l) for l in lines[:-1]], expected_records())

    def test_utf8_fields_equal_the_text_fields(self):
        # Where code page 936 holds every character, the UTF-8 value is the
        # text output's value.
        for line, reply, status, fields, _ in MIXED:
            if status == "failed":
                continue
            model = fields[0]
            try:
                encoded = model.encode("gbk")
            except UnicodeEncodeError:
                continue
            with self.subTest(line=line):
                self.assertIn(gbk("手机机型：") + encoded + b"\r\n", reply)


class PolitenessTest(unittest.TestCase):

    def test_never_more_than_n_in_flight(self):
        with Sandbox(PAGES) as sandbox:
            for jobs in (1, 3, 8):
                with self.subTest(jobs=jobs):
                    in_flight(sandbox, reset=True)
                    code, out, _ = run(sandbox, ["-j", str(jobs), "-q"],
                                       b"slow-page\n" * 24)
                    self.assertEqual(code, 0)
                    most = in_flight(sandbox)
                    self.assertLessEqual(most, jobs)
                    # They did run side by side.
                    self.assertGreaterEqual(most, min(jobs, 2))

    def test_no_request_starts_while_the_store_asks_to_wait(self):
        # The 429 comes first: that lookup runs alone, so every other
        # request starts after its reply.
        with Sandbox(PAGES) as sandbox:
            lines = [b"status-429-then-page"] + [b"860000000000001"] * 8
            code, out, _ = run(sandbox, ["-j", "4"],
                               b"".join(l + b"\n" for l in lines))
            self.assertEqual(code, 0)
            requests = sandbox.requests()
            self.assertEqual(requests[0]["body"], b"imei=status-429-then-page")
            asked_to_wait = requests[0]["time"]
            wait = store_statuses.RETRY_AFTER_SECONDS
            for request in requests[1:]:
                self.assertGreaterEqual(request["time"] - asked_to_wait,
                                        wait - 0.05, request["body"])


class CookieStoreTest(unittest.TestCase):

    def test_the_session_cookie_stays_while_the_store_is_kept_small(self):
        if ARGS.wine:
            # The bound is the Linux build's: WinINet under Wine keeps every
            # cookie, until the store refuses the requests (431).
            self.skipTest("the Linux build's cookie store")
        # Every reply sets 60 new cookies for mi.com, more than the store
        # keeps for one host, so it is cut back after every lookup, while
        # seven other lookups send from it.
        with Sandbox(PAGES) as sandbox:
            code, _, err = run(sandbox, ["-j", "8", "-q"],
                               b"session-then-crumbs\n" * 300)
            self.assertEqual(code, 0, err)
            requests = sandbox.requests()
            self.assertEqual(len(requests), 300)
            lacking = [n for n, request in enumerate(requests)
                       if n > 0 and "session=s1" not in cookie_header(request)]
            self.assertEqual(lacking, [])


def cookie_header(request):
    return "; ".join(value for name, value in request["headers"]
                     if name.lower() == "cookie")


class StreamingTest(unittest.TestCase):

    def test_each_answer_before_the_next_line(self):
        with Sandbox(PAGES) as sandbox:
            process = subprocess.Popen(
                sandbox.command(program_argv("-j", "4")), stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            timer = threading.Timer(RUN_LIMIT, process.kill)
            timer.start()
            try:
                output = b""
                expected = WELCOME + PROMPT
                for n in range(5):
                    process.stdin.write(b"860000000000001\n")
                    process.stdin.flush()
                    expected += QUERYING + answer(b"Redmi Note 12",
                                                  b"2023-05-06") + PROMPT
                    while len(output) < len(expected):
                        data = process.stdout.read1(65536)
                        self.assertTrue(data, f"no answer to line {n + 1}")
                        output += data
                    self.assertEqual(output, expected)
                process.stdin.close()
                self.assertEqual(process.wait(), 0)
            finally:
                timer.cancel()
                process.kill()
                process.wait()
                process.stdout.close()


class CommandLineTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def test_usage_errors_and_exit_codes(self):
        # (options, exit code, what standard output holds)
        cases = [
            (["-x"], 2, b""),
            (["--jobs", "0"], 2, b""),
            (["-j", "17"], 2, b""),
            (["--format", "xml"], 2, b""),
            (["--format", "2"], 2, b""),
            (["-j"], 2, b""),
            # An option where a value should be is no value; "serve" is
            # the command, first or nowhere (never an IMEI).
            (["--ledger", "--history"], 2, b""),
            (["-j", "--format", "csv"], 2, b""),
            (["-j", "2", "serve"], 2, b""),
            (["--", "serve"], 2, b""),
            (["--help"], 0, b"Usage: orlecta"),
            (["-h"], 0, b"Usage: orlecta"),
            (["--version"], 0, b"orlecta "),
        ]
        for options, code, out_holds in cases:
            with self.subTest(options=options):
                before = len(self.sandbox.requests())
                got, out, err = run(self.sandbox, options + ["860000000000001"])
                self.assertEqual(got, code, err)
                self.assertIn(out_holds, out)
                if code == 2:
                    self.assertEqual(out, b"")
                    # What was wrong, in one line, then where to look
                    # (the Windows runtime ends its lines with CR LF).
                    lines = err.replace(b"\r\n", b"\n").split(b"\n")
                    self.assertEqual(len(lines), 3, err)
                    self.assertTrue(lines[0].startswith(b"orlecta: "), err)
                    self.assertEqual(lines[1], b"Try 'orlecta --help'.")
                    self.assertEqual(lines[2], b"")
                self.assertEqual(len(self.sandbox.requests()), before)

    def test_usage_errors_and_help_in_the_users_language(self):
        # Chinese when the locale is, in traditional characters for Hong
        # Kong and Taiwan; English otherwise. Code page 936 on standard
        # error, as every text of the program off a terminal.
        wrong = ["--format", "xml", "860000000000001"]
        cases = [
            ("C.UTF-8", wrong, 2,
             "orlecta: --format takes text, csv, json or xlsx, not 'xml'\n"
             "Try 'orlecta --help'.\n"),
            ("zh_CN.UTF-8", wrong, 2,
             "orlecta: --format 只接受 text、csv、json 或 xlsx，'xml' 不行\n"
             "请用 'orlecta --help' 查看用法。\n"),
            ("zh_HK.UTF-8", wrong, 2,
             "orlecta: --format 只接受 text、csv、json 或 xlsx，'xml' 不行\n"
             "請用 'orlecta --help' 查看用法。\n"),
            ("en_US.UTF-8", ["--help"], 0, "Usage: orlecta [OPTIONS]"),
            ("zh_CN.UTF-8", ["--help"], 0, "用法：orlecta [选项]"),
            ("zh_TW.UTF-8", ["--help"], 0, "用法：orlecta [選項]"),
        ]
        for locale, options, code, said in cases:
            with self.subTest(locale=locale, options=options):
                got, out, err = run(self.sandbox, options,
                                    env=in_language(locale))
                self.assertEqual(got, code, err)
                if code == 2:
                    self.assertEqual(out, b"")
                    self.assertEqual(err.replace(b"\r\n", b"\n"),
                                     gbk(said))
                else:
                    self.assertTrue(out.startswith(gbk(said)), out)
                    self.assertEqual(err, b"")

    def test_imeis_as_arguments(self):
        code, out, _ = run(self.sandbox, ["860000000000001", "two-h4"])
        self.assertEqual(code, 0)
        self.assertEqual(out, answer(b"Redmi Note 12", b"2023-05-06") +
                         answer(b"Xiaomi 13", b"2023-01-02"))
        code, out, _ = run(self.sandbox,
                           ["--format", "json", "status-404", "no-markers"])
        self.assertEqual(code, 1)
        records = [json.loads(l) for l in out.decode("utf-8").splitlines()]
        self.assertEqual([(r["imei"], r["status"], r["error"]) for r in records],
                         [("status-404", "failed", "http 404"),
                          ("no-markers", "no-record", "")])

    def test_exit_code_of_a_page_without_record_is_0(self):
        code, _, _ = run(self.sandbox, ["-j", "2"], b"no-markers\n860000000000001\n")
        self.assertEqual(code, 0)


# A batch's lines as given, and what the store is asked for each: the line
# without the spaces and tabs around it; nothing for a blank one, which keeps
# its place as status "blank" (an empty line in text).
SPACED = [
    ("as it is", b"860000000000001", b"860000000000001"),
    ("leading spaces", b"   860000000000001", b"860000000000001"),
    ("trailing spaces", b"two-h4   ", b"two-h4"),
    ("leading and trailing tabs", b"\t860000000000001\t", b"860000000000001"),
    ("spaces and tabs around", b" \t two-h4 \t ", b"two-h4"),
    ("spaces inside stay", b"  86 00&x=1  ", b"86 00&x=1"),
    ("Chinese, spaces around", b" " + gbk("小米") + b" ", gbk("小米")),
    ("empty", b"", None),
    ("spaces only", b"    ", None),
    ("tabs only", b"\t\t", None),
    ("spaces and tabs only", b" \t \t ", None),
    ("a CR LF line end alone", b"\r", None),
    ("last, after blanks", b"no-markers ", b"no-markers"),
]

# What the store answers for each line asked: the text reply and status.
SPACED_REPLIES = {
    b"860000000000001": (answer(b"Redmi Note 12", b"2023-05-06"), "answered"),
    b"two-h4": (answer(b"Xiaomi 13", b"2023-01-02"), "answered"),
    b"86 00&x=1": (answer(b"Redmi Note 12", b"2023-05-06"), "answered"),
    gbk("小米"): (answer(b"Redmi Note 12", b"2023-05-06"), "answered"),
    b"no-markers": (answer(b"", b""), "no-record"),
}


def asked_since(sandbox, before):
    return [r["body"] for r in sandbox.requests()[before:]]


def ledger_imeis(path):
    """The IMEIs the ledger recorded, in order (UTF-8 text)."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        return [row[0] for row in
                db.execute("SELECT imei FROM lookups ORDER BY id")]


class BlankLinesTest(unittest.TestCase):
    """Every batch line is asked without the spaces and tabs around it; a
    blank one is not asked, keeps its place, is never recorded, and is no
    failure."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.stdin = b"".join(line + b"\n" for _, line, _ in SPACED)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-blank-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_text(self):
        before = len(self.sandbox.requests())
        code, out, err = run(self.sandbox, ["-j", "1"], self.stdin)
        self.assertEqual(code, 0, err)
        self.assertEqual(asked_since(self.sandbox, before),
                         [b"imei=" + sent for _, _, sent in SPACED if sent])
        pieces = out.split(PROMPT)
        self.assertEqual(pieces[0], WELCOME)
        self.assertEqual(len(pieces), len(SPACED) + 2)
        for (what, _, sent), piece in zip(SPACED, pieces[1:]):
            with self.subTest(what):
                if sent is None:
                    self.assertEqual(piece, b"\r\n")
                else:
                    self.assertEqual(piece, QUERYING + SPACED_REPLIES[sent][0])

    def test_csv_and_json(self):
        for form in ("csv", "json"):
            before = len(self.sandbox.requests())
            code, out, err = run(self.sandbox, ["-j", "4", "--format", form],
                                 self.stdin)
            self.assertEqual(code, 0, err)
            self.assertEqual(
                sorted(asked_since(self.sandbox, before)),
                sorted(b"imei=" + sent for _, _, sent in SPACED if sent))
            records = records_of(form, out)
            self.assertEqual(len(records), len(SPACED))
            for (what, _, sent), record in zip(SPACED, records):
                with self.subTest(form=form, line=what):
                    imei = (sent or b"").decode("gb18030")
                    status = SPACED_REPLIES[sent][1] if sent else "blank"
                    self.assertEqual((record["imei"], record["status"]),
                                     (imei, status))
                    if sent is None:
                        self.assertEqual(
                            (record["model"], record["activated"],
                             record["error"]), ("", "", ""))

    def test_the_ledger_records_no_blank_line(self):
        ledger = os.path.join(self.dir, "blank.db")
        for turn in range(2):
            before = len(self.sandbox.requests())
            code, out, err = run(
                self.sandbox, ["-j", "4", "--format", "csv", "--ledger", ledger],
                self.stdin)
            self.assertEqual(code, 0, err)
            distinct = set(sent for _, _, sent in SPACED if sent)
            asked = asked_since(self.sandbox, before)
            # Each line asked once; the second time, only what had no
            # answer (no-markers).
            self.assertEqual(sorted(asked), sorted(
                b"imei=" + sent for sent in distinct
                if turn == 0 or sent == b"no-markers"))
            records = records_of("csv", out)
            self.assertEqual(
                [(r["status"], r["source"], r["asked_at"]) for r, (_, _, sent)
                 in zip(records, SPACED) if sent is None],
                [("blank", "", "")] * sum(1 for *_, sent in SPACED
                                          if sent is None))
            blank_count = sum(1 for *_, sent in SPACED if sent is None)
            self.assertEqual(
                err.replace(b"\r\n", b"\n").splitlines()[-1],
                b"orlecta: %d of %d answers came from the ledger" %
                (0 if turn == 0 else len(SPACED) - blank_count - 1,
                 len(SPACED) - blank_count))
        recorded = ledger_imeis(ledger)
        self.assertNotIn("", recorded)
        self.assertEqual(sorted(set(recorded)),
                         sorted(sent.decode("gb18030") for sent in distinct))

    def test_blank_lines_alone_exit_with_0(self):
        # (what, options, standard input)
        cases = [
            ("blank lines", [], b"\n  \n\t\n \t \r\n"),
            ("blank lines, a ledger",
             ["--ledger", os.path.join(self.dir, "only-blank.db")],
             b"\n  \n\t\n"),
            ("blank arguments", ["", " \t "], b""),
        ]
        for what, options, stdin in cases:
            with self.subTest(what):
                before = len(self.sandbox.requests())
                code, out, err = run(self.sandbox,
                                     ["--format", "json"] + options, stdin)
                self.assertEqual(code, 0, err)
                self.assertEqual(asked_since(self.sandbox, before), [])
                records = records_of("json", out)
                self.assertTrue(records)
                self.assertEqual({r["status"] for r in records}, {"blank"})
        self.assertEqual(ledger_imeis(os.path.join(self.dir, "only-blank.db")),
                         [])


def records_of(form, output):
    text = output.decode("utf-8")
    if form == "csv":
        return list(csv.DictReader(io.StringIO(text, newline="")))
    return [json.loads(line) for line in text.splitlines()]


# A UTF-8 byte order mark before the first line, as Notepad ("UTF-8 with
# BOM") and Excel ("CSV UTF-8") save a list: (what, standard input, what
# the store is asked, the records' imei fields).
BOM = b"\xEF\xBB\xBF"
BOM_CASES = [
    ("before the first IMEI", BOM + b"860000000000009\ntwo-h4\n",
     [b"860000000000009", b"two-h4"], ["860000000000009", "two-h4"]),
    ("before spaces", BOM + b"  860000000000009\n",
     [b"860000000000009"], ["860000000000009"]),
    ("alone on the first line", BOM + b"\r\n860000000000009\r\n",
     [b"860000000000009"], ["", "860000000000009"]),
    # A mark further on is no mark: the line is sent as it is.
    ("only the first line's", b"1\n" + BOM + b"2\n",
     [b"1", BOM + b"2"], None),
]


class ByteOrderMarkTest(unittest.TestCase):

    def test_a_leading_byte_order_mark_is_dropped(self):
        with Sandbox(PAGES) as sandbox:
            for what, stdin, sent, imeis in BOM_CASES:
                with self.subTest(what):
                    before = len(sandbox.requests())
                    code, out, err = run(sandbox,
                                         ["-j", "1", "--format", "csv"], stdin)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(asked_since(sandbox, before),
                                     [b"imei=" + line for line in sent])
                    if imeis is not None:
                        self.assertEqual(
                            [r["imei"] for r in records_of("csv", out)], imeis)


def main():
    global ARGS
    ARGS, rest = program_options().parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
