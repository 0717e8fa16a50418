#!/usr/bin/env python3
"""The page of `orlecta serve` in a real browser: headless Chromium driven
by Selenium, against the fake store (the Windows exe under Wine).

- A list typed in: checked before it is asked (its lines trimmed, blank
  ones dropped, the counts of lines, of wrong check digits, of lines not
  15 digits and of duplicates shown, the wrong ones marked and still
  asked, a duplicate asked once: the store's log); the table shows every
  answer in the list's order, the status in words with a colour, Chinese
  models and dates as the store's pages write them.
- The scanner field: an IMEI and Enter is looked up at once, its row at the
  top, the field emptied and keeping the focus, a flash of the answer's
  colour; ten scans in a row while a list runs, each asked once, before
  the rest of the list.
- Stop in the middle of a run: the lines not asked are marked so, the store
  was not asked them, and both exports hold them with their status.
- After an outage: "Retry failed" asks the store exactly the lines that
  failed or were not asked (its log), "Export failed" gives only those.
- A reload shows the run again, going or ended, its list and its scans.
- Both exports read back by a spreadsheet's reader (openpyxl; Python's csv
  with utf-8-sig): Chinese text intact, IMEIs text with their leading
  zeros, calendar dates dates, formula-looking text never a formula and
  quoted with an apostrophe in the CSV.
- An address whose token is not the server's, or that has none: the page
  says that the address is out of date and how to open the right one.
- The three languages: the browser's (Accept-Language, navigator.languages)
  picks Simplified Chinese, Traditional Chinese or English; the switch
  changes every text, and is kept.
- A store page whose model and date hold markup and script: shown as text,
  and nothing of it runs or becomes an element.
- Start on a second tab while a run is going: refused with a message that
  says so; the run goes on.
- With --ledger: the history found by a part of an IMEI, times in the
  computer's zone; a list run again answered from the ledger; the past runs
  after a restart, each opened and exported again.
- Two servers on two ports, each page open in a tab of one browser: both
  work side by side, a page reloaded keeps working, and a plain HTTP server
  on a third port that the browser visits is sent no token, in a cookie or
  a header.

  serve_browser_test.py --program build/linux/app/orlecta
  serve_browser_test.py --program build/windows/app/orlecta.exe --wine
      [--screenshot doc/serve-page.png]

--screenshot saves the page at 1280x800 with a checked list answered and
two scans. Needs root (unshare, bind mounts, port 443) and Debian's
chromium, chromium-driver and python3-selenium (for /usr/bin/python3);
exits with 77 (skipped) otherwise.
"""

import csv
import datetime
import http.server
import io
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True

from batch_test import page_fields  # noqa: E402
from page_server import PageServer, cli_csv, free_port  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import program_options, run_tests, unless_root  # noqa: E402
from workbook_test import (HEADERS, WorkbookAssertions,  # noqa: E402
                           openpyxl)

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
STRING_TABLES = os.path.join(HERE, "..", "..", "serve", "page")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ARGS = None
# How long a run of the page may take (Wine and ThreadSanitizer are slow).
RUN_LIMIT = 180
JOBS = 4


def string_table(language):
    with open(os.path.join(STRING_TABLES, f"strings-{language}.json"),
              encoding="utf-8") as table:
        return json.load(table)


STRINGS = {language: string_table(language)
           for language in ("zh-Hans", "zh-Hant", "en")}
# The browser's language unless a test says otherwise: Simplified Chinese.
S = STRINGS["zh-Hans"]


def words(key, language="zh-Hans", **params):
    """The page's text of `key`, its {names} replaced."""
    return re.sub(r"\{(\w+)\}", lambda m: str(params.get(m.group(1), m.group(0))),
                  STRINGS[language][key])


def check_of(line):
    """The page's check of a line: valid, wrongDigit or not15."""
    if not re.fullmatch(r"[0-9]{15}", line):
        return "not15"
    total = 0
    for i, c in enumerate(line):
        digit = int(c) * (2 if i % 2 else 1)
        total += digit - 9 if digit > 9 else digit
    return "valid" if total % 10 == 0 else "wrongDigit"


def with_check_digit(first14):
    """The IMEI of 14 digits and their Luhn check digit."""
    return next(first14 + d for d in "0123456789"
                if check_of(first14 + d) == "valid")


ANSWERED, NO_RECORD = S["status.answered"], S["status.no-record"]
NOT_ASKED, ASKING = S["status.not-asked"], S["status.asking"]
STORE, LEDGER = S["source.store"], S["source.ledger"]
DONE, STOPPED, LOOKING_UP = S["done"], S["stopped"], S["lookingUp"]
BUSY = S["busy"]
BOM = b"\xef\xbb\xbf"


def failed(error, language="zh-Hans"):
    reason = (words("error.http", language, status=error[5:])
              if error.startswith("http ") else words("error." + error, language))
    return words("statusWithReason", language,
                 status=STRINGS[language]["status.failed"], reason=reason)


def row(line, model="", date="", status=ANSWERED, source=STORE):
    """A row of the answers' table as the page shows it."""
    return [line, model, date, status, S["check." + check_of(line)], source]


def answered(line, page="default", source=STORE):
    model, date = page_fields(page)
    return row(line, model, date, ANSWERED, source)


def not_asked(line):
    return row(line, status=NOT_ASKED, source="")


