#!/usr/bin/env python3
"""End-to-end tests of `orlecta serve` without a browser, against the fake
store (the Windows exe under Wine):

- Requests the page server must refuse, as a table: another Host (421), no
  token or another one, or the token in a cookie or the query (403, and no
  data; the page's own files, which hold none, are served without it), a
  POST to start or stop from another Origin or without one (403, nothing
  started or stopped); a list above 16 MiB or 100,000 lines (413, nothing
  asked), and the limits themselves taken; clients that never finish a
  request (nothing sent, half a request, a body cut short, a byte now and
  then), dropped within seconds. After each, the next good request is
  answered. What follows a refused request on its connection (its body,
  made to look like a request) is never answered as a request.
- Requests beyond the server's bounds (a line of many MiB without a line
  end, more than 100 header lines, a head past 64 KiB, a chunked body past
  16 MiB, a POST without a length), each refused with its status while the
  server's peak resident memory stays within a bound.
- 100 idle connections, 100 that send a byte now and then and one that
  sends refused requests slowly, held open while the page's own requests
  are answered within a second each.
- The process: a port in use (by another program, or by another `orlecta
  serve`) is one line and exit 2; Ctrl-C during a run ends the server with
  exit 0 within a couple of seconds and the store is asked nothing more;
  the server listens on 127.0.0.1 and nowhere else.

  serve_test.py --program build/linux/app/orlecta [--instrumented]
  serve_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

from crowd import Crowd  # noqa: E402
from page_server import (ENDED, PageServer, exchange, list_body,  # noqa: E402
                         replies_in, resident_kib)
from sandbox import Sandbox  # noqa: E402
from test_main import program_options, run_tests, unless_root  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None

MIB = 1024 * 1024
MAX_BYTES = 16 * MIB
MAX_LINES = 100000
# The server's read timeout; a client that has not finished its request
# must be gone well within twice that.
READ_TIMEOUT = 5
DROPPED_WITHIN = 3 * READ_TIMEOUT
# The page's own requests must be answered within this while other
# clients hold connections.
PAGE_ANSWER_LIMIT = 1.0
# How far the server's peak resident memory may grow under requests beyond
# its bounds: the one body it may take (16 MiB) and room besides; three
# times that for a build with a sanitizer's shadow memory (--instrumented).
MEMORY_GROWTH_LIMIT_MIB = 32
INSTRUMENTED_FACTOR = 3
# What a small run answers, and what no refused request may show.
KNOWN = ["chinese-model", "860000000000001"]
SECRET = "小米 13 Ultra".encode("utf-8")


def program_argv():
    return ["wine", ARGS.program] if ARGS.wine else [ARGS.program]


def platform():
    return "windows" if ARGS.wine else "linux"


def slow_lines(count, tag=""):
    """Lines the store answers after 150 ms each."""
    return [f"slow-page-{tag}{n:05d}" for n in range(count)]


class RefusalTest(unittest.TestCase):
    """One server for all the cases; every test leaves no run going."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", "4"]))

    def setUp(self):
        # The run whose answers no refused request may show.
        if SECRET not in self.server.export():
            self.server.start_run(KNOWN)
            self.server.wait_until_ended()

    def assertServes(self):
        """The next good request is answered."""
        status, _, body = self.server.request("GET", "/api/progress")
        self.assertEqual(status, 200, body)
        self.assertIn(json.loads(body)["state"], ("running",) + ENDED)

    def assertRefused(self, reply, status):
        got, headers, body = reply
        self.assertEqual(got, status, body)
        # At most why; no data of the runs.
        if body:
            self.assertEqual(list(json.loads(body)), ["error"], body)
        self.assertNotIn(SECRET, body)
        self.assertEqual(headers.get("x-frame-options"), "DENY")

    def store_requests(self):
        return len(self.sandbox.requests())

    def test_requests_from_elsewhere_are_refused(self):
        server = self.server
        port = server.port
        other = server.token[::-1]
        cookie = {"Cookie": f"orlecta_token={server.token}"}
        # (what, method, path, options of request(), status)
        cases = [
            ("a name that is not loopback's", "GET", "/api/progress",
             {"host": f"attacker.example:{port}"}, 421),
            ("loopback without the port", "GET", "/api/progress",
             {"host": "127.0.0.1"}, 421),
            ("another port", "GET", "/api/progress",
             {"host": f"127.0.0.1:{port + 1}"}, 421),
            ("the machine's name", "GET", "/",
             {"host": f"{socket.gethostname()}:{port}"}, 421),
            ("a rebound name with the token in the cookie", "GET",
             "/api/export.csv",
             {"host": f"attacker.example:{port}", "token": False,
              "headers": cookie}, 421),
            ("no token", "GET", "/api/progress", {"token": False}, 403),
            ("no token, the export", "GET", "/api/export.csv",
             {"token": False}, 403),
            ("no token, a page that is not there", "GET", "/index.html",
             {"token": False}, 403),
            ("another token", "GET", "/api/progress", {"token": other}, 403),
            ("a token one digit short", "GET", "/api/progress",
             {"token": server.token[:-1]}, 403),
            ("the token in a cookie", "GET", "/api/export.csv",
             {"token": False, "headers": cookie}, 403),
            ("the token in the address of the data", "GET",
             f"/api/progress?token={server.token}", {"token": False}, 403),
            ("no token, the history", "GET", "/api/history?imei=1",
             {"token": False}, 403),
        ]
        for what, method, path, options, status in cases:
            with self.subTest(what):
                self.assertRefused(server.request(method, path, **options),
                                   status)
                self.assertServes()
        # The same requests as the page makes them are answered, by name too.
        status, _, _ = server.request("GET", "/api/progress",
                                      host=f"localhost:{port}")
        self.assertEqual(status, 200)
        # The page's own files hold no secret: served without the token, and
        # with no cookie, whatever token the address has.
        for path in ("/", f"/?token={server.token}", f"/?token={other}",
                     "/page.js", "/page.css"):
            with self.subTest("the page's files", path=path):
                status, headers, body = server.request("GET", path,
                                                       token=False)
                self.assertEqual(status, 200)
                self.assertNotIn("set-cookie", headers)
                self.assertNotIn(SECRET, body)
                self.assertNotIn(server.token.encode(), body)
                self.assertEqual(headers.get("x-frame-options"), "DENY")
        status, _, _ = server.request(
            "GET", "/", token=False, host=f"attacker.example:{port}")
        self.assertEqual(status, 421)

    def test_posts_from_another_origin_are_refused(self):
        server = self.server
        port = server.port
        # (what, Origin: False for none)
        origins = [
            ("no Origin", False),
            ("another site", "http://attacker.example"),
            ("another site on the port", f"http://attacker.example:{port}"),
            ("a sandboxed frame", "null"),
            ("https", f"https://127.0.0.1:{port}"),
            ("another port", f"http://127.0.0.1:{port + 1}"),
            ("the other loopback name", f"http://localhost:{port}"),
            ("a trailing slash", f"http://127.0.0.1:{port}/"),
        ]
        for what, origin in origins:
            with self.subTest(what, route="start"):
                before = self.store_requests()
                self.assertRefused(server.request(
                    "POST", "/api/start", list_body(["860000000000001"]),
                    origin=origin), 403)
                self.assertEqual(server.progress()["state"], "done")
                self.assertEqual(self.store_requests(), before)
                self.assertServes()
        # A run that is slow to end: every stop from elsewhere leaves it
        # going.
        server.start_run(slow_lines(400))
        try:
            for what, origin in origins:
                with self.subTest(what, route="stop"):
                    self.assertRefused(server.request(
                        "POST", "/api/stop", b"", origin=origin), 403)
                    answered = server.progress()["answered"]
                    progress = server.wait_until(
                        lambda p: p["answered"] > answered or
                        p["state"] != "running", limit=30)
                    self.assertEqual(progress["state"], "running")
        finally:
            server.stop_run()
        self.assertEqual(server.wait_until_ended()["state"], "stopped")
        # The page opened by its other name stops it.
        status, _, body = server.request(
            "POST", "/api/stop", b"", host=f"localhost:{port}",
            origin=f"http://localhost:{port}")
        self.assertEqual(status, 200, body)

    def test_lists_too_large_are_refused(self):
        server = self.server
        imei = b"860000000000001\n"
        # (what, body, status, lines counted when taken)
        cases = [
            ("17 MiB", imei * (17 * MIB // len(imei)), 413, None),
            ("one byte above 16 MiB",
             imei + b" " * (MAX_BYTES - len(imei)) + b"\n", 413, None),
            ("100,001 lines", list_body(f"86{n:013d}" for n in
                                        range(MAX_LINES + 1)), 413, None),
            ("100,001 lines behind blank ones",
             b"\n \r\n" * 1000 + list_body(f"86{n:013d}" for n in
                                           range(MAX_LINES + 1)), 413, None),
            # A blank line is a line: it is answered, as blank.
            ("16 MiB, one line and a blank one",
             imei + b" " * (MAX_BYTES - len(imei) - 1) + b"\n", 200, 2),
            ("100,000 lines, blank ones among them",
             b"\n".join(f"86{n:013d}\n".encode()
                        for n in range(MAX_LINES // 2)), 200, MAX_LINES - 1),
            ("100,000 lines and a blank one",
             list_body(f"86{n:013d}" for n in range(MAX_LINES)) + b" \n",
             413, None),
        ]
        for what, body, status, lines in cases:
            with self.subTest(what):
                before = self.store_requests()
                reply = server.request("POST", "/api/start", body, timeout=60)
                if status != 200:
                    self.assertRefused(reply, status)
                    self.assertIn(server.progress()["state"], ENDED)
                    self.assertEqual(self.store_requests(), before)
                else:
                    self.assertEqual(reply[0], 200, reply[2])
                    self.assertEqual(json.loads(reply[2])["total"], lines)
                    server.stop_run()
                    progress = server.wait_until_ended()
                    self.assertEqual(progress["total"], lines)
                self.assertServes()

    def test_clients_that_never_finish_are_dropped(self):
        host = self.server.host.encode()
        start = (b"POST /api/start HTTP/1.1\r\nHost: " + host + b"\r\n"
                 b"X-Orlecta-Token: " + self.server.token.encode() + b"\r\n"
                 b"Origin: http://" + host + b"\r\n")
        # (what, the bytes sent at once, a byte to send every second)
        cases = [
            ("nothing", b"", None),
            ("half a request line", b"GET /api/pro", None),
            ("a request without its blank line", start, None),
            ("a body cut short",
             start + b"Content-Length: 1000\r\n\r\n860000000000001\n", None),
            ("a header a byte a second", start + b"X-Slow: ", b"x"),
            ("a body a byte a second",
             start + b"Content-Length: 100000\r\n\r\n", b"8"),
        ]
        for what, sent, trickle in cases:
            with self.subTest(what):
                took = self.dropped_after(sent, trickle)
                print(f"\n  [{platform()}] {what}: dropped after {took:.1f} s",
                      file=sys.stderr)
                self.assertLess(took, DROPPED_WITHIN)
                self.assertServes()
        self.assertEqual(self.server.progress()["state"], "done")

    def dropped_after(self, sent, trickle):
        """Seconds until the server closed a connection that sent `sent`
        and then, with `trickle`, that byte every second; meanwhile another
        client is answered."""
        client = socket.create_connection(("127.0.0.1", self.server.port))
        try:
            began = time.monotonic()
            client.sendall(sent)
            self.assertServes()
            client.settimeout(1)
            while time.monotonic() - began < 4 * DROPPED_WITHIN:
                try:
                    if client.recv(65536) == b"":
                        break
                except socket.timeout:
                    pass
                except ConnectionResetError:
                    break
                if trickle:
                    try:
                        client.sendall(trickle)
                    except (BrokenPipeError, ConnectionResetError):
                        break
            return time.monotonic() - began
        finally:
            client.close()

    def test_what_follows_a_refused_request_is_never_a_request(self):
        server = self.server
        host = server.host.encode()
        token = b"X-Orlecta-Token: " + server.token.encode() + b"\r\n"
        origin = b"Origin: http://" + host + b"\r\n"
        # What each refused request carries as its body: a start of a run,
        # with the token, and a request for the export.
        inner_list = list_body(["860000000000077"])
        inner = (b"POST /api/start HTTP/1.1\r\nHost: " + host + b"\r\n" +
                 token + origin + b"Content-Length: " +
                 str(len(inner_list)).encode() + b"\r\n\r\n" + inner_list +
                 b"GET /api/export.csv HTTP/1.1\r\nHost: " + host + b"\r\n" +
                 token + b"\r\n")
        length = b"Content-Length: " + str(len(inner)).encode() + b"\r\n"
        chunked = (b"Transfer-Encoding: chunked\r\n\r\n" +
                   f"{len(inner):x}".encode() + b"\r\n" + inner +
                   b"\r\n0\r\n\r\n")
        start = b"POST /api/start HTTP/1.1\r\nHost: " + host + b"\r\n"
        # (what, the refused request's head up to its body, status)
        cases = [
            ("no token", start + origin + length + b"\r\n", 403),
            ("no token, chunked", start + origin + chunked, 403),
            ("another Origin",
             start + token + b"Origin: http://attacker.example\r\n" + length +
             b"\r\n", 403),
            ("another Host",
             b"POST /api/start HTTP/1.1\r\nHost: attacker.example\r\n" +
             token + origin + length + b"\r\n", 421),
            ("a route that is not there",
             b"POST /api/nothing HTTP/1.1\r\nHost: " + host + b"\r\n" +
             token + origin + length + b"\r\n", 404),
            ("a list above 16 MiB",
             start + token + origin + b"Content-Length: 17000000\r\n\r\n",
             413),
            ("a GET with a body",
             b"GET /api/progress HTTP/1.1\r\nHost: " + host + b"\r\n" +
             token + length + b"\r\n", 413),
        ]
        before = self.store_requests()
        total = server.progress()["total"]
        for what, head, status in cases:
            body = b"" if head.endswith(b"\r\n0\r\n\r\n") else inner
            # The body sent at once with the head, or once the reply to the
            # head has come.
            for when in ("at once", "after the reply"):
                with self.subTest(what, body=when):
                    if when == "at once":
                        received, _, ended = exchange(
                            server.port, [head + body], limit=DROPPED_WITHIN)
                    else:
                        received, ended = self.send_after_reply(head, body)
                    self.assertTrue(ended, received)
                    self.assertEqual(replies_in(received), [status], received)
                    self.assertIn(b"Connection: close\r\n", received)
                    self.assertNotIn(SECRET, received)
                    self.assertEqual(server.progress()["total"], total)
                    self.assertEqual(self.store_requests(), before)
                    self.assertServes()

    def send_after_reply(self, head, body):
        """Sends `head`, reads its reply, sends `body` on the same
        connection, and reads until the server ends it: (all received,
        whether it ended)."""
        received = b""
        with socket.create_connection(("127.0.0.1", self.server.port),
                                      DROPPED_WITHIN) as client:
            client.sendall(head)
            while b"\r\n\r\n" not in received:
                data = client.recv(65536)
                if not data:
                    return received, True
                received += data
            length = int(re.search(rb"Content-Length: (\d+)", received)[1])
            while len(received) - received.index(b"\r\n\r\n") - 4 < length:
                data = client.recv(65536)
                if not data:
                    return received, True
                received += data
            try:
                client.sendall(body)
                while data := client.recv(65536):
                    received += data
            except (BrokenPipeError, ConnectionResetError):
                pass
            except socket.timeout:
                return received, False
        return received, True


class BoundsTest(unittest.TestCase):
    """Requests beyond the server's bounds, on a server of their own whose
    peak memory they may not raise much."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", "4"]))

    def test_requests_beyond_the_bounds_are_refused(self):
        server = self.server
        host = server.host.encode()
        allowed = (b"Host: " + host + b"\r\nX-Orlecta-Token: " +
                   server.token.encode() + b"\r\nOrigin: http://" + host +
                   b"\r\n")
        start = b"POST /api/start HTTP/1.1\r\n" + allowed
        chunk = b"100000\r\n" + b"8" * MIB + b"\r\n"   # a MiB a chunk
        # (what, head, filler, bytes of filler, status)
        cases = [
            ("a request line of 64 MiB without a line end", b"GET /", b"A",
             64 * MIB, 414),
            ("a header line of 64 MiB",
             b"GET /api/progress HTTP/1.1\r\n" + allowed + b"X-A: ", b"A",
             64 * MIB, 431),
            ("101 header lines",
             b"GET /api/progress HTTP/1.1\r\n" + allowed +
             b"".join(b"X-%d: 1\r\n" % n for n in range(98)) + b"\r\n",
             b"", 0, 431),
            ("a head of 80 KiB in lines of 8,000 bytes",
             b"GET /api/progress HTTP/1.1\r\n" + allowed +
             b"".join(b"X-%d: " % n + b"v" * 7990 + b"\r\n"
                      for n in range(10)) + b"\r\n", b"", 0, 431),
            ("a POST of 64 MiB without a length",
             start + b"\r\n", b"860000000000001\n", 64 * MIB, 411),
            # Last: the one body the server may hold raises its peak.
            ("a chunked list of 64 MiB",
             start + b"Transfer-Encoding: chunked\r\n\r\n", chunk,
             64 * len(chunk), 413),
        ]
        pid = server.process.pid
        first_peak, _ = resident_kib(pid)
        for what, head, filler, total, status in cases:
            with self.subTest(what):
                pieces = [head]
                if total:
                    piece = (filler * (MIB // len(filler) + 1))[:MIB]
                    if filler == chunk:
                        piece = chunk
                    pieces = [head] + [piece] * (total // len(piece))
                began = time.monotonic()
                received, sent, ended = exchange(server.port, iter(pieces))
                peak, _ = resident_kib(pid)
                print(f"\n  [{platform()}] {what}: {replies_in(received)} "
                      f"after {sent / MIB:.1f} MiB sent, "
                      f"{time.monotonic() - began:.1f} s; peak memory "
                      f"{peak / 1024:.1f} MiB (from {first_peak / 1024:.1f})",
                      file=sys.stderr)
                self.assertEqual(replies_in(received)[:1], [status], received[:300])
                self.assertTrue(ended)
                self.assertLess((peak - first_peak) / 1024,
                                MEMORY_GROWTH_LIMIT_MIB *
                                (INSTRUMENTED_FACTOR if ARGS.instrumented
                                 else 1))
                status_now, _, _ = server.request("GET", "/api/progress")
                self.assertEqual(status_now, 200)
        self.assertEqual(self.server.progress()["state"], "idle")


class CrowdTest(unittest.TestCase):
    """Clients that hold connections open: the page is answered meanwhile."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.server = cls.enterClassContext(
            PageServer(cls.sandbox, program_argv(), ["-j", "4"]))

    def page_requests(self):
        """The page's own requests, each on a connection of its own as a
        new tab makes them: (what, method, path, body)."""
        return [
            ("the page", "GET", "/", None),
            ("its script", "GET", "/page.js", None),
            ("a start", "POST", "/api/start", list_body(KNOWN)),
            ("the progress", "GET", "/api/progress?from=0", None),
            ("the export", "GET", "/api/export.csv", None),
            ("a stop", "POST", "/api/stop", b""),
        ]

    def test_the_page_is_answered_while_clients_hold_connections(self):
        server = self.server
        pid = server.process.pid
        first_peak, _ = resident_kib(pid)
        times = []
        # Long enough for the silent ones to be closed after 5 s and the
        # slow ones after 10 s, and opened again.
        hold = 3 * READ_TIMEOUT
        with Crowd(server.port, server.host, idle=100, slow=100,
                   refused=1) as crowd:
            time.sleep(1)
            held = crowd.held()
            began = time.monotonic()
            while time.monotonic() - began < hold:
                for what, method, path, body in self.page_requests():
                    sent = time.monotonic()
                    status, _, reply = server.request(method, path, body,
                                                      timeout=60)
                    took = time.monotonic() - sent
                    times.append((took, what))
                    # A start may come while the last one's run still ends.
                    self.assertIn(status, (200, 409) if what == "a start"
                                  else (200,), (what, reply))
                time.sleep(0.1)
            reopened = dict(crowd.reopened)
            refusals = crowd.refusals
        peak, _ = resident_kib(pid)
        slowest, what = max(times)
        median = statistics.median(took for took, _ in times)
        # The peak is printed, not bounded: the runs the page starts meanwhile
        # take memory of their own (and a sanitized build's allocator more).
        print(f"\n  [{platform()}] {held} connections held: {len(times)} "
              f"requests of the page, median {median * 1000:.1f} ms, slowest "
              f"{slowest * 1000:.1f} ms ({what}); the server closed {reopened} "
              f"and refused {refusals}; peak memory {peak / 1024:.1f} MiB "
              f"(from {first_peak / 1024:.1f})", file=sys.stderr)
        self.assertGreaterEqual(held, 200)
        self.assertLess(slowest, PAGE_ANSWER_LIMIT)
        # The slow ones were dropped at the request's deadline, the silent
        # ones when silent for too long, the refused ones after each refusal.
        self.assertGreater(reopened["idle"], 0)
        self.assertGreater(reopened["slow"], 0)
        self.assertGreater(refusals, 0)


class LedgerRunsTest(unittest.TestCase):
    """With --ledger, each Start is a run of its own, as each run of the
    command line is."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.dir = tempfile.mkdtemp(prefix="orlecta-serve-ledger-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)

    def runs(self, options, lines, count):
        """For each of `count` runs of `lines` in one server: the
        (imei, status, source) of its records and the IMEIs the store was
        asked."""
        results = []
        with PageServer(self.sandbox, program_argv(), options) as server:
            for _ in range(count):
                before = len(self.sandbox.requests())
                server.start_run(lines)
                self.assertEqual(server.wait_until_ended()["state"], "done")
                records = list(csv.DictReader(io.StringIO(
                    server.export().decode("utf-8"), newline="")))
                asked = [r["body"].decode()[len("imei="):]
                         for r in self.sandbox.requests()[before:]]
                results.append(([(r["imei"], r["status"], r["source"])
                                 for r in records], sorted(asked)))
        return results

    def test_each_start_is_a_run(self):
        ledger = os.path.join(self.dir, "runs.db")
        lines = ["chinese-model", "status-404", "no-markers", "chinese-model"]
        first, second = self.runs(["--ledger", ledger], lines, 2)
        self.assertEqual(first, (
            [("chinese-model", "answered", "store"),
             ("status-404", "failed", "store"),
             ("no-markers", "no-record", "store"),
             ("chinese-model", "answered", "store")],
            ["chinese-model", "no-markers", "status-404"]))
        # The answer comes from the ledger; the lines without one are asked
        # again.
        self.assertEqual(second, (
            [("chinese-model", "answered", "ledger"),
             ("status-404", "failed", "store"),
             ("no-markers", "no-record", "store"),
             ("chinese-model", "answered", "ledger")],
            ["no-markers", "status-404"]))


def listening_addresses(port):
    """The local addresses of the sockets listening on TCP `port`, from
    /proc/net/tcp and tcp6 (this network namespace: the program's too)."""
    found = []
    for name, size in (("tcp", 4), ("tcp6", 16)):
        with open(f"/proc/net/{name}") as table:
            next(table)
            for line in table:
                fields = line.split()
                address, hex_port = fields[1].split(":")
                if fields[3] == "0A" and int(hex_port, 16) == port:
                    raw = bytes.fromhex(address)
                    # The kernel prints each 32-bit word in host order.
                    raw = b"".join(raw[i:i + 4][::-1] for i in range(0, size, 4))
                    family = socket.AF_INET if size == 4 else socket.AF_INET6
                    found.append(socket.inet_ntop(family, raw))
    return found


class ProcessTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def run_serve(self, port):
        with tempfile.TemporaryFile() as errors:
            done = subprocess.run(
                self.sandbox.command(program_argv() +
                                     ["serve", "--port", str(port),
                                      "--no-ledger"]),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=errors, timeout=60)
            errors.seek(0)
            return done.returncode, done.stdout, errors.read()

    def assertPortInUse(self, port):
        code, out, err = self.run_serve(port)
        self.assertEqual(code, 2, err)
        self.assertEqual(out, b"")
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertTrue(err.startswith(b"orlecta: "), err)
        self.assertIn(str(port).encode(), err)

    def test_a_port_in_use(self):
        for address in ("127.0.0.1", "0.0.0.0"):
            with self.subTest(held_on=address):
                with socket.socket() as holder:
                    holder.bind((address, 0))
                    holder.listen()
                    self.assertPortInUse(holder.getsockname()[1])

    def test_a_port_another_page_server_has(self):
        with PageServer(self.sandbox, program_argv()) as first:
            self.assertPortInUse(first.port)
            # The first still has every connection.
            for _ in range(20):
                self.assertEqual(first.request("GET", "/api/progress")[0], 200)
            code, _ = first.interrupt()
            self.assertEqual(code, 0, first.stderr())

    def test_ctrl_c_during_a_run(self):
        with PageServer(self.sandbox, program_argv(), ["-j", "4"]) as server:
            server.start_run(slow_lines(400, "c"))
            server.wait_until(lambda p: p["answered"] >= 8)
            code, took = server.interrupt()
            print(f"\n  [{platform()}] Ctrl-C during a run: over after "
                  f"{took:.2f} s", file=sys.stderr)
            self.assertEqual(code, 0, server.stderr())
            self.assertLess(took, 3)
            asked = len(self.sandbox.requests())
            self.assertLess(asked, 400)
            time.sleep(1)
            self.assertEqual(len(self.sandbox.requests()), asked)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", server.port), 2).close()

    def test_listens_on_127_0_0_1_only(self):
        with PageServer(self.sandbox, program_argv()) as server:
            self.assertEqual(listening_addresses(server.port), ["127.0.0.1"])
            for address, family in (("127.0.0.2", socket.AF_INET),
                                    ("::1", socket.AF_INET6)):
                with self.subTest(address):
                    with socket.socket(family) as probe:
                        probe.settimeout(2)
                        self.assertNotEqual(
                            probe.connect_ex((address, server.port)), 0)
            self.assertEqual(server.request("GET", "/api/progress")[0], 200)


def main():
    global ARGS
    parser = program_options()
    parser.add_argument("--instrumented", action="store_true",
                        help="the program is built with a sanitizer")
    ARGS, rest = parser.parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
