#!/usr/bin/env python3
"""The page of `orlecta serve` in a real browser: headless Chromium driven
by Selenium, against the fake store (the Windows exe under Wine).

- 20 IMEIs typed into the list: the table shows every answer in input
  order, Chinese models and dates as the store's pages write them, and
  Export downloads exactly the bytes `--format csv` prints for the lines.
- A store page whose model and date hold markup and script: shown as text,
  and nothing of it runs or becomes an element.
- Stop in the middle of a run: the lines not asked are marked so, and the
  store was not asked them.
- Start on a second tab while a run is going: refused with a message that
  says so; the run goes on.
- With --ledger: the history search finds an IMEI, and a list run again is
  answered from the ledger.
- Two servers on two ports, each page open in a tab of one browser: both
  work side by side, a page reloaded keeps working, and a plain HTTP server
  on a third port that the browser visits is sent no token, in a cookie or
  a header.

  serve_browser_test.py --program build/linux/app/orlecta
  serve_browser_test.py --program build/windows/app/orlecta.exe --wine
      [--screenshot doc/serve-page.png]

--screenshot saves the page at 1280x800 with the finished run of 20.
Needs root (unshare, bind mounts, port 443) and Debian's chromium,
chromium-driver and python3-selenium (for /usr/bin/python3); exits with 77
(skipped) otherwise.
"""

import csv
import datetime
import http.server
import io
import json
import os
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
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ARGS = None
# How long a run of the page may take (Wine and ThreadSanitizer are slow).
RUN_LIMIT = 180
JOBS = 4

# The page's words for a status, a check digit and a source.
ANSWERED, NO_RECORD, FAILED = "有记录 answered", "无记录 no record", "失败 failed"
VALID, INVALID = "正确 valid", "错误 invalid"
STORE, LEDGER = "商店 store", "账本 ledger"
NOT_ASKED = "未查询 not asked"
DONE, STOPPED = "完成 Done", "已停止 Stopped"
BUSY = "已有查询在进行，请等它结束或停止 A run is in progress: wait for it, or stop it"


def answered(line, page="default", valid=False):
    model, date = page_fields(page)
    return [line, model, date, ANSWERED, VALID if valid else INVALID, STORE]


# 20 lines as typed, and the row the table must show for each.
TWENTY = [
    answered("860000000000001"),
    answered("chinese-model", "chinese-model"),
    answered("lacking-characters", "lacking-characters"),
    answered("two-h4", "two-h4"),
    ["no-markers", "", "", NO_RECORD, INVALID, STORE],
    ["status-404", "", "", FAILED + " (http 404)", INVALID, STORE],
    answered("490154203237518", valid=True),
    answered("小米 490154203237518"),
    answered("markup-in-model", "markup-in-model"),
    answered("percent", "percent"),
    answered("860000000000002"),
    answered("chinese-model", "chinese-model"),
    answered("invalid-utf8", "invalid-utf8"),
    answered("860000000000006"),
    ["status-500", "", "", FAILED + " (http 500)", INVALID, STORE],
    answered("860000000000003"),
    answered("手机 860000000000004"),
    answered("two-h4", "two-h4"),
    answered("chinese-model", "chinese-model"),
    answered("860000000000005"),
]

LOOKING_UP = "查询中… Looking up…"
BOM = b"\xef\xbb\xbf"
STALE = "此网页地址已过期 This page's address is out of date"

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
# Keeps every text the message line shows, from now on.
WATCH_MESSAGE = """const message = document.getElementById('message');
window.orlectaTestMessages = [];
new MutationObserver(() => window.orlectaTestMessages.push(message.textContent))
    .observe(message, {childList: true, characterData: true, subtree: true});"""
ROWS = """return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))
    .map((row) => Array.from(row.cells).map((cell) => cell.textContent));"""