# 20 lines as typed (three of them again), and the row the table must show
# for each line once.
TWENTY = [
    ("860000000000001", answered("860000000000001")),
    ("chinese-model", answered("chinese-model", "chinese-model")),
    ("lacking-characters", answered("lacking-characters", "lacking-characters")),
    ("two-h4", answered("two-h4", "two-h4")),
    ("no-markers", row("no-markers", status=NO_RECORD)),
    ("status-404", row("status-404", status=failed("http 404"))),
    ("490154203237518", answered("490154203237518")),
    ("小米 490154203237518", answered("小米 490154203237518")),
    ("markup-in-model", answered("markup-in-model", "markup-in-model")),
    ("percent", answered("percent", "percent")),
    ("860000000000002", answered("860000000000002")),
    ("chinese-model", None),
    ("invalid-utf8", answered("invalid-utf8", "invalid-utf8")),
    ("860000000000006", answered("860000000000006")),
    ("status-500", row("status-500", status=failed("http 500"))),
    ("860000000000003", answered("860000000000003")),
    ("手机 860000000000004", answered("手机 860000000000004")),
    ("two-h4", None),
    ("chinese-model", None),
    ("860000000000005", answered("860000000000005")),
]

STALE = S["staleTitle"]

# Lines whose exports are read back: IMEIs (one with a leading 0, one with
# the right check digit), Chinese models and dates, a model and a date
# that are formulas, lines that look like formulas, no record, a failure.
EXPORTED = ["012345678901237", "490154203237518", "chinese-model",
            "lacking-characters", "formula-model", "percent", "no-markers",
            "status-503", "=1+2", "-2+3", "+4", "@SUM(1)", "小米"]
FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def spreadsheet_safe(text):
    """A text from the store or the list as the page's CSV writes it."""
    return "'" + text if text.startswith(FORMULA_START) else text


def csv_records(data):
    """The records of a CSV export (after its byte order mark)."""
    if not data.startswith(BOM):
        raise AssertionError(f"no byte order mark: {data[:20]!r}")
    return list(csv.DictReader(io.StringIO(data.decode("utf-8-sig"),
                                           newline="")))


# Keeps every text the message line shows, from now on.
WATCH_MESSAGE = """const message = document.getElementById('message');
window.orlectaTestMessages = [];
new MutationObserver(() => window.orlectaTestMessages.push(message.textContent))
    .observe(message, {childList: true, characterData: true, subtree: true});"""
ROWS = """return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))
    .map((row) => Array.from(row.cells).map((cell) => cell.textContent));"""
CLASSES = """return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))
    .map((row) => row.className.split(' ').filter((name) => name));"""


def program_argv():
    return ["wine", ARGS.program] if ARGS.wine else [ARGS.program]


def asked_imeis(sandbox, since=0):
    """The IMEIs the store was asked, in the order it was, from request
    `since` on."""
    return [r["body"].decode("gb18030", "replace")[len("imei="):]
            for r in sandbox.requests()[since:]]


def unable():
    """Why the tests cannot run here, or None."""
    why = unless_root()
    if why:
        return why
    if webdriver is None:
        return "needs python3-selenium (run with Debian's /usr/bin/python3)"
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.path.exists(path):
            return "needs " + path + " (chromium, chromium-driver)"
    return None


class Browser:
    """Headless Chromium on a profile of its own, downloads to a folder; its
    languages (Accept-Language, navigator.languages) Simplified Chinese
    unless told."""

    def __init__(self, languages="zh-CN,zh"):
        self.languages = languages

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="orlecta-chromium-")
        self.downloads = tempfile.mkdtemp(prefix="orlecta-downloads-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--no-first-run", "--window-size=1280,800",
                         "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
            "intl.accept_languages": self.languages,
        })
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER),
                                       options=options)
        return self

    def __exit__(self, *exc):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)


class PageDriving:
    """What a test does with the page open in self.driver."""

    def open_page(self, server):
        """The address the program printed: the page keeps its token and
        takes it out of the address bar."""
        self.driver.get(server.url)
        self.assertEqual(self.driver.current_url, f"http://{server.host}/")
        self.wait_for(lambda: self.text("counts") != "")

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def text(self, id):
        return self.element(id).get_property("textContent")

    def wait_for(self, condition, limit=RUN_LIMIT):
        return WebDriverWait(self.driver, limit, poll_frequency=0.1).until(
            lambda _: condition())

    def type_list(self, lines):
        """The list put into its box as a paste puts it (a tab typed there
        would move the focus)."""
        box = self.element("imeis")
        self.driver.execute_script(
            """arguments[0].value = arguments[1];
            arguments[0].dispatchEvent(new Event('input'));""",
            box, "\n".join(lines))
        self.assertEqual(box.get_property("value"), "\n".join(lines))

    def rows(self, table="#answers"):
        return self.driver.execute_script(ROWS, table)

    def classes(self, table="#answers"):
        return self.driver.execute_script(CLASSES, table)

    def run_list(self, lines, limit=RUN_LIMIT):
        """Types `lines`, presses Start and waits for the run's end: the
        table's rows."""
        self.type_list(lines)
        self.start(limit)
        self.wait_for_end(limit)
        return self.rows()

    def wait_for_end(self, limit=RUN_LIMIT):
        """Until the page says the run is done or stopped, with a row for
        each of its lines."""
        self.wait_for(lambda: self.text("message") in (DONE, STOPPED) and
                      all(r[3] not in (ASKING, S["status.waiting"])
                          for r in self.rows()), limit)

    def start(self, limit=RUN_LIMIT):
        """Presses Start, and waits until the page says it looks up: the
        message of a run before, still there, is not taken for this one's.
        A run the test leaves going is stopped after it."""
        if hasattr(self, "server"):
            self.addCleanup(self.server.stop_run)
        self.driver.execute_script(WATCH_MESSAGE)
        self.element("start").click()
        self.wait_for(lambda: LOOKING_UP in self.driver.execute_script(
            "return window.orlectaTestMessages"), limit)

    def scan(self, line):
        """A barcode scanner's motion: the IMEI typed into the scanner field,
        then Enter."""
        self.element("scan").send_keys(line + Keys.ENTER)

    def focused(self):
        return self.driver.execute_script("return document.activeElement.id")

    def download(self, format, button="export", name="orlecta"):
        """Exports in `format` ("xlsx" or "csv") as a user would: the bytes
        the browser saved."""
        self.driver.execute_script(
            "document.getElementById('export-format').value = arguments[0]",
            format)
        if isinstance(button, str):
            button = self.element(button)
        button.click()
        path = os.path.join(self.browser.downloads, f"{name}.{format}")
        self.wait_for(lambda: os.path.exists(path) and not any(
            entry.endswith(".crdownload")
            for entry in os.listdir(self.browser.downloads)), limit=30)
        with open(path, "rb") as file:
            data = file.read()
        os.remove(path)
        return data

    def csp_reports(self):
        return [entry for entry in self.driver.get_log("browser")
                if "Content Security Policy" in entry["message"]]


