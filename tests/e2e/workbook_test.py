#!/usr/bin/env python3
"""End-to-end tests of --format xlsx: the workbook the program writes, read
back by a real reader (openpyxl), the Windows exe under Wine.

- A mixed batch: the same records as --format csv, a header row in Chinese
  and English (bold, frozen), Chinese text intact, every IMEI a text cell
  (a leading 0 kept), the store's calendar dates date cells and its other
  date texts text, formula-looking store text and lines never a formula.
- With a ledger: where each answer came from, and the time the store
  answered in the computer's time zone (TZ), the ledger keeping UTC; the
  history as a workbook.
- Refused on a terminal (exit 2); a temporary folder that is missing or
  full (Linux); Ctrl-C writes what was answered.

  workbook_test.py --program build/linux/app/orlecta
  workbook_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443) and openpyxl (Debian's
python3-openpyxl, for /usr/bin/python3); exits with 77 (skipped) otherwise.
"""

import csv
import datetime
import glob
import io
import os
import pty
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True

from sandbox import Sandbox  # noqa: E402
from test_main import program_options, run_tests, unless_root  # noqa: E402

try:
    import openpyxl
except ImportError:
    openpyxl = None

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None
RUN_LIMIT = 180

HEADERS = ["IMEI imei", "状态 status", "型号 model", "激活日期 activated",
           "IMEI 有效 imei_valid", "错误 error"]
LEDGER_HEADERS = HEADERS + ["来源 source", "查询时间 asked_at"]

# Lines of a batch: IMEIs (one with a leading 0, one with the right check
# digit), pages with Chinese models and dates, with a formula for a model,
# with no record, a failure, and lines that look like formulas.
MIXED = [b"012345678901237", b"490154203237518", b"chinese-model",
         b"lacking-characters", b"formula-model", b"percent", b"no-markers",
         b"status-503", b"terminal-escapes", b"=1+2", b"-2+3", b"+4",
         b"@SUM(1)", "小米".encode("gbk")]


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def lines_of(entries):
    return b"".join(line + b"\n" for line in entries)


def run(sandbox, options, stdin=b"", env=None, wrap=None):
    """Exit code, standard output and standard error of one run."""
    argv = sandbox.command(program_argv(*options))
    done = subprocess.run(wrap(argv) if wrap else argv, input=stdin,
                          capture_output=True, timeout=RUN_LIMIT,
                          env=None if env is None else dict(os.environ, **env))
    return done.returncode, done.stdout, done.stderr


def csv_records(output):
    return list(csv.DictReader(io.StringIO(output.decode("utf-8"),
                                           newline="")))


def workbook(data):
    return openpyxl.load_workbook(io.BytesIO(data))


def excel_text(text):
    """A text as Excel shows it: a control character is kept in a workbook
    as the escape _xHHHH_."""
    return re.sub(r"_x([0-9A-F]{4})_", lambda m: chr(int(m.group(1), 16)),
                  text)


def calendar_date(text):
    """The date of a text in one of the store's two forms, else None."""
    match = (re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})", text) or
             re.fullmatch(r"(\d{4})年(\d{1,2})月(\d{1,2})日", text))
    if not match:
        return None
    try:
        return datetime.datetime(*(int(part) for part in match.groups()))
    except ValueError:
        return None


