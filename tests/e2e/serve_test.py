#!/usr/bin/env python3
"""End-to-end tests of `orlecta serve` without a browser, against the fake
store (the Windows exe under Wine):

- Requests the page server must refuse, as a table: another Host (421), no
  token or another one (403, and no data), a POST to start or stop from
  another Origin or without one (403, nothing started or stopped); a list
  above 16 MiB or 100,000 lines (413, nothing asked), and the limits
  themselves taken; clients that never finish a request (nothing sent,
  half a request, a body cut short, a byte now and then), dropped within
  seconds. After each, the next good request is answered.
- The process: a port in use (by another program, or by another `orlecta
  serve`) is one line and exit 2; Ctrl-C during a run ends the server with
  exit 0 within a couple of seconds and the store is asked nothing more;
  the server listens on 127.0.0.1 and nowhere else.

  serve_test.py --program build/linux/app/orlecta
  serve_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import csv
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

from page_server import ENDED, PageServer, list_body  # noqa: E402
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
# The server's connection threads.
THREADS = 8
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
            ("no token, the page", "GET", "/", {"token": False}, 403),
            ("no token, the script", "GET", "/page.js", {"token": False}, 403),
            ("no token, the export", "GET", "/api/export.csv",
             {"token": False}, 403),
            ("another token", "GET", "/api/progress", {"token": other}, 403),
            ("a token one digit short", "GET", "/api/progress",
             {"token": server.token[:-1]}, 403),
            ("another token in the cookie", "GET", "/api/export.csv",
             {"token": False, "headers": {"Cookie": f"orlecta_token={other}"}},
             403),
            ("another token in the address", "GET", f"/?token={other}",
             {"token": False}, 403),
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
        # The same requests as the page makes them are answered: by name too,
        # and with the cookie the address sets.
        status, _, _ = server.request("GET", "/api/progress",
                                      host=f"localhost:{port}")
        self.assertEqual(status, 200)
        status, headers, _ = server.request(
            "GET", f"/?token={server.token}", token=False)
        self.assertEqual(status, 303)
        self.assertEqual(headers["location"], "/")
        self.assertEqual(headers["set-cookie"],
                         f"orlecta_token={server.token}; Path=/; HttpOnly; "
                         "SameSite=Strict")
        status, _, body = server.request("GET", "/api/export.csv",
                                         token=False, headers=cookie)
        self.assertEqual(status, 200)
        self.assertIn(SECRET, body)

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
            ("16 MiB, one line and blanks",
             imei + b" " * (MAX_BYTES - len(imei) - 1) + b"\n", 200, 1),
            ("100,000 lines and blank ones",
             b"\n".join(f"86{n:013d}\n".encode() for n in range(MAX_LINES)),
             200, MAX_LINES),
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
                    self.assertEqual(json.loads(reply[2]), {"total": lines})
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

    def test_as_many_silent_clients_as_threads(self):
        # Every connection thread held: the next request waits for one of
        # them to be dropped, no longer.
        clients = [socket.create_connection(("127.0.0.1", self.server.port))
                   for _ in range(THREADS)]
        try:
            time.sleep(0.5)
            began = time.monotonic()
            status, _, _ = self.server.request("GET", "/api/progress",
                                               timeout=4 * DROPPED_WITHIN)
            took = time.monotonic() - began
            print(f"\n  [{platform()}] {THREADS} silent clients: the next "
                  f"request answered after {took:.1f} s", file=sys.stderr)
            self.assertEqual(status, 200)
            self.assertLess(took, DROPPED_WITHIN)
        finally:
            for client in clients:
                client.close()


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
    ARGS, rest = program_options().parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