class PageTestCase(PageDriving, unittest.TestCase):
    """A server (options: SERVER_OPTIONS) and a browser with the page open."""

    SERVER_OPTIONS = ["-j", str(JOBS)]

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.dir = tempfile.mkdtemp(prefix="orlecta-page-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), cls.options()))
        cls.browser = cls.enterClassContext(Browser())
        cls.driver = cls.browser.driver

    @classmethod
    def options(cls):
        return cls.SERVER_OPTIONS

    def setUp(self):
        self.open_page(self.server)


class PageTest(PageTestCase):

    def test_twenty_lines_answered_in_order_and_exported(self):
        lines = [line for line, _ in TWENTY]
        distinct = [line for line, shown in TWENTY if shown]
        asked = len(self.sandbox.requests())
        self.assertEqual(self.run_list(lines),
                         [shown for _, shown in TWENTY if shown])
        self.assertEqual(sorted(asked_imeis(self.sandbox, asked)),
                         sorted(distinct))
        self.assertEqual(self.text("counts"), words(
            "countsLine", done=17, total=17, parts=S["separator"].join([
                words("countAnswered", n=14), words("countNoRecord", n=1),
                words("countFailed", n=2)])))
        self.assertEqual(self.element("progress").get_property("value"), 17)
        self.assertTrue(self.element("history-section").get_property("hidden"))
        self.assertTrue(self.element("runs-section").get_property("hidden"))
        # The status in words with a colour; the Done line not in the
        # error colour.
        colours = self.driver.execute_script(
            """return Array.from(document.querySelectorAll('#answers tbody tr'))
                .map((row) => getComputedStyle(row.cells[3]).color);""")
        self.assertEqual(colours[0], "rgb(10, 107, 10)")    # answered, green
        self.assertEqual(colours[4], "rgb(102, 102, 102)")  # no record, grey
        self.assertEqual(colours[5], "rgb(176, 0, 32)")     # failed, red
        self.assertNotEqual(
            self.element("message").value_of_css_property("color"),
            self.element("outage").value_of_css_property("color"))
        # Export as CSV: what the command line prints for the lines asked
        # (none of whose texts begins as a formula), after a byte order
        # mark.
        exported = self.download("csv")
        code, printed = cli_csv(self.sandbox, program_argv(), distinct)
        self.assertEqual(code, 1)  # two lookups failed
        self.assertEqual(exported, BOM + printed)
        self.assertEqual(self.text("kept"), S["keptNothing"])
        self.assertEqual(self.csp_reports(), [])

    def test_the_list_is_checked_before_it_is_asked(self):
        first = with_check_digit("86000000000100")
        wrong = first[:14] + str((int(first[14]) + 1) % 10)
        typed = [first, "  " + first + " \t", "", wrong, "12345", " \t",
                 "chinese-model", first, wrong]
        asked = len(self.sandbox.requests())
        self.type_list(typed)
        self.start()
        self.assertEqual(self.text("checked"), S["separator"].join([
            words("checkedLines", n=7), words("checkedWrongDigit", n=1),
            words("checkedNot15", n=2), words("checkedDuplicates", n=3),
            words("checkedBlank", n=2)]))
        self.wait_for_end()
        model, date = page_fields("chinese-model")
        self.assertEqual(self.rows(), [
            answered(first), answered(wrong), answered("12345"),
            row("chinese-model", model, date)])
        # The wrong ones marked, the right one not; each asked once.
        self.assertEqual(["wrong" in names for names in self.classes()],
                         [False, True, True, True])
        self.assertEqual(sorted(asked_imeis(self.sandbox, asked)),
                         sorted([first, wrong, "12345", "chinese-model"]))
        if ARGS.screenshot:
            self.scan(with_check_digit("86000000000200"))
            self.scan("no-markers")
            self.scan("status-404")
            self.wait_for(lambda: len(self.rows()) == 7 and all(
                r[3] != ASKING for r in self.rows()), limit=60)
            self.screenshot(ARGS.screenshot)

    def screenshot(self, path):
        """The page at 1280x800, from its top."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1280, "height": 800, "deviceScaleFactor": 1,
            "mobile": False})
        try:
            self.driver.execute_script("window.scrollTo(0, 0)")
            time.sleep(2)  # the scans' flash over
            self.driver.save_screenshot(path)
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride",
                                        {})
        with open(path, "rb") as file:
            header = file.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(header[16:20], "big"),
                          int.from_bytes(header[20:24], "big")), (1280, 800))

    def test_the_scanner_field(self):
        """A scan and Enter: looked up at once, its row at the top, the field
        empty and still in focus, a flash of the answer's colour."""
        self.element("scan").click()
        # No run takes lines (the test before stopped its own): the first
        # scan begins a run, the others join it.
        cases = [("860000000000013", "answered", ANSWERED),
                 ("no-markers", "no-record", NO_RECORD),
                 ("status-404", "failed", failed("http 404"))]
        for number, (line, status, shown) in enumerate(cases):
            with self.subTest(line):
                asked = len(self.sandbox.requests())
                self.scan(line)
                self.assertEqual(self.rows()[0][0], line)
                self.assertEqual(self.element("scan").get_property("value"), "")
                self.assertEqual(self.focused(), "scan")
                self.wait_for(lambda: self.rows()[0][3] == shown, limit=60)
                self.assertEqual(len(self.rows()), number + 1)
                self.assertIn("flash-" + status, self.classes()[0])
                self.assertIn("flash-" + status,
                              self.element("scan").get_attribute("class"))
                self.assertEqual(self.focused(), "scan")
                self.assertEqual(asked_imeis(self.sandbox, asked), [line])

    def test_ten_scans_while_a_list_runs(self):
        lines = [f"slow-page-ten{n:04d}" for n in range(200)]
        scans = [with_check_digit(f"8600000000{n:04d}") for n in range(300, 310)]
        asked = len(self.sandbox.requests())
        self.type_list(lines)
        self.start()
        self.wait_for(lambda: sum(r[3] == ANSWERED for r in self.rows()) >= 4)
        self.element("scan").click()
        for line in scans:
            self.scan(line)
        # Each at the top at once, the newest first; the field empty and in
        # focus for the next.
        self.assertEqual([r[0] for r in self.rows()[:10]], scans[::-1])
        self.assertEqual(self.element("scan").get_property("value"), "")
        self.assertEqual(self.focused(), "scan")
        self.wait_for(lambda: all(r[3] == ANSWERED for r in self.rows()[:10]))
        # The list still runs; the scans were asked once each, before the
        # rest of the list.
        self.assertEqual(self.server.progress()["state"], "running")
        order = asked_imeis(self.sandbox, asked)
        for line in scans:
            self.assertEqual(order.count(line), 1, line)
        self.assertLess(max(order.index(line) for line in scans),
                        order.index(lines[-1]) if lines[-1] in order
                        else len(order))
        self.assertEqual([r[0] for r in self.rows()[10:]], lines)
        self.element("stop").click()
        self.wait_for(lambda: self.text("message") == STOPPED)

    def test_stop_marks_the_lines_not_asked_and_exports_them(self):
        lines = [f"slow-page-stop{n:04d}" for n in range(200)]
        asked_before = len(self.sandbox.requests())
        self.type_list(lines)
        self.start()
        self.wait_for(lambda: sum(r[3] == ANSWERED for r in self.rows()) >= 8)
        self.element("stop").click()
        self.wait_for(lambda: self.text("message") == STOPPED)
        rows = self.rows()
        self.assertEqual([r[0] for r in rows], lines)
        done = sum(1 for r in rows if r[3] != NOT_ASKED)
        self.assertGreaterEqual(done, 8)
        self.assertLess(done, len(lines))
        self.assertEqual(rows[:done], [answered(line) for line in lines[:done]])
        self.assertEqual(rows[done:], [not_asked(line) for line in lines[done:]])
        self.assertEqual(self.server.progress()["state"], "stopped")
        # The store was asked the lines shown, and no more than those in
        # flight as the run stopped, or started before it saw the stop: their
        # answers are not kept.
        asked = asked_imeis(self.sandbox, asked_before)
        self.assertLessEqual(set(lines[:done]), set(asked))
        self.assertLessEqual(len(asked), done + 2 * JOBS)
        self.assertTrue(self.element("stop").get_property("disabled"))
        self.assertFalse(self.element("start").get_property("disabled"))
        self.assertFalse(self.element("retry").get_property("disabled"))
        self.assertFalse(self.element("export-failed").get_property("disabled"))
        # Export after Stop: every line, those not asked with their status.
        records = csv_records(self.download("csv"))
        self.assertEqual([(r["imei"], r["status"]) for r in records],
                         [(line, "answered") for line in lines[:done]] +
                         [(line, "not-asked") for line in lines[done:]])
        if openpyxl is not None:
            sheet = openpyxl.load_workbook(
                io.BytesIO(self.download("xlsx"))).active
            self.assertEqual([(r[0], r[1]) for r in
                              sheet.iter_rows(min_row=2, values_only=True)],
                             [(r["imei"], r["status"]) for r in records])

    def test_a_reload_shows_the_run_again(self):
        lines = [f"slow-page-reload{n:04d}" for n in range(60)]
        scans = ["860000000000021", "860000000000039"]
        self.type_list(lines)
        self.start()
        self.element("scan").click()
        for line in scans:
            self.scan(line)
        self.wait_for(lambda: sum(r[3] == ANSWERED for r in self.rows()) >= 6)
        # Going: the scans at the top, the list's lines under them, those
        # not yet answered waiting.
        self.driver.refresh()
        self.wait_for(lambda: len(self.rows()) == len(lines) + len(scans),
                      limit=60)
        self.assertEqual([r[0] for r in self.rows()],
                         scans[::-1] + lines)
        # The list in its box again, as it was asked.
        self.wait_for(lambda: self.element("imeis").get_property("value") ==
                      "\n".join(lines), limit=30)
        self.wait_for_end()
        shown = self.rows()
        self.assertEqual(shown[2:], [answered(line) for line in lines])
        # Ended: the same again, and the list's lines counted as before.
        counts = self.text("counts")
        self.driver.refresh()
        self.wait_for(lambda: self.text("message") == DONE and
                      len(self.rows()) == len(shown), limit=60)
        self.assertEqual(self.rows(), shown)
        self.assertEqual(self.text("counts"), counts)

    def test_markup_and_script_from_the_store_stay_text(self):
        self.driver.get_log("browser")  # what came before
        model, date = page_fields("script-in-model")
        self.assertIn("<img src=x onerror=", model)
        self.assertIn("<script>", model)
        self.assertIn("<svg onload=", date)
        rows = self.run_list(["script-in-model", "markup-in-model"])
        self.assertEqual(rows, [answered("script-in-model", "script-in-model"),
                                answered("markup-in-model", "markup-in-model")])
        # Nothing of it became an element, and nothing ran.
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('#answers tbody *').length"),
            2 * 7)  # two rows of six cells
        self.assertEqual(self.driver.execute_script(
            "return typeof window.orlectaPwned"), "undefined")
        self.assertTrue(self.driver.title.startswith("Orlecta"))
        self.assertEqual(self.csp_reports(), [])

    def test_a_second_start_while_a_run_goes_is_refused(self):
        first = self.driver.current_window_handle
        # The second tab, opened at the printed address while nothing runs:
        # its Start is enabled.
        self.driver.switch_to.new_window("tab")
        self.open_page(self.server)
        second = self.driver.current_window_handle
        try:
            self.driver.switch_to.window(first)
            lines = [f"slow-page-busy{n:04d}" for n in range(200)]
            self.type_list(lines)
            self.start()
            self.wait_for(lambda: any(r[3] == ANSWERED for r in self.rows()))

            self.driver.switch_to.window(second)
            self.type_list(["860000000000001"])
            self.element("start").click()
            self.wait_for(lambda: self.text("message") == BUSY, limit=30)
            progress = self.server.progress()
            self.assertEqual((progress["state"], progress["total"]),
                             ("running", len(lines)))

            self.driver.switch_to.window(first)
            self.element("stop").click()
            self.wait_for(lambda: self.text("message") == STOPPED)
        finally:
            self.driver.switch_to.window(second)
            self.driver.close()
            self.driver.switch_to.window(first)