class WorkbookAssertions:

    def assertNoTemporaryFileLeft(self, folder):
        """The run removed its temporary files: from `folder`, its TMPDIR,
        or under Wine from the prefix's folder for them (the exe names its
        files olx*.tmp there)."""
        if not ARGS.wine:
            self.assertEqual(os.listdir(folder), [])
            return
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        left = (glob.glob(os.path.join(prefix, "drive_c/users/*/Temp/olx*")) +
                glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/"
                                       "Local/Temp/olx*")))
        self.assertEqual(left, [])

    def assertNoFormula(self, sheet):
        for row in sheet.iter_rows():
            for cell in row:
                self.assertNotEqual(cell.data_type, "f", cell.coordinate)

    def assertTextCell(self, cell, text):
        """A text cell holding `text`; an empty text is an empty cell."""
        if text == "":
            self.assertIsNone(cell.value, cell.coordinate)
            return
        self.assertEqual(cell.data_type, "s", cell.coordinate)
        self.assertEqual(excel_text(cell.value), text, cell.coordinate)
        self.assertEqual(cell.number_format, "@", cell.coordinate)

    def assertSheetIsRecords(self, sheet, records, headers):
        """`sheet` holds `records` (as csv.DictReader reads --format csv)
        field by field, under `headers`."""
        rows = list(sheet.iter_rows())
        self.assertEqual([c.value for c in rows[0]], headers)
        self.assertTrue(all(c.font.b for c in rows[0]))
        self.assertEqual(sheet.freeze_panes, "A2")
        self.assertEqual(len(rows), len(records) + 1)
        self.assertNoFormula(sheet)
        for row, record in zip(rows[1:], records):
            with self.subTest(imei=record["imei"]):
                cells = dict(zip(record.keys(), row))
                for field in ("imei", "status", "model", "error", "source"):
                    if field in record:
                        self.assertTextCell(cells[field], record[field])
                self.assertIs(cells["imei_valid"].value,
                              record["imei_valid"] == "true")
                date = calendar_date(record["activated"])
                if date:
                    self.assertEqual(cells["activated"].value, date)
                    self.assertEqual(cells["activated"].number_format,
                                     "yyyy-mm-dd")
                else:
                    self.assertTextCell(cells["activated"],
                                        record["activated"])


