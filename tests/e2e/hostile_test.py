#!/usr/bin/env python3
"""End-to-end tests of the program against a store that misbehaves and
against input that is not an ordinary IMEI. The real build talks HTTPS to
the fake store (see sandbox.py and the hostile IMEIs of fake_store.py),
through pipes; the Windows exe under Wine.

Every hostile line ends in one of three ways: the right answer, the red
failure line, or the answer with empty fields. After it the program must
still prompt, answer an ordinary IMEI as usual, and exit with code 0 at the
end of input. The whole output is compared byte for byte.

  hostile_test.py --program build/linux/app/orlecta [--slow]
  hostile_test.py --program build/windows/app/orlecta.exe --wine \\
      --locale-dir build/windows/e2e-locale [--slow]

Without --slow it runs the quick cases; with it only the slow ones: a store
that never answers (the program waits out its 30 s receive limit), one that
sends 8 bytes every 25 s (the 90 s deadline of an exchange ends it), a
100 MB body, a 300 MB body (cut where the program stops reading, and under
Wine nothing of it left in WinINet's cache), pages of exactly 128 MiB and
one byte more, a 1 MB header block, a stall after the whole page, and a TLS
handshake never answered (bounded by the exchange's 90 s deadline). For the
large bodies it prints how long the answer took and the peak memory of the
program.

Needs root (unshare, bind mounts, ports 443 and 80); exits with 77
(skipped) otherwise.
"""

import http.client
import json
import os
import signal
import ssl
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True

from program_test import (NO_REPLY, PROMPT, QUERYING, WELCOME,  # noqa: E402
                          answer)
from sandbox import Sandbox  # noqa: E402
from test_main import labelled, program_options, run_tests, unless_root  # noqa: E402
import fake_store  # noqa: E402
from processes import descendants  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None

ORDINARY = b"860000000000001"
DEFAULT_ANSWER = answer(b"Redmi Note 12", b"2023-05-06")
EMPTY_ANSWER = answer(b"", b"")
HTTP_302 = b"Lookup failed: the store answered HTTP 302\r\n"

# The longest a program run may take before it counts as hung.
RUN_LIMIT = 120
SLOW_RUN_LIMIT = 600


def platform():
    return "wine" if ARGS.wine else "linux"


def program_argv():
    """The program, one lookup at a time: these tests follow each hostile
    line's requests at the store in the order of the lines."""
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + ["-j", "1"]


# The start of every red failure line (in English, the tests' language).
FAILURE = b"Lookup failed: "


def expected_exit(output):
    """The exit code for a run whose output (already checked) is `output`:
    1 when a lookup failed."""
    return 1 if FAILURE in output else 0


def transcript(*replies):
    """The whole output of a run whose lines got `replies`, in order."""
    return WELCOME + PROMPT + b"".join(QUERYING + r + PROMPT for r in replies)