class RetryTest(PageTestCase):
    """An outage in the middle of a list: the run gives up at once
    (--wait-for-store 0), and once the store is back "Retry failed" asks it
    exactly the lines that failed or were not asked."""

    SERVER_OPTIONS = ["-j", "1", "--wait-for-store", "0"]

    def test_retry_failed_after_an_outage(self):
        before = [f"86000000001{n:04d}" for n in range(6)]
        after = [f"86000000002{n:04d}" for n in range(6)]
        lines = before + ["outage-refuse-20s"] + after
        self.type_list(lines)
        self.start()
        # The page says it gave up, and how many lines were not asked.
        progress = self.server.wait_until_ended(RUN_LIMIT)
        self.assertEqual(progress["state"], "gave-up")
        said = re.escape(S["gaveUp"]).replace(r"\{for\}", r"\d+:\d\d").replace(
            r"\{n\}", str(progress["notAsked"]))
        self.wait_for(lambda: re.fullmatch(said, self.text("message")),
                      limit=30)
        self.sandbox.set_mode("answer")
        rows = self.rows()
        self.assertEqual([r[0] for r in rows], lines)
        self.assertEqual(rows[:6], [answered(line) for line in before])
        failures = [r[0] for r in rows if r[3] != ANSWERED]
        self.assertEqual(failures, lines[6:])
        self.assertTrue(all(r[3].startswith(S["status.failed"])
                            for r in rows[6:]))
        self.assertIn(failed("unreachable"), [r[3] for r in rows[7:]])
        self.assertFalse(self.element("retry").get_property("disabled"))

        # Export failed: only those.
        records = csv_records(self.download("csv", "export-failed",
                                            "orlecta-failed"))
        self.assertEqual([r["imei"] for r in records], failures)
        self.assertEqual({r["status"] for r in records}, {"failed"})

        asked = len(self.sandbox.requests())
        self.driver.execute_script(WATCH_MESSAGE)
        self.element("retry").click()
        self.wait_for(lambda: LOOKING_UP in self.driver.execute_script(
            "return window.orlectaTestMessages"), limit=30)
        self.wait_for_end()
        self.assertEqual(self.rows(), [answered(line) for line in failures])
        self.assertEqual(asked_imeis(self.sandbox, asked), failures)