@unittest.skipIf(openpyxl is None, "needs openpyxl (python3-openpyxl)")
class MixedBatchTest(WorkbookAssertions, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def test_the_records_of_csv_as_cells_of_their_kind(self):
        code, out, err = run(self.sandbox, ["-j", "8", "--format", "csv"],
                             lines_of(MIXED))
        self.assertEqual(code, 1, err)  # status-503 failed
        records = csv_records(out)
        with tempfile.TemporaryDirectory() as temporary:
            code, out, err = run(self.sandbox, ["-j", "8", "--format", "xlsx"],
                                 lines_of(MIXED), env={"TMPDIR": temporary})
            self.assertNoTemporaryFileLeft(temporary)
        self.assertEqual(code, 1, err)
        book = workbook(out)
        self.assertEqual(book.sheetnames, ["查询结果"])
        sheet = book.active
        self.assertSheetIsRecords(sheet, records, HEADERS)

        # What the table above must have held.
        column = {header: n for n, header in enumerate(HEADERS)}
        rows = {r[0].value: r for r in sheet.iter_rows(min_row=2)}
        self.assertEqual(rows["012345678901237"][column["IMEI imei"]].data_type,
                         "s")
        self.assertEqual(rows["chinese-model"][column["型号 model"]].value,
                         "小米 13 Ultra 黑色 (國行)")
        self.assertEqual(rows["chinese-model"][column["激活日期 activated"]].value,
                         datetime.datetime(2023, 4, 18))
        self.assertEqual(
            rows["lacking-characters"][column["激活日期 activated"]].value,
            datetime.datetime(2022, 5, 6))
        self.assertEqual(rows["490154203237518"][column["激活日期 activated"]].value,
                         datetime.datetime(2023, 5, 6))
        self.assertEqual(rows["formula-model"][column["型号 model"]].value,
                         '=HYPERLINK("http://x","y")')
        self.assertEqual(rows["formula-model"][column["激活日期 activated"]].value,
                         "=DATE(2023,5,6)")
        self.assertEqual(rows["percent"][column["激活日期 activated"]].value, "%%")
        for line in ("=1+2", "-2+3", "+4", "@SUM(1)", "小米"):
            self.assertIn(line, rows)

        # The column widths given, the widest for the model.
        widths = {k: v.width for k, v in sheet.column_dimensions.items()}
        self.assertGreater(widths["C"], widths["A"])
        self.assertGreater(widths["A"], 15)

    def test_imeis_as_arguments(self):
        code, out, err = run(self.sandbox,
                             ["--format", "xlsx", "012345678901237", "two-h4"])
        self.assertEqual(code, 0, err)
        rows = list(workbook(out).active.values)
        self.assertEqual(rows[1][:4], ("012345678901237", "answered",
                                       "Redmi Note 12",
                                       datetime.datetime(2023, 5, 6)))
        self.assertEqual(rows[2][:2], ("two-h4", "answered"))

    def test_refused_on_a_terminal(self):
        before = len(self.sandbox.requests())
        master, slave = pty.openpty()
        try:
            done = subprocess.run(
                self.sandbox.command(program_argv("--format", "xlsx",
                                                  "860000000000001")),
                stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE,
                timeout=RUN_LIMIT)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(done.returncode, 2, done.stderr)
        lines = done.stderr.replace(b"\r\n", b"\n").split(b"\n")
        self.assertEqual(len(lines), 3, done.stderr)
        self.assertIn(b"--format xlsx does not write to a terminal", lines[0])
        self.assertEqual(lines[1], b"Try 'orlecta --help'.")
        self.assertEqual(len(self.sandbox.requests()), before)


@unittest.skipIf(openpyxl is None, "needs openpyxl (python3-openpyxl)")
class LedgerTest(WorkbookAssertions, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.dir = cls.enterClassContext(tempfile.TemporaryDirectory())

    def test_times_in_the_computers_zone_the_ledger_keeping_utc(self):
        ledger = os.path.join(self.dir, "zone.db")
        lines = lines_of([b"860000000000001", b"chinese-model", b"status-503"])
        # UTC+8 all year, as in China; then New York's zone, daylight saving
        # time in summer.
        shanghai = {"TZ": "Asia/Shanghai"}
        code, first, err = run(self.sandbox, ["--ledger", ledger, "--format",
                                              "xlsx"], lines, env=shanghai)
        self.assertEqual(code, 1, err)
        code, second, err = run(self.sandbox, ["--ledger", ledger, "--format",
                                               "xlsx"], lines, env=shanghai)
        self.assertEqual(code, 1, err)
        code, out, err = run(self.sandbox, ["--ledger", ledger, "--format",
                                            "csv"], lines, env=shanghai)
        records = csv_records(out)
        code, out, err = run(self.sandbox, ["--ledger", ledger, "--history",
                                            "--format", "csv"])
        self.assertEqual(code, 0, err)
        history = csv_records(out)
        asked = {r["imei"]: datetime.datetime.strptime(r["asked_at"],
                                                       "%Y-%m-%dT%H:%M:%SZ")
                 for r in history if r["status"] == "answered"}

        # The second run and the CSV of a third: answered from the ledger,
        # but for the failure, asked again.
        sheet = workbook(second).active
        self.assertSheetIsRecords(sheet, records, LEDGER_HEADERS)
        rows = list(sheet.values)
        self.assertEqual([r[6] for r in rows[1:]], ["ledger", "ledger", "store"])
        self.assertEqual([r[6] for r in list(workbook(first).active.values)[1:]],
                         ["store", "store", "store"])
        for row in rows[1:3]:
            self.assertEqual(row[7], asked[row[0]] + datetime.timedelta(hours=8))
        self.assertEqual(sheet["H2"].number_format, "yyyy-mm-dd hh:mm:ss")
        self.assertIsInstance(rows[3][7], datetime.datetime)  # the 503's

        # The history as a workbook, in another zone.
        code, out, err = run(self.sandbox, ["--ledger", ledger, "--history",
                                            "--format", "xlsx"],
                             env={"TZ": "America/New_York"})
        self.assertEqual(code, 0, err)
        book = workbook(out)
        self.assertEqual(book.sheetnames, ["账本记录"])
        sheet = book.active
        self.assertNoFormula(sheet)
        rows = list(sheet.values)
        self.assertEqual(rows[0], ("IMEI imei", "状态 status", "型号 model",
                                   "激活日期 activated", "IMEI 有效 imei_valid",
                                   "错误 error", "查询时间 asked_at",
                                   "HTTP 状态 http_status", "批次 run"))
        self.assertEqual(len(rows), len(history) + 1)
        for row, record in zip(rows[1:], history):
            with self.subTest(imei=record["imei"], run=record["run"]):
                self.assertEqual(row[0], record["imei"])
                self.assertEqual(row[7], int(record["http_status"]))
                self.assertEqual(row[8], int(record["run"]))
                utc = datetime.datetime.strptime(record["asked_at"],
                                                 "%Y-%m-%dT%H:%M:%SZ")
                # Four or five hours behind, by the date's daylight saving.
                self.assertIn(utc - row[6], (datetime.timedelta(hours=4),
                                             datetime.timedelta(hours=5)))


@unittest.skipIf(openpyxl is None, "needs openpyxl (python3-openpyxl)")
class TemporaryFolderTest(unittest.TestCase):
    """The workbook is made in the temporary folder, and goes out whole at
    the end."""

    def setUp(self):
        if ARGS.wine:
            # Wine names its own folder for temporary files, in the prefix,
            # whatever TMPDIR is; the small disk is mounted in a namespace
            # the prefix's wineserver does not see.
            self.skipTest("the temporary folder is the Linux build's")

    def test_a_missing_folder_is_refused_before_a_lookup(self):
        with Sandbox(PAGES) as sandbox:
            code, out, err = run(sandbox, ["--format", "xlsx"],
                                 lines_of([b"860000000000001"]),
                                 env={"TMPDIR": "/nonexistent/folder"})
            self.assertEqual(code, 1, err)
            self.assertEqual(out, b"")
            self.assertEqual(err, b"orlecta: cannot make a temporary file in "
                             b"/nonexistent/folder: No such file or directory\n")
            self.assertEqual(sandbox.requests(), [])

    def test_a_full_disk_ends_the_batch(self):
        with Sandbox(PAGES) as sandbox, tempfile.TemporaryDirectory() as disk:

            def on_small_disk(argv):
                script = ('mount -t tmpfs -o size=64k tmpfs "$1" || exit 99; '
                          'shift; exec "$@"')
                return ["unshare", "-m", "--propagation", "private", "sh",
                        "-c", script, "sh", disk, *argv]

            lines = [b"86%013d" % n for n in range(3000)]
            code, out, err = run(sandbox, ["-j", "4", "--format", "xlsx", "-q"],
                                 lines_of(lines), env={"TMPDIR": disk},
                                 wrap=on_small_disk)
            self.assertEqual(code, 1, err)
            self.assertEqual(out, b"")
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertIn(b"cannot write the workbook", err)
            self.assertIn(b"No space left on device", err)
            # The batch ended there.
            self.assertLess(len(sandbox.requests()), len(lines) / 2)


@unittest.skipIf(openpyxl is None, "needs openpyxl (python3-openpyxl)")
class InterruptTest(WorkbookAssertions, unittest.TestCase):

    def test_ctrl_c_writes_what_was_answered(self):
        lines = [b"slow-page-%d" % n for n in range(300)]
        with Sandbox(PAGES) as sandbox, \
                tempfile.TemporaryDirectory() as temporary:
            process = subprocess.Popen(
                sandbox.command(program_argv("-j", "2", "--format", "xlsx")),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=dict(os.environ, TMPDIR=temporary))
            output = {}
            readers = [threading.Thread(
                target=lambda n=n, s=s: output.__setitem__(n, s.read()))
                for n, s in (("out", process.stdout), ("err", process.stderr))]
            for reader in readers:
                reader.start()
            process.stdin.write(lines_of(lines))
            process.stdin.close()
            deadline = time.monotonic() + 60
            while len(sandbox.requests()) < 20:
                self.assertLess(time.monotonic(), deadline, "no lookups")
                time.sleep(0.1)
            process.send_signal(signal.SIGINT)
            try:
                code = process.wait(timeout=30)
            finally:
                process.kill()
            for reader in readers:
                reader.join()
            process.stdout.close()
            process.stderr.close()
            self.assertNoTemporaryFileLeft(temporary)
        self.assertEqual(code, 130, output["err"])
        rows = list(workbook(output["out"]).active.values)[1:]
        # The answers in input order, up to where Ctrl-C came.
        self.assertGreaterEqual(len(rows), 10)
        self.assertLess(len(rows), len(lines))
        self.assertEqual([r[0] for r in rows],
                         [l.decode() for l in lines[:len(rows)]])
        self.assertTrue(all(r[1] == "answered" for r in rows))


def main():
    global ARGS
    ARGS, rest = program_options().parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