def program_argv():
    return ["wine", ARGS.program] if ARGS.wine else [ARGS.program]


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
    """Headless Chromium on a profile of its own, downloads to a folder."""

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
        box = self.element("imeis")
        box.clear()
        box.send_keys("\n".join(lines))
        self.assertEqual(box.get_property("value"), "\n".join(lines))

    def rows(self, table="#answers"):
        return self.driver.execute_script(ROWS, table)

    def run_list(self, lines, limit=RUN_LIMIT):
        """Types `lines`, presses Start and waits for the run's end: the
        table's rows."""
        self.type_list(lines)
        self.start(limit)
        self.wait_for(lambda: self.text("message") in (DONE, STOPPED) and
                      len(self.rows()) == len(lines), limit)
        return self.rows()

    def start(self, limit=RUN_LIMIT):
        """Presses Start, and waits until the page says it looks up: the
        message of a run before, still there, is not taken for this one's."""
        self.driver.execute_script(WATCH_MESSAGE)
        self.element("start").click()
        self.wait_for(lambda: LOOKING_UP in self.driver.execute_script(
            "return window.orlectaTestMessages"), limit)

    def download(self, format):
        """Exports in `format` ("xlsx" or "csv") as a user would: the bytes
        the browser saved."""
        self.driver.execute_script(
            "document.getElementById('export-format').value = arguments[0]",
            format)
        self.element("export").click()
        name = os.path.join(self.browser.downloads, "orlecta." + format)
        self.wait_for(lambda: os.path.exists(name) and not any(
            entry.endswith(".crdownload")
            for entry in os.listdir(self.browser.downloads)), limit=30)
        with open(name, "rb") as file:
            data = file.read()
        os.remove(name)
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
        lines = [row[0] for row in TWENTY]
        self.assertEqual(self.run_list(lines), TWENTY)
        self.assertEqual(self.text("counts"),
                         "20 / 20 — 有记录 answered 17, 无记录 no record 1, "
                         "失败 failed 2")
        self.assertEqual(self.element("progress").get_property("value"), 20)
        self.assertTrue(self.element("history-section").get_property("hidden"))
        if ARGS.screenshot:
            self.screenshot(ARGS.screenshot)
        # Export as CSV: what the command line prints for the same lines
        # (none of whose texts begins as a formula), after a byte order
        # mark.
        exported = self.download("csv")
        code, printed = cli_csv(self.sandbox, program_argv(), lines)
        self.assertEqual(code, 1)  # two lookups failed
        self.assertEqual(exported, BOM + printed)
        self.assertEqual(self.text("kept"),
                         "不保存答案 Nothing is kept (--no-ledger)")
        self.assertEqual(self.csp_reports(), [])

    def screenshot(self, path):
        """The page at 1280x800, from its top."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1280, "height": 800, "deviceScaleFactor": 1,
            "mobile": False})
        try:
            self.driver.execute_script("window.scrollTo(0, 0)")
            self.driver.save_screenshot(path)
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride",
                                        {})
        with open(path, "rb") as file:
            header = file.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(header[16:20], "big"),
                          int.from_bytes(header[20:24], "big")), (1280, 800))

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

    def test_stop_marks_the_lines_not_asked(self):
        lines = [f"slow-page-stop{n:04d}" for n in range(200)]
        asked_before = len(self.sandbox.requests())
        self.type_list(lines)
        self.start()
        self.wait_for(lambda: len(self.rows()) >= 8)
        self.element("stop").click()
        self.wait_for(lambda: self.text("message") == STOPPED)
        rows = self.rows()
        self.assertEqual([row[0] for row in rows], lines)
        done = sum(1 for row in rows if row[3] != NOT_ASKED)
        self.assertGreaterEqual(done, 8)
        self.assertLess(done, len(lines))
        self.assertEqual(rows[:done], [answered(line) for line in lines[:done]])
        self.assertEqual(rows[done:], [[line, "", "", NOT_ASKED, "", ""]
                                       for line in lines[done:]])
        self.assertEqual(self.server.progress()["state"], "stopped")
        # The store was asked the lines shown, and no more than those in
        # flight as the run stopped, or started before it saw the stop: their
        # answers are not kept.
        asked = [r["body"].decode() for r in
                 self.sandbox.requests()[asked_before:]]
        self.assertLessEqual({f"imei={line}" for line in lines[:done]},
                             set(asked))
        self.assertLessEqual(len(asked), done + 2 * JOBS)
        self.assertTrue(self.element("stop").get_property("disabled"))
        self.assertFalse(self.element("start").get_property("disabled"))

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
            self.wait_for(lambda: len(self.rows()) >= 1)

            self.driver.switch_to.window(second)
            self.type_list(["860000000000001"])
            self.element("start").click()
            self.wait_for(lambda: self.text("message") == BUSY, limit=30)
            self.assertEqual(self.rows(), [])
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
        rows = {row[0].value: row for row in sheet.iter_rows(min_row=2)}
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
        data = self.download("csv")
        self.assertTrue(data.startswith(BOM))
        exported = list(csv.DictReader(io.StringIO(data.decode("utf-8-sig"),
                                                   newline="")))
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


class LedgerPageTest(PageTestCase):

    @classmethod
    def options(cls):
        cls.ledger = os.path.join(cls.dir, "ledger.db")
        return cls.SERVER_OPTIONS + ["--ledger", cls.ledger]

    def search(self, imei):
        box = self.element("history-imei")
        box.clear()
        box.send_keys(imei)
        self.element("history-search").click()

    def test_history_and_answers_from_the_ledger(self):
        self.assertFalse(self.element("history-section").get_property("hidden"))
        self.assertEqual(self.text("kept"),
                         "答案保存在 Answers are kept in: " + self.ledger)
        lines = ["chinese-model", "860000000000001"]
        self.assertEqual([row[5] for row in self.run_list(lines)],
                         [STORE, STORE])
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
        self.assertEqual([row[5] for row in rows], [LEDGER, LEDGER])
        self.assertEqual(rows[0][1:3], [model, date])
        self.assertEqual(len(self.sandbox.requests()), asked)
        self.assertIn("来自账本 from the ledger 2", self.text("counts"))
        # An IMEI the ledger has never seen.
        self.search("860000000000099")
        self.wait_for(lambda: self.text("message") ==
                      "账本中没有这个 IMEI No record of this IMEI in the ledger",
                      limit=30)
        self.assertEqual(self.rows("#history"), [])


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
                          answered(second_lines[1], valid=True),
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