@unittest.skipIf(openpyxl is None, "needs openpyxl (python3-openpyxl)")
class ExportTest(WorkbookAssertions, PageTestCase):
    """Both exports of the page, as saved by the browser, read back by a
    spreadsheet's reader: what --format csv prints for the same lines, for
    people."""

    def test_both_exports_read_back(self):
        self.run_list(EXPORTED)
        code, printed = cli_csv(self.sandbox, program_argv(), EXPORTED)
        self.assertEqual(code, 1, printed)  # status-503 failed
        records = list(csv.DictReader(io.StringIO(printed.decode("utf-8"),
                                                  newline="")))
        self.assertEqual(len(records), len(EXPORTED))

        # The workbook: the records as cells of their kind.
        book = openpyxl.load_workbook(io.BytesIO(self.download("xlsx")))
        self.assertEqual(book.sheetnames, ["查询结果"])
        sheet = book.active
        self.assertSheetIsRecords(sheet, records, HEADERS)
        rows = {r[0].value: r for r in sheet.iter_rows(min_row=2)}
        self.assertEqual(rows["012345678901237"][0].data_type, "s")
        self.assertEqual(rows["chinese-model"][2].value,
                         "小米 13 Ultra 黑色 (國行)")
        self.assertEqual(rows["chinese-model"][3].value,
                         datetime.datetime(2023, 4, 18))
        self.assertEqual(rows["formula-model"][2].value,
                         '=HYPERLINK("http://x","y")')
        self.assertEqual(rows["formula-model"][3].value, "=DATE(2023,5,6)")

        # The CSV: a byte order mark, then the same records but that a text
        # from the store or the list that begins as a formula has an
        # apostrophe before it.
        exported = csv_records(self.download("csv"))
        expected = [{**record,
                     **{field: spreadsheet_safe(record[field])
                        for field in ("imei", "model", "activated")}}
                    for record in records]
        self.assertEqual(exported, expected)
        by_imei = {record["imei"]: record for record in exported}
        self.assertEqual(by_imei["012345678901237"]["status"], "answered")
        self.assertEqual(by_imei["chinese-model"]["model"],
                         "小米 13 Ultra 黑色 (國行)")
        self.assertEqual(by_imei["formula-model"]["model"],
                         "'=HYPERLINK(\"http://x\",\"y\")")
        self.assertEqual(by_imei["formula-model"]["activated"],
                         "'=DATE(2023,5,6)")
        self.assertIn("'=1+2", by_imei)
        self.assertIn("'-2+3", by_imei)
        self.assertIn("小米", by_imei)
        self.assertEqual(self.csp_reports(), [])