class Session:
    """One run of the program on pipes: lines go in one at a time, the
    output is collected as it comes."""

    def __init__(self, sandbox, env=None):
        self.process = subprocess.Popen(
            sandbox.command(program_argv()), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True, env=env)
        self.output = b""
        self.ended = False
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            data = self.process.stdout.read1(65536)
            with self.changed:
                self.output += data
                self.ended = not data
                self.changed.notify_all()
            if not data:
                return

    def type(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def wait_for_prompts(self, count, limit):
        """Waits until the program has shown `count` prompts; False when
        `limit` seconds pass first or the program ends."""
        deadline = time.monotonic() + limit
        with self.changed:
            while self.output.count(PROMPT) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    return False
                self.changed.wait(left)
        return True

    def finish(self, limit):
        """Ends the input and waits for the program to exit; returns its
        exit code and its whole output. A program that hangs is killed and
        gives None."""
        try:
            self.process.stdin.close()
            code = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.kill()
            code = None
        self.reader.join(timeout=10)
        return code, self.output

    def kill(self):
        """Kills the program and its processes if it is still running."""
        if self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()

    def peak_memory(self, field="VmHWM"):
        """The highest peak resident set (VmHWM, kB) among the program's
        processes so far, with the name of that process; with
        field="VmRSS", the largest resident set now."""
        best = (0, "")
        for pid in descendants(self.process.pid):
            try:
                with open(f"/proc/{pid}/status") as status:
                    fields = dict(line.split(":", 1) for line in status)
            except OSError:
                continue
            name = fields.get("Name", "").strip()
            if name == "wineserver" or field not in fields:
                continue
            best = max(best, (int(fields[field].split()[0]), name))
        return best


def run(sandbox, stdin, limit=RUN_LIMIT, env=None):
    """Runs the program with all of `stdin` at once (and environment `env`
    if given); exit code and output (code None when it hung)."""
    session = Session(sandbox, env)
    session.type(stdin)
    return session.finish(limit)


def _wine_user_files():
    """Path and size of every file under the Wine prefix's user folders
    (drive_c/users); nothing on Linux."""
    if not ARGS.wine:
        return {}
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    files = {}
    for folder, _, names in os.walk(os.path.join(prefix, "drive_c", "users")):
        for name in names:
            path = os.path.join(folder, name)
            try:
                files[path] = os.lstat(path).st_size
            except OSError:
                pass
    return files


def _is_cache(path):
    lower = path.lower()
    return "inetcache" in lower or "temporary internet files" in lower


def requests_since(sandbox, before):
    return sandbox.requests()[before:]


def socket_buffers():
    """The most a loopback connection's two socket buffers can hold between
    the store's sends and the program's reads: the largest receive and send
    buffers TCP grows to here (net.ipv4.tcp_rmem, tcp_wmem)."""
    total = 0
    for name in ("tcp_rmem", "tcp_wmem"):
        with open("/proc/sys/net/ipv4/" + name) as sizes:
            total += int(sizes.read().split()[2])
    return total


def unread_body_connection(sandbox, imei):
    """The store's record of the latest connection on which it sent the
    endless redirect body of `imei` (fake_store.UNREAD_BODIES_PATH): the
    bytes sent by when, and when it saw the connection closed."""
    context = ssl.create_default_context(
        cafile=os.path.join(sandbox.certs, "ca-certificates.crt"))
    context.check_hostname = False
    connection = http.client.HTTPSConnection(sandbox.address, 443,
                                             context=context, timeout=10)
    connection.request("GET", fake_store.UNREAD_BODIES_PATH)
    records = json.loads(connection.getresponse().read())
    connection.close()
    return [r for r in records if r["imei"] == imei.decode("ascii")][-1]


# The store's misbehaviours, chosen by the IMEI typed (see fake_store.py),
# and what the program prints for each, on Linux and under Wine.
class Case:
    def __init__(self, imei, linux, wine=None):
        self.imei = imei
        self.replies = {"linux": linux, "wine": linux if wine is None else wine}

    def reply(self):
        return self.replies[platform()]


QUICK_CASES = {
    # Headers, then the connection closes before any of the body.
    "cut_before_body": Case(b"hostile-cut-before-body", NO_REPLY),
    # Part of the page arrives, without the markers.
    "cut_before_markers": Case(b"hostile-cut-before-markers", EMPTY_ANSWER),
    # The page is cut behind both markers: what arrived is enough.
    "cut_after_markers": Case(b"hostile-cut-after-markers", DEFAULT_ANSWER),
    # Stray continuation bytes, truncated sequences, overlong forms and
    # encoded surrogates around and inside both values: each invalid
    # sequence is one "?" (a lead byte with its valid trail bytes, or one
    # byte that cannot begin a sequence).
    "invalid_utf8": Case(b"invalid-utf8", answer(
        b"?A?B??C?D??E?F\x86\xA2??G", b"???2023?-05??-06?")),
    # A stray byte inside the date's label: that marker is not found.
    "invalid_utf8_in_marker": Case(b"invalid-utf8-in-marker",
                                   answer(b"Mi?11", b"")),
    # 302 to a page that redirects to itself: the chain ends after 30
    # redirects, with the last redirect reply, a 302, which is no page.
    "redirect_loop": Case(b"hostile-redirect-loop", HTTP_302),
    # 302 to http://www.mi.com/...: not followed, the IMEI stays encrypted;
    # the 302 stands.
    "redirect_to_http": Case(b"hostile-redirect-to-http", HTTP_302),
    # 302 to URLs of 2,084 and 2,090 characters: the page they name.
    "location_2084": Case(b"hostile-location-2084", DEFAULT_ANSWER),
    "location_2090": Case(b"hostile-location-2090", DEFAULT_ANSWER),
    # 302 to a URL of 70,000 characters: no Location over 8 KB is followed
    # (web/redirect.h); the exchange ends without a reply.
    "location_70000": Case(b"hostile-location-70000", NO_REPLY),
    # 302 to a Location with a CR in its query: refused, no reply.
    "location_cr": Case(b"hostile-location-cr", NO_REPLY),
    # 302 with a chunked body that never ends, and one with a Content-Length
    # of 100 GB. A redirect's body is read (and thrown away) before the hop
    # is followed; what it may take is bounded, so the exchange ends soon,
    # without a reply.
    "redirect_endless_body": Case(b"hostile-redirect-endless-body", NO_REPLY),
    "redirect_huge_length": Case(b"hostile-redirect-huge-length", NO_REPLY),
}

SLOW_CASES = {
    # The store takes the request and never answers: 30 s without a byte.
    "silent": Case(b"hostile-silent", NO_REPLY),
    # 100 MB of filler, the page's markers at its very end.
    "huge_body": Case(b"hostile-huge-body", DEFAULT_ANSWER),
    # 300 MB of filler, the markers at its end: only the first 128 MiB are
    # read, so the markers are never seen.
    "oversized_body": Case(b"hostile-oversized-body", EMPTY_ANSWER),
    # 1 MB of header lines before the page: past the 256 KiB a header block
    # may take (web/exchange.h), no reply, on both platforms.
    "huge_headers": Case(b"hostile-huge-headers", NO_REPLY),
    # 302 to a port that takes the connection and never answers the TLS
    # handshake: the failure line, within the exchange's 90 s deadline.
    "silent_handshake": Case(b"hostile-silent-handshake", NO_REPLY),
    # The whole page, then a stall with the Content-Length unmet: after the
    # 30 s receive limit, what arrived is answered.
    "stall_after_page": Case(b"hostile-stall-after-page", DEFAULT_ANSWER),
    # 8 bytes of the page every 25 s, never 30 s without a byte: the 90 s
    # deadline of the whole exchange ends it, without a reply.
    "trickle": Case(b"hostile-trickle", NO_REPLY),
    # Exactly 128 MiB, ending with the date's end marker: all of it is read.
    "page_at_cap": Case(b"hostile-page-at-cap", DEFAULT_ANSWER),
    # One byte more: the last byte of the date's end marker is not read.
    "page_over_cap": Case(b"hostile-page-over-cap",
                          answer(b"Redmi Note 12", b"")),
}

# The whole exchange ends within 90 s; a little more for the program's own
# start and the store.
DEADLINE = 90
DEADLINE_MARGIN = 15

# A redirect whose body never ends (or states 100 GB) is left unread: once
# the program has printed the lookup's answer, the store sends at most this
# much more on that connection, and sees it closed within this many seconds.
UNREAD_BODY_MORE = 1024 * 1024
UNREAD_BODY_CLOSED = 5
# What an exchange may receive beside its reply (kReplyHeadroom,
# web/exchange.h).
REPLY_HEADROOM = 8 * 1024 * 1024

# Proxy settings in the environment pointing at a port where nothing
# listens: the program uses those that name a proxy for the store (as curl
# reads them on Linux; under Wine, which takes Windows' settings from
# http_proxy and no_proxy), and fails at once, unless no_proxy names the
# store's host.
DEAD_PROXY = "http://127.0.0.1:9"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY")
NO_PROXY_REPLY = b"Lookup failed: could not connect to the proxy\r\n"


class StoreTestBase(unittest.TestCase):
    """A store with a plain HTTP listener beside it, shared by the cases."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES, plain_http=True))

    def run_case(self, case, limit=RUN_LIMIT, after_answer=None):
        """The hostile line, then an ordinary one; checks the whole output
        and returns the requests the hostile line caused. With
        `after_answer`, the ordinary line waits until the hostile one is
        answered, and after_answer(the time of that answer) has returned."""
        before = len(self.sandbox.requests())
        if after_answer is None:
            code, output = run(self.sandbox,
                               case.imei + b"\n" + ORDINARY + b"\n", limit)
        else:
            session = Session(self.sandbox)
            try:
                session.type(case.imei + b"\n")
                self.assertTrue(session.wait_for_prompts(2, limit))
                after_answer(time.time())
                session.type(ORDINARY + b"\n")
                code, output = session.finish(limit)
            finally:
                session.kill()
        self.assertEqual(output, transcript(case.reply(), DEFAULT_ANSWER))
        self.assertEqual(code, expected_exit(output))
        received = requests_since(self.sandbox, before)
        self.assertEqual(received[0]["body"], b"imei=" + case.imei)
        self.assertEqual(received[-1]["body"], b"imei=" + ORDINARY)
        return received[:-1]


class QuickStoreTest(StoreTestBase):

    def test_each_case(self):
        # Every quick case on its own: the hostile line, then an ordinary
        # one (run_case checks the whole output). A case with more to check
        # about the requests it caused has a method check_<name>, and one
        # with more to check once it is answered, before the next line, a
        # method watch_<name>.
        for name, case in QUICK_CASES.items():
            with self.subTest(name):
                start = time.monotonic()
                received = self.run_case(
                    case, after_answer=getattr(self, "watch_" + name, None))
                check = getattr(self, "check_" + name, None)
                if check is not None:
                    check(received, time.monotonic() - start)

    def check_redirect_loop(self, received, _took):
        # The chain ends after 30 redirects.
        self.assertEqual([r["requestline"] for r in received[1:]],
                         ["GET /hk/redirect-loop HTTP/1.1"] * 30)

    def check_redirect_to_http(self, received, _took):
        # Not followed: nothing reached the plain listener...
        self.assertEqual(len(received), 1)
        probe = b"imei=probe-of-the-plain-listener"
        self.assertEqual([r for r in self.sandbox.requests()
                          if r["scheme"] != "https" and r["body"] != probe], [])
        # ...which was there to take the IMEI, had it come.
        connection = http.client.HTTPConnection(self.sandbox.address, 80,
                                                timeout=10)
        connection.request("POST", "/hk/registration", probe)
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()
        self.assertEqual(self.sandbox.requests()[-1]["scheme"], "http")

    def check_long_location(self, received, length):
        # The page the Location names, exactly.
        url = fake_store.long_location(length)
        self.assertEqual(len(url), length)
        self.assertEqual([r["requestline"] for r in received[1:]],
                         ["GET %s HTTP/1.1" % url[len("https://www.mi.com"):]])

    def check_location_2084(self, received, _took):
        self.check_long_location(received, 2084)

    def check_location_2090(self, received, _took):
        self.check_long_location(received, 2090)

    def check_location_70000(self, received, _took):
        # Not followed.
        self.assertEqual(len(received), 1)

    def check_location_cr(self, received, _took):
        # Not followed: nothing of the CR, or of the line behind it, on the
        # wire.
        self.assertEqual(len(received), 1)
        for request in received:
            text = request["requestline"] + repr(request["headers"])
            self.assertNotIn("\r", request["requestline"])
            self.assertNotIn("stolen", text)

    def check_redirect_endless_body(self, received, took):
        # Soon over (within the run's time limit), and never followed.
        print(f"\n  [{platform()}] redirect with an endless body: run took "
              f"{took:.1f} s", file=sys.stderr)
        self.assertEqual(received[1:], [])

    def check_redirect_huge_length(self, received, took):
        print(f"\n  [{platform()}] redirect with a 100 GB length: run took "
              f"{took:.1f} s", file=sys.stderr)
        self.assertEqual(received[1:], [])

    def watch_redirect_endless_body(self, answered):
        self.check_unread_body_ends(b"hostile-redirect-endless-body", answered)

    def watch_redirect_huge_length(self, answered):
        self.check_unread_body_ends(b"hostile-redirect-huge-length", answered)

    def check_unread_body_ends(self, imei, answered):
        # The program reads no more of the body once the lookup is answered
        # (nothing goes on downloading it), and the store sees the
        # connection end. Before that, it read what an exchange may receive
        # beside its reply, and at most 1 MiB more; the rest of what the
        # store sent is what the socket buffers held.
        until = answered + UNREAD_BODY_CLOSED
        while True:
            record = unread_body_connection(self.sandbox, imei)
            if record["closed"] is not None or time.time() > until:
                break
            time.sleep(0.1)
        total = record["sends"][-1][1]
        by_answer = max(sent for at, sent in record["sends"] if at <= answered)
        closed = ("still open" if record["closed"] is None else
                  f"closed {record['closed'] - answered:+.2f} s from it")
        print(f"\n  [{platform()}] {imei.decode()}: {total / 2**20:.1f} MiB "
              f"sent, {(total - by_answer) / 2**20:.2f} MiB of it after the "
              f"answer; {closed}", file=sys.stderr)
        self.assertLessEqual(total - by_answer, UNREAD_BODY_MORE)
        self.assertLessEqual(
            total, REPLY_HEADROOM + UNREAD_BODY_MORE + socket_buffers())
        self.assertIsNotNone(record["closed"])
        self.assertLessEqual(record["closed"] - answered, UNREAD_BODY_CLOSED)

    def test_proxy_variables_in_the_environment(self):
        # (variables, whether the Linux build uses the proxy, whether the
        # Windows build under Wine does)
        cases = [
            ({"http_proxy": DEAD_PROXY}, False, True),
            ({"https_proxy": DEAD_PROXY}, True, False),
            ({"HTTPS_PROXY": DEAD_PROXY}, True, False),
            ({"ALL_PROXY": DEAD_PROXY}, True, False),
            (dict({name: DEAD_PROXY for name in PROXY_VARIABLES},
                  no_proxy="www.mi.com"), False, False),
        ]
        for variables, on_linux, on_wine in cases:
            with self.subTest(variables=variables):
                uses_proxy = on_wine if ARGS.wine else on_linux
                env = dict(os.environ, **variables)
                before = len(self.sandbox.requests())
                started = time.monotonic()
                code, output = run(self.sandbox, ORDINARY + b"\n", env=env)
                self.assertEqual(output, transcript(
                    NO_PROXY_REPLY if uses_proxy else DEFAULT_ANSWER))
                self.assertEqual(code, expected_exit(output))
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(
                    [r["body"] for r in requests_since(self.sandbox, before)],
                    [] if uses_proxy else [b"imei=" + ORDINARY])

    def test_all_in_one_session(self):
        # Every quick case in a row, each followed by an ordinary IMEI.
        cases = list(QUICK_CASES.values())
        stdin = b"".join(c.imei + b"\n" + ORDINARY + b"\n" for c in cases)
        code, output = run(self.sandbox, stdin)
        self.assertEqual(output, transcript(
            *(r for c in cases for r in (c.reply(), DEFAULT_ANSWER))))
        self.assertEqual(code, expected_exit(output))


class SlowStoreTest(StoreTestBase):

    @labelled("timer")
    def test_silent_store_fails_after_the_receive_limit(self):
        case = SLOW_CASES["silent"]
        session = Session(self.sandbox)
        try:
            self.assertTrue(session.wait_for_prompts(1, RUN_LIMIT))
            start = time.monotonic()
            session.type(case.imei + b"\n")
            self.assertTrue(session.wait_for_prompts(2, SLOW_RUN_LIMIT))
            waited = time.monotonic() - start
            session.type(ORDINARY + b"\n")
            code, output = session.finish(RUN_LIMIT)
        finally:
            session.kill()
        print(f"\n  [{platform()}] silent store: failure line after "
              f"{waited:.1f} s", file=sys.stderr)
        self.assertEqual(output, transcript(case.reply(), DEFAULT_ANSWER))
        self.assertEqual(code, expected_exit(output))
        # Not before the 30 s receive limit.
        self.assertGreaterEqual(waited, 29.5)

    @labelled("timer")
    def test_bounded_by_the_deadline(self):
        # A listener that never answers the TLS handshake.
        start = time.monotonic()
        received = self.run_case(SLOW_CASES["silent_handshake"],
                                 SLOW_RUN_LIMIT)
        took = time.monotonic() - start
        print(f"\n  [{platform()}] silent TLS handshake: run took "
              f"{took:.1f} s", file=sys.stderr)
        self.assertEqual(len(received), 1)
        self.assertLess(took, DEADLINE + DEADLINE_MARGIN)

    def test_stall_after_the_whole_page(self):
        start = time.monotonic()
        self.run_case(SLOW_CASES["stall_after_page"], SLOW_RUN_LIMIT)
        print(f"\n  [{platform()}] stall after the page: run took "
              f"{time.monotonic() - start:.1f} s", file=sys.stderr)

    def measured_case(self, case, what):
        """The hostile line, then an ordinary one, in one session; checks
        the whole output, prints how long the hostile line took and the
        program's peak memory, and returns the time taken."""
        session = Session(self.sandbox)
        try:
            self.assertTrue(session.wait_for_prompts(1, RUN_LIMIT))
            at_start, _ = session.peak_memory()
            start = time.monotonic()
            session.type(case.imei + b"\n")
            self.assertTrue(session.wait_for_prompts(2, SLOW_RUN_LIMIT))
            took = time.monotonic() - start
            peak, name = session.peak_memory()
            session.type(ORDINARY + b"\n")
            self.assertTrue(session.wait_for_prompts(3, RUN_LIMIT))
            after, _ = session.peak_memory("VmRSS")
            code, output = session.finish(RUN_LIMIT)
        finally:
            session.kill()
        print(f"\n  [{platform()}] {what}: line done after {took:.1f} s, "
              f"peak resident {peak / 1024:.1f} MiB ({name}; "
              f"{at_start / 1024:.1f} MiB before, {after / 1024:.1f} MiB "
              f"after the next lookup)", file=sys.stderr)
        self.assertEqual(output, transcript(case.reply(), DEFAULT_ANSWER))
        self.assertEqual(code, expected_exit(output))
        return took

    def test_huge_body(self):
        self.measured_case(SLOW_CASES["huge_body"], "100 MB body")

    def test_oversized_body_is_cut(self):
        before = _wine_user_files()
        self.measured_case(SLOW_CASES["oversized_body"],
                           "300 MB body, 128 MiB kept")
        # Nothing of the reply on disk: WinINet keeps no copy in its cache.
        changed = {path: size for path, size in _wine_user_files().items()
                   if before.get(path) != size}
        self.assertEqual([p for p in changed if _is_cache(p)], [])
        self.assertLess(sum(changed.values()), 1024 * 1024, changed)

    def test_page_of_exactly_the_cap_and_one_byte_more(self):
        for name in ("page_at_cap", "page_over_cap"):
            with self.subTest(name):
                self.measured_case(SLOW_CASES[name], name)

    @labelled("timer")
    def test_trickle_ends_at_the_deadline(self):
        took = self.measured_case(SLOW_CASES["trickle"],
                                  "8 bytes every 25 s")
        # The 90 s deadline of the exchange, and a margin for the start.
        self.assertLess(took, 90 + 15)

    def test_huge_headers(self):
        start = time.monotonic()
        self.run_case(SLOW_CASES["huge_headers"], SLOW_RUN_LIMIT)
        print(f"\n  [{platform()}] 1 MB header block: run took "
              f"{time.monotonic() - start:.1f} s", file=sys.stderr)


class CertificateTest(unittest.TestCase):
    """A certificate the program must refuse: no request reaches the store.
    Then the store gets a proper certificate, and the next line is answered
    as usual."""

    def check_refused_then_answered(self, sandbox):
        session = Session(sandbox)
        try:
            session.type(ORDINARY + b"\n")
            self.assertTrue(session.wait_for_prompts(2, RUN_LIMIT))
            self.assertEqual(sandbox.requests(), [])
            sandbox.reissue_certificate()
            session.type(ORDINARY + b"\n")
            code, output = session.finish(RUN_LIMIT)
        finally:
            session.kill()
        self.assertEqual(output, transcript(NO_REPLY, DEFAULT_ANSWER))
        self.assertEqual(code, expected_exit(output))
        self.assertEqual([r["body"] for r in sandbox.requests()],
                         [b"imei=" + ORDINARY])

    def test_untrusted_authority(self):
        with Sandbox(PAGES, trusted=False) as sandbox:
            self.check_refused_then_answered(sandbox)

    def test_certificate_for_another_host(self):
        with Sandbox(PAGES, certificate_host="shop.example.com") as sandbox:
            self.check_refused_then_answered(sandbox)


class InputTest(unittest.TestCase):
    """Lines that are not ordinary IMEIs, against a store that answers
    every one with its default page and records what it receives."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))

    def check(self, stdin, imeis):
        """Runs `stdin`; the store must receive `imeis` (None: a blank
        line, not sent, an empty line in the output) and the program answer
        each one, then exit with code 0."""
        before = len(self.sandbox.requests())
        code, output = run(self.sandbox, stdin)
        self.assertEqual(output, WELCOME + PROMPT + b"".join(
            (b"\r\n" if imei is None else QUERYING + DEFAULT_ANSWER) + PROMPT
            for imei in imeis))
        self.assertEqual(code, expected_exit(output))
        self.assertEqual([r["body"] for r in requests_since(self.sandbox, before)],
                         [b"imei=" + imei for imei in imeis if imei is not None])

    def test_line_of_100000_bytes_is_read_in_pieces_of_2048(self):
        line = b"0123456789" * 10000
        pieces = [line[at:at + 2048] for at in range(0, len(line), 2048)]
        self.assertEqual(len(pieces), 49)
        self.check(line + b"\n" + ORDINARY + b"\n", pieces + [ORDINARY])

    def test_bytes_that_are_not_text(self):
        # (line as typed, what the store receives)
        lines = [
            (b"a\x01b\x1fc\x7fd", b"a\x01b\x1fc\x7fd"),
            (bytes(range(0x80, 0x100)), bytes(range(0x80, 0x100))),
            # A lead byte before a space, 0xFF, a lead byte at the end.
            (b"\x81 \xff\x81", b"\x81 \xff\x81"),
            # Control bytes at the end of a line go with the line feed.
            (b"12\x01\x1f", b"12"),
            # The line is a C string: what follows a zero byte is lost.
            (b"ab\x00cd", b"ab"),
        ]
        self.check(b"".join(typed + b"\n" for typed, _ in lines) + ORDINARY + b"\n",
                   [sent for _, sent in lines] + [ORDINARY])

    def test_control_z(self):
        # Under Wine (as on Windows) standard input is read in text mode,
        # where byte 0x1A ends the input: the line is looked up as far as
        # that byte, and nothing after it is read.
        if ARGS.wine:
            self.check(b"a\x1ab\n" + ORDINARY + b"\n", [b"a"])
        else:
            self.check(b"a\x1ab\n" + ORDINARY + b"\n", [b"a\x1ab", ORDINARY])

    def test_crlf_line_ends(self):
        # The CR of each line end stays out of the request; a lone CR
        # inside a line is kept; a line of a CR LF alone is blank.
        self.check(ORDINARY + b"\r\nx\ry\r\n\r\n" + ORDINARY + b"\r\n",
                   [ORDINARY, b"x\ry", None, ORDINARY])

    def test_end_of_input_in_the_middle_of_a_line(self):
        self.check(ORDINARY + b"\n12345", [ORDINARY, b"12345"])


def main():
    global ARGS
    parser = program_options(locale_dir=True)
    parser.add_argument("--slow", action="store_true",
                        help="run only the slow cases")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    classes = ((SlowStoreTest,) if ARGS.slow else
               (QuickStoreTest, CertificateTest, InputTest))
    return run_tests(
        rest, skip=unless_root("unshare, bind mounts and ports 443 and 80"),
        suite=unittest.TestSuite(map(loader.loadTestsFromTestCase, classes)))


if __name__ == "__main__":
    sys.exit(main())