class StaleAddressTest(PageDriving, unittest.TestCase):
    """A page opened at an address whose token is not the server's (a
    bookmark from before the token changed), or without one: the page says
    that its address is out of date and how to open the right one, and
    nothing of the API's JSON."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", str(JOBS)]))
        cls.browser = cls.enterClassContext(Browser())
        cls.driver = cls.browser.driver

    def test_a_stale_or_missing_token(self):
        stale = "0" * 32 if self.server.token != "0" * 32 else "1" * 32
        for name, address in (
                ("another token", f"http://{self.server.host}/?token={stale}"),
                ("no token", f"http://{self.server.host}/")):
            with self.subTest(name):
                # A tab of its own: the token kept for a tab is its own.
                self.driver.switch_to.new_window("tab")
                try:
                    self.driver.get(address)
                    self.wait_for(lambda: self.element("stale").is_displayed(),
                                  limit=30)
                    shown = self.element("stale").text
                    self.assertTrue(shown.startswith(STALE), shown)
                    self.assertIn("此网页地址已过期", shown)
                    self.assertIn("This page's address is out of date", shown)
                    self.assertIn("Orlecta 网页", shown)
                    self.assertFalse(self.driver.find_element(
                        By.TAG_NAME, "main").is_displayed())
                    body = self.driver.find_element(By.TAG_NAME, "body").text
                    self.assertNotIn("{", body)
                    self.assertNotIn("403", body)
                finally:
                    self.driver.close()
                    self.driver.switch_to.window(
                        self.driver.window_handles[0])


class LanguageTest(PageDriving, unittest.TestCase):
    """The page's language is the browser's: Simplified Chinese, Traditional
    Chinese (Hong Kong, Taiwan) or English (and English for another); the
    switch changes every text at once, and is kept for the next visit."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", str(JOBS)]))

    def shown_in(self, language):
        """The page shows `language`'s texts: its title, a heading, a
        button, the status and the reason of a failed scan, the check."""
        table = STRINGS[language]
        self.assertEqual(self.driver.title, table["title"])
        self.assertEqual(self.text("list-title"), table["listTitle"])
        self.assertEqual(self.text("retry"), table["retryFailed"])
        self.assertEqual(self.element("language").get_property("value"),
                         language)
        self.assertEqual(self.rows()[0][3], failed("http 404", language))
        self.assertEqual(self.rows()[0][4], table["check.not15"])

    def test_the_browsers_language_and_the_switch(self):
        for languages, language, title, html in (
                ("zh-CN,zh", "zh-Hans", "Orlecta 手机激活查询", "zh-CN"),
                ("zh-TW,zh", "zh-Hant", "Orlecta 手機啟用查詢", "zh-HK"),
                ("zh-HK,en", "zh-Hant", "Orlecta 手機啟用查詢", "zh-HK"),
                ("en-US,en", "en", "Orlecta activation lookup", "en"),
                ("fr-FR,fr", "en", "Orlecta activation lookup", "en")):
            with self.subTest(languages), Browser(languages) as browser:
                self.browser, self.driver = browser, browser.driver
                self.open_page(self.server)
                self.assertEqual(self.driver.title, title)
                self.assertEqual(self.driver.find_element(
                    By.TAG_NAME, "html").get_attribute("lang"), html)
                self.scan("status-404")
                self.wait_for(lambda: self.rows()[0][3] ==
                              failed("http 404", language), limit=60)
                self.shown_in(language)
                if languages != "zh-CN,zh":
                    continue
                # The switch: every text at once, kept over a reload.
                for other in ("en", "zh-Hant"):
                    self.driver.execute_script(
                        """const select = document.getElementById('language');
                        select.value = arguments[0];
                        select.dispatchEvent(new Event('change'));""", other)
                    self.wait_for(lambda: self.driver.title ==
                                  STRINGS[other]["title"], limit=10)
                    self.shown_in(other)
                self.driver.refresh()
                self.wait_for(lambda: self.driver.title ==
                              STRINGS["zh-Hant"]["title"] and
                              len(self.rows()) > 0 and
                              self.rows()[0][3] == failed("http 404", "zh-Hant"),
                              limit=30)
                self.shown_in("zh-Hant")


class LedgerPageTest(PageTestCase):

    @classmethod
    def options(cls):
        cls.ledger = os.path.join(cls.dir, "ledger.db")
        return cls.SERVER_OPTIONS + ["--ledger", cls.ledger]

    def search(self, part):
        box = self.element("history-imei")
        box.clear()
        box.send_keys(part)
        self.element("history-search").click()

    def test_history_and_answers_from_the_ledger(self):
        self.assertFalse(self.element("history-section").get_property("hidden"))
        self.assertEqual(self.text("kept"),
                         words("keptIn", path=self.ledger))
        lines = ["chinese-model", "860000000000047"]
        self.assertEqual([r[5] for r in self.run_list(lines)], [STORE, STORE])
        model, date = page_fields("chinese-model")
        # The time shown is the computer's (the browser's zone), the ledger
        # keeping UTC.
        self.driver.execute_cdp_cmd("Emulation.setTimezoneOverride",
                                    {"timezoneId": "Asia/Shanghai"})
        self.search("chinese-model")
        self.wait_for(lambda: len(self.rows("#history")) == 1, limit=30)
        asked_at, imei, *rest = self.rows("#history")[0]
        utc = datetime.datetime.strptime(
            json_history(self.server, "chinese-model")[0]["asked_at"],
            "%Y-%m-%dT%H:%M:%SZ")
        self.assertEqual(asked_at, (utc + datetime.timedelta(hours=8))
                         .strftime("%Y-%m-%d %H:%M:%S"))
        self.assertEqual([imei, *rest],
                         ["chinese-model", model, date, ANSWERED, ""])
        # The same list again: answered from the ledger, the store not asked.
        asked = len(self.sandbox.requests())
        rows = self.run_list(lines)
        self.assertEqual([r[5] for r in rows], [LEDGER, LEDGER])
        self.assertEqual(rows[0][1:3], [model, date])
        self.assertEqual(len(self.sandbox.requests()), asked)
        self.assertIn(words("countLedger", n=2), self.text("counts"))
        # A part of an IMEI: four of its digits, anywhere in it.
        self.search("0047")
        self.wait_for(lambda: [r[1] for r in self.rows("#history")] ==
                      ["860000000000047"], limit=30)
        # Fewer than four: said so, nothing asked.
        self.search("004")
        self.wait_for(lambda: self.text("message") == S["historyShort"],
                      limit=30)
        self.assertEqual(self.rows("#history"), [])
        # An IMEI the ledger has never seen.
        self.search("860000000000099")
        self.wait_for(lambda: self.text("message") == S["historyNone"],
                      limit=30)
        self.assertEqual(self.rows("#history"), [])


class PastRunsTest(PageDriving, unittest.TestCase):
    """With a ledger, the runs of a server that has ended are listed by the
    next one: when, how many lines, answered / no record / failed; each
    opened and exported again."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.dir = tempfile.mkdtemp(prefix="orlecta-page-runs-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        cls.browser = cls.enterClassContext(Browser())
        cls.driver = cls.browser.driver

    def test_the_runs_after_a_restart(self):
        ledger = os.path.join(self.dir, "ledger.db")
        options = ["-j", str(JOBS), "--ledger", ledger]
        runs = [["chinese-model", "no-markers", "status-404", "860000000000054"],
                ["two-h4", "status-500"]]
        with PageServer(self.sandbox, program_argv(), options) as first:
            self.open_page(first)
            for lines in runs:
                self.run_list(lines)
            self.assertEqual(first.interrupt()[0], 0)
        with PageServer(self.sandbox, program_argv(), options) as second:
            self.driver.execute_cdp_cmd("Emulation.setTimezoneOverride",
                                        {"timezoneId": "Asia/Hong_Kong"})
            self.open_page(second)
            self.wait_for(lambda: len(self.rows("#runs")) == 2, limit=30)
            shown = self.rows("#runs")
            # Newest first: when (the computer's time), lines, answered, no
            # record, failed.
            self.assertEqual([r[1:5] for r in shown],
                             [["2", "1", "0", "1"], ["4", "2", "1", "1"]])
            for when in (r[0] for r in shown):
                self.assertRegex(when, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
            # The first run opened: its records, in the order they were
            # recorded (as their answers came).
            buttons = self.driver.find_elements(By.CSS_SELECTOR,
                                                "#runs .open-run")
            buttons[1].click()
            self.wait_for(lambda: len(self.rows("#run-records")) == 4, limit=30)
            model = page_fields("chinese-model")[0]
            self.assertEqual(sorted((r[1], r[2], r[4], r[5])
                                    for r in self.rows("#run-records")),
                             [("860000000000054", page_fields("default")[0],
                               ANSWERED, ""),
                              ("chinese-model", model, ANSWERED, ""),
                              ("no-markers", "", NO_RECORD, ""),
                              ("status-404", "", S["status.failed"],
                               words("error.http", status="404"))])
            # ... and exported again.
            run = self.driver.find_elements(By.CSS_SELECTOR,
                                            "#runs tbody tr")[1]
            records = csv_records(self.download(
                "csv", run.find_element(By.CSS_SELECTOR, ".export-run"),
                "orlecta-run-" + run.get_attribute("data-run")))
            self.assertEqual(sorted((r["imei"], r["status"], r["model"],
                                     r["error"], r["source"])
                                    for r in records),
                             [("860000000000054", "answered",
                               page_fields("default")[0], "", "store"),
                              ("chinese-model", "answered", model, "", "store"),
                              ("no-markers", "no-record", "", "", "store"),
                              ("status-404", "failed", "", "http 404", "store")])


def json_history(server, imei):
    """The ledger's records of `imei`, as the API gives them."""
    status, _, body = server.request("GET", f"/api/history?imei={imei}")
    if status != 200:
        raise RuntimeError(f"history: {status} {body!r}")
    return json.loads(body)


class _Recorder(http.server.BaseHTTPRequestHandler):
    """Answers every GET with a small page and keeps its path and headers."""

    def do_GET(self):
        self.server.seen.append((self.path, dict(self.headers.items())))
        body = b"<!DOCTYPE html><title>another server</title><p>hello"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class PlainServer:
    """Another local web server, on a port of its own: every request's path
    and headers, in `seen`."""

    def __enter__(self):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()),
                                                     _Recorder)
        self.httpd.seen = []
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    @property
    def seen(self):
        return list(self.httpd.seen)


class TwoServersTest(PageDriving, unittest.TestCase):
    """Two servers on two ports in one browser, and a third web server."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.first = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", str(JOBS)]))
        cls.second = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", str(JOBS)]))
        cls.plain = cls.enterClassContext(PlainServer())
        cls.browser = cls.enterClassContext(Browser())
        cls.driver = cls.browser.driver

    def test_two_servers_side_by_side(self):
        driver = self.driver
        first_lines = ["860000000000001", "chinese-model"]
        second_lines = ["two-h4", "490154203237518", "percent"]
        self.open_page(self.first)
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        self.open_page(self.second)
        second = driver.current_window_handle
        # The first page, opened before the second, still works; then the
        # second; then the first again, reloaded.
        driver.switch_to.window(first)
        self.assertEqual(self.run_list(first_lines, limit=60),
                         [answered(first_lines[0]),
                          answered(first_lines[1], "chinese-model")])
        driver.switch_to.window(second)
        self.assertEqual(self.run_list(second_lines, limit=60),
                         [answered(second_lines[0], "two-h4"),
                          answered(second_lines[1]),
                          answered(second_lines[2], "percent")])
        driver.switch_to.window(first)
        driver.refresh()
        self.wait_for(lambda: len(self.rows()) == len(first_lines), limit=30)
        self.assertEqual(self.server_totals(), (2, 3))
        # Each page's token is its own server's, kept for its tab.
        self.assertEqual(driver.execute_script(
            "return sessionStorage.getItem('orlecta-token')"), self.first.token)
        self.assertEqual(self.csp_reports(), [])
        driver.switch_to.window(second)
        driver.close()
        driver.switch_to.window(first)

    def test_another_server_is_sent_no_token(self):
        driver = self.driver
        self.open_page(self.first)
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        self.open_page(self.second)
        # A third server on 127.0.0.1, visited in a tab of its own and from
        # the first page's.
        driver.switch_to.new_window("tab")
        driver.get(self.plain.url)
        driver.close()
        driver.switch_to.window(first)
        driver.get(self.plain.url + "from-the-page")
        # (The browser asks for a favicon.ico too.)
        self.assertLessEqual({"/", "/from-the-page"},
                             {path for path, _ in self.plain.seen})
        tokens = (self.first.token, self.second.token)
        for _, headers in self.plain.seen:
            names = {name.lower() for name in headers}
            self.assertNotIn("x-orlecta-token", names, headers)
            self.assertFalse(any(token in value for token in tokens
                                 for value in headers.values()), headers)
            self.assertNotIn("orlecta_token", headers.get("Cookie", ""))
        self.assertEqual(driver.get_cookies(), [])

    def server_totals(self):
        return (self.first.progress()["total"], self.second.progress()["total"])


def main():
    global ARGS
    parser = program_options()
    parser.add_argument("--screenshot", type=os.path.abspath,
                        help="save the page with a finished run here (PNG)")
    ARGS, rest = parser.parse_known_args()
    return run_tests(rest, skip=unable())


if __name__ == "__main__":
    sys.exit(main())
