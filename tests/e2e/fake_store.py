#!/usr/bin/env python3
"""A fake of the maker's Hong Kong store, for tests and the demo.

Answers HTTPS on port 443 of a loopback address with small fixture pages,
and records every request it receives, one JSON object a line: the request
line, the headers in the order they came, and the body.

Which page answers depends on the form body "imei=<IMEI>": the page
<pages>/<IMEI>.html when there is one, else <pages>/default.html. A few
IMEIs make the store misbehave instead (see HOSTILE below): never answer,
close the connection in the middle of the body, send a 100 MB body or a
1 MB header block, stall after the whole page, redirect for ever, to plain
HTTP, to URLs of 2,084 to 70,000 characters, to a Location with a CR in it,
or to a port (SILENT_PORT) that takes the connection and never speaks;
redirect with a body that never ends, send the page 8 bytes at a time, send
a page of exactly the size the program reads or one byte more, or set 60
new large cookies with every answer, or a session cookie once and 60 new
small ones for the whole domain with every answer.

  fake_store.py --cert store.crt --key store.key --pages pages/ \
      --log requests.jsonl [--address 127.0.0.1] [--plain-http] \
      [--mode answer|refuse|silent] [--connection-log connections.jsonl]

Prints "listening <address>" once it listens. Without --address it takes
the first of 127.0.0.1, 127.0.0.2, ... whose port 443 is free. With
--plain-http it also answers plain HTTP on port 80 of the same address, in
the same way, so that a client that followed a redirect to http:// would be
seen there (each logged request says its "scheme").

The store can be down, as a whole: with --mode refuse it resets every
connection as it comes (and every request on a connection already open);
with --mode silent it takes every connection and never says a word, TLS
handshake included. The IMEI "outage-refuse-20s" makes the store refuse
from that request on, for 20 seconds (the first time it comes).
--connection-log records every TCP connection to port 443, one JSON object
a line: when, and in which mode.

On SIGHUP it loads --cert and --key again, for the connections that follow,
as a server of their own (new TLS session keys), and prints "reloaded".
SIGUSR1 puts the store in the refuse mode, SIGUSR2 back to answering (an
outage as long as a test wants), each printing the mode.
"""

import argparse
import base64
import http.server
import json
import os
import re
import signal
import socket
import ssl
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True
import store_statuses  # noqa: E402

_lock = threading.Lock()

# Requests being answered now, and the most at once so far; reported (not
# logged as a request) to a GET of IN_FLIGHT_PATH.
IN_FLIGHT_PATH = "/__in-flight"
_in_flight = {"now": 0, "most": 0}
_in_flight_lock = threading.Lock()

# The connections of "hostile-redirect-endless-body" and
# "hostile-redirect-huge-length": for each, the IMEI, the bytes sent by when
# (after every block of at most BODY_BLOCK bytes) and when the store saw the
# connection closed; reported (not logged as a request) to a GET of
# UNREAD_BODIES_PATH, as JSON.
UNREAD_BODIES_PATH = "/__unread-bodies"
BODY_BLOCK = 64 * 1024
_unread_bodies = []
_unread_bodies_lock = threading.Lock()

# The store's address as the program knows it.
HOST = "www.mi.com"
# Where the redirect loop leads: a path that redirects to itself.
LOOP_PATH = "/hk/redirect-loop"
# The size of the body "hostile-huge-body" sends.
HUGE_BODY_SIZE = 100 * 1024 * 1024
# The size of the body "hostile-oversized-body" sends: more than the program
# reads of a reply (128 MiB), and more than the 32-bit Windows build could
# hold with its UTF-16 copy.
OVERSIZED_BODY_SIZE = 300 * 1024 * 1024
# About the size of the header block "hostile-huge-headers" sends.
HUGE_HEADERS_SIZE = 1024 * 1024
# The lengths of the URLs "hostile-location-<N>" redirects to.
LONG_LOCATION_LENGTHS = (2084, 2090, 70000)
# A port of the store's address that takes TCP connections and never says a
# word, TLS handshake included.
SILENT_PORT = 8443
# How many bytes "hostile-stall-after-page" promises beyond the page.
STALL_SHORTFALL = 100


def long_location(length):
    """An https URL on the store of exactly `length` characters."""
    start = "https://" + HOST + "/hk/long?pad="
    return start + "x" * (length - len(start))
# The most the program reads of a reply (lookup/activation_lookup.cpp).
PAGE_CAP = 128 * 1024 * 1024
# The Content-Length "hostile-redirect-huge-length" states: 100 GB.
HUGE_LENGTH = 100 * 1000 ** 3
# "hostile-trickle": this many bytes of the page, then a pause of this long.
TRICKLE_BYTES = 8
TRICKLE_PAUSE = 25
# "cookie-flood": the cookies each answer sets, and the size of each.
FLOOD_COOKIES = 60
FLOOD_COOKIE_SIZE = 3900
_flood_serial = 0
# "session-then-crumbs": one entry for each reply so far.
_crumb_serial = []

# Whether the store answers ("answer"), resets every connection ("refuse"),
# or takes connections and never speaks ("silent"); a mode set for a while
# goes back to answering at "until".
MODES = ("answer", "refuse", "silent")
_mode = {"mode": "answer", "until": None}
_mode_lock = threading.Lock()
# "outage-refuse-<N>s": how long the store refuses after that request,
# the first time it comes.
OUTAGE_SECONDS = 20
_outage_begun = []


def store_mode():
    with _mode_lock:
        if _mode["until"] is not None and time.time() >= _mode["until"]:
            _mode.update(mode="answer", until=None)
        return _mode["mode"]


def set_store_mode(mode, seconds=None):
    with _mode_lock:
        _mode.update(mode=mode,
                     until=None if seconds is None else time.time() + seconds)


def reset(connection):
    """Closes `connection` at once with a TCP reset, unread and unanswered."""
    try:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                              struct.pack("ii", 1, 0))
        connection.close()
    except OSError:
        pass


class StoreHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The reply's header block and body go out in separate writes; with
    # Nagle's algorithm the body would wait for the client's delayed
    # acknowledgement, about 40 ms a lookup.
    disable_nagle_algorithm = True

    def _record(self, body):
        entry = {
            "requestline": self.requestline,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
            "scheme": self.server.scheme,
            # When it was received (seconds since the epoch).
            "time": time.time(),
        }
        with _lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def _page_for(self, body):
        name = imei_of(body)
        if re.fullmatch(r"[A-Za-z0-9_-]+", name):
            path = os.path.join(self.server.pages, name + ".html")
            if os.path.isfile(path):
                return path
        return os.path.join(self.server.pages, "default.html")

    def _answer(self):
        mode = store_mode()
        if mode == "refuse":
            self.close_connection = True
            return reset(self.connection)
        if mode == "silent":
            return self._silent()
        if self.path.startswith(IN_FLIGHT_PATH):
            return self._in_flight_report()
        if self.path.startswith(UNREAD_BODIES_PATH):
            return self._unread_bodies_report()
        with _in_flight_lock:
            _in_flight["now"] += 1
            _in_flight["most"] = max(_in_flight["most"], _in_flight["now"])
        try:
            self._answer_request()
        finally:
            with _in_flight_lock:
                _in_flight["now"] -= 1

    def _in_flight_report(self):
        """The most requests in flight at once so far, as JSON; with
        "?reset", counting starts anew after the report."""
        with _in_flight_lock:
            content = json.dumps({"most": _in_flight["most"]}).encode("ascii")
            if self.path.endswith("?reset"):
                _in_flight["most"] = _in_flight["now"]
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    def _unread_bodies_report(self):
        """The connections of the redirects with a body that never ends, as
        JSON: [{"imei", "sends": [[time, bytes so far], ...], "closed"}]."""
        with _unread_bodies_lock:
            content = json.dumps(_unread_bodies).encode("ascii")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    def _answer_request(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self._record(body)
        if self.path == LOOP_PATH:
            return self._redirect("https://" + HOST + LOOP_PATH)
        hostile = HOSTILE.get(imei_of(body))
        if hostile is None and imei_of(body).startswith("slow-page-"):
            hostile = HOSTILE["slow-page"]
        if hostile is not None:
            return hostile(self)
        with open(self._page_for(body), "rb") as page:
            content = page.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(content)

    do_POST = do_GET = do_HEAD = do_PUT = _answer

    def finish(self):
        try:
            super().finish()
        finally:
            ended = getattr(self.server, "connection_ended", None)
            if ended is not None:
                ended()

    def do_CONNECT(self):
        # A CONNECT that reaches the store came through a tunnel already
        # open (a client that asked its proxy twice): kept in the log, so
        # that a test can tell it, and refused as any method the store does
        # not serve.
        self._record(b"")
        self.send_error(501, "Unsupported method ('CONNECT')")

    def log_message(self, *args):
        pass

    def _default_page(self):
        with open(os.path.join(self.server.pages, "default.html"), "rb") as page:
            return page.read()

    def _page_headers(self, length, extra=()):
        self.send_response(200)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def _redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    # The misbehaviours, one per IMEI.

    def _silent(self):
        """Takes the request and never answers: waits until the client
        goes away."""
        self.close_connection = True
        try:
            while self.rfile.read(1):
                pass
        except OSError:
            pass

    def _cut_at(self, marker, keep_marker):
        """Promises the default page and closes the connection within it,
        before `marker` or right behind it."""
        content = self._default_page()
        at = content.index(marker) + (len(marker) if keep_marker else 0)
        self._page_headers(len(content))
        self.wfile.write(content[:at])
        self.wfile.flush()
        self.close_connection = True

    def _cut_before_markers(self):
        self._cut_at(b"<h4>", keep_marker=False)

    def _cut_after_markers(self):
        self._cut_at(b"</span></p>\n</div>", keep_marker=True)

    def _cut_before_body(self):
        self._cut_at(b"<!DOCTYPE", keep_marker=False)

    def _filler_then_result(self, size, end_at_date=False):
        """`size` bytes of filler in UTF-8 (ASCII and Chinese), streamed,
        with the default page's result at the very end; with `end_at_date`
        the body ends with the last byte of the date's end marker."""
        tail = self._default_page()
        tail = tail[tail.index(b"<div"):]
        if end_at_date:
            date_end = "2023-05-06</span></p>".encode("utf-8")
            tail = tail[:tail.index(date_end) + len(date_end)]
        block = ("<p>填充 filler 內容 0123456789</p>\n" * 64).encode("utf-8")
        chunk = block * (1024 * 1024 // len(block))
        self._page_headers(size)
        left = size - len(tail)
        try:
            while left >= len(chunk):
                self.wfile.write(chunk)
                left -= len(chunk)
            self.wfile.write(b" " * left + tail)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            # The client stopped reading and closed the connection.
            self.close_connection = True

    def _huge_body(self):
        self._filler_then_result(HUGE_BODY_SIZE)

    def _oversized_body(self):
        self._filler_then_result(OVERSIZED_BODY_SIZE)

    def _page_at_cap(self):
        self._filler_then_result(PAGE_CAP, end_at_date=True)

    def _page_over_cap(self):
        self._filler_then_result(PAGE_CAP + 1, end_at_date=True)

    def _send_until_gone(self, block, imei):
        """Sends `block` (at most BODY_BLOCK bytes) over and over until the
        client goes away, and records what went when (UNREAD_BODIES_PATH)."""
        record = {"imei": imei, "sends": [[time.time(), 0]], "closed": None}
        with _unread_bodies_lock:
            _unread_bodies.append(record)
        sent = 0
        try:
            while True:
                self.wfile.write(block)
                sent += len(block)
                with _unread_bodies_lock:
                    record["sends"].append([time.time(), sent])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        with _unread_bodies_lock:
            record["closed"] = time.time()

    def _redirect_endless_body(self):
        """302 to the registration page, with a chunked body that never
        ends."""
        self.send_response(302)
        self.send_header("Location", "https://" + HOST + "/hk/registration")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        data = b"r" * (BODY_BLOCK - 12)
        self._send_until_gone(b"%x\r\n" % len(data) + data + b"\r\n",
                              "hostile-redirect-endless-body")

    def _redirect_huge_length(self):
        """302 to the registration page with a Content-Length of 100 GB,
        and bytes until the client goes away."""
        self.send_response(302)
        self.send_header("Location", "https://" + HOST + "/hk/registration")
        self.send_header("Content-Length", str(HUGE_LENGTH))
        self.end_headers()
        self._send_until_gone(b"r" * BODY_BLOCK,
                              "hostile-redirect-huge-length")

    def _trickle(self):
        """The default page, TRICKLE_BYTES at a time with TRICKLE_PAUSE
        seconds between: always a byte before the receive limit of 30 s."""
        content = self._default_page()
        self._page_headers(len(content))
        try:
            for at in range(0, len(content), TRICKLE_BYTES):
                self.wfile.write(content[at:at + TRICKLE_BYTES])
                self.wfile.flush()
                time.sleep(TRICKLE_PAUSE)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def _cookie_flood(self):
        """The default page with FLOOD_COOKIES cookies of about
        FLOOD_COOKIE_SIZE bytes each, under names never used before."""
        global _flood_serial
        with _lock:
            _flood_serial += 1
            serial = _flood_serial
        value = "v" * (FLOOD_COOKIE_SIZE - 40)
        cookies = [("Set-Cookie", f"flood{serial:06d}x{n:02d}={value}; Path=/")
                   for n in range(FLOOD_COOKIES)]
        content = self._default_page()
        self._page_headers(len(content), cookies)
        self.wfile.write(content)

    def _session_then_crumbs(self):
        """The default page. With the first such reply, a session cookie
        for the store's own host; with every one, FLOOD_COOKIES small
        cookies for all of mi.com, under names never used before."""
        with _lock:
            _crumb_serial.append(True)
            serial = len(_crumb_serial)
        cookies = [("Set-Cookie", f"crumb{serial:06d}x{n:02d}=c; "
                                  "Domain=mi.com; Path=/")
                   for n in range(FLOOD_COOKIES)]
        if serial == 1:
            cookies.insert(0, ("Set-Cookie", "session=s1; Path=/"))
        content = self._default_page()
        self._page_headers(len(content), cookies)
        self.wfile.write(content)

    def _huge_headers(self):
        """The default page behind a header block of HUGE_HEADERS_SIZE bytes,
        in lines of 100 bytes."""
        count = HUGE_HEADERS_SIZE // 100
        filler = [(f"X-Filler-{n:06d}", "f" * 82) for n in range(count)]
        content = self._default_page()
        self._page_headers(len(content), filler)
        self.wfile.write(content)

    def _stall_after_page(self):
        """The whole page, under a Content-Length STALL_SHORTFALL bytes
        longer; then nothing more, until the client goes away."""
        content = self._default_page()
        self._page_headers(len(content) + STALL_SHORTFALL)
        self.wfile.write(content)
        self.wfile.flush()
        self._silent()

    def _begin_outage(self):
        """The first time: the store refuses from this request on (which it
        resets too), for OUTAGE_SECONDS. Later, the default page."""
        with _lock:
            first = not _outage_begun
            _outage_begun.append(True)
        if not first:
            content = self._default_page()
            self._page_headers(len(content))
            return self.wfile.write(content)
        set_store_mode("refuse", OUTAGE_SECONDS)
        self.close_connection = True
        reset(self.connection)

    def _redirect_loop(self):
        self._redirect("https://" + HOST + LOOP_PATH)

    def _redirect_to_http(self):
        self._redirect("http://" + HOST + "/hk/registration")


HOSTILE = {
    "hostile-silent": StoreHandler._silent,
    "hostile-cut-before-body": StoreHandler._cut_before_body,
    "hostile-cut-before-markers": StoreHandler._cut_before_markers,
    "hostile-cut-after-markers": StoreHandler._cut_after_markers,
    "hostile-huge-body": StoreHandler._huge_body,
    "hostile-oversized-body": StoreHandler._oversized_body,
    "hostile-huge-headers": StoreHandler._huge_headers,
    "hostile-redirect-loop": StoreHandler._redirect_loop,
    "hostile-redirect-to-http": StoreHandler._redirect_to_http,
    "hostile-stall-after-page": StoreHandler._stall_after_page,
    # A CR in the Location's query, with a header line behind it.
    "hostile-location-cr": lambda handler: handler._redirect(
        "https://" + HOST + "/hk/p?\rCookie:stolen=1"),
    # To the port that never answers the TLS handshake.
    "hostile-silent-handshake": lambda handler: handler._redirect(
        "https://%s:%d/hk/registration" % (HOST, SILENT_PORT)),
    "hostile-redirect-endless-body": StoreHandler._redirect_endless_body,
    "hostile-redirect-huge-length": StoreHandler._redirect_huge_length,
    "hostile-trickle": StoreHandler._trickle,
    "hostile-page-at-cap": StoreHandler._page_at_cap,
    "hostile-page-over-cap": StoreHandler._page_over_cap,
    "cookie-flood": StoreHandler._cookie_flood,
    "session-then-crumbs": StoreHandler._session_then_crumbs,
    "outage-refuse-%ds" % OUTAGE_SECONDS: StoreHandler._begin_outage,
}
# HTTP error statuses and a slow page (see store_statuses.py).
HOSTILE.update(store_statuses.BEHAVIOURS)
for _length in LONG_LOCATION_LENGTHS:
    HOSTILE["hostile-location-%d" % _length] = (
        lambda handler, length=_length: handler._redirect(long_location(length)))


def hold_silent_port(address):
    """Takes every connection to SILENT_PORT and keeps it open, silent."""
    listener = socket.create_server((address, SILENT_PORT))
    held = []

    def accept():
        while True:
            held.append(listener.accept()[0])
    threading.Thread(target=accept, daemon=True).start()


def imei_of(body):
    """The IMEI of the form body "imei=<IMEI>", as text."""
    imei = body[len(b"imei="):] if body.startswith(b"imei=") else b""
    return imei.decode("latin-1")


class TlsServer(http.server.ThreadingHTTPServer):
    """HTTPS: each connection is wrapped with `context` as it stands when
    the connection comes, so that a new context serves the next ones."""

    context = None
    connection_log = None
    # The connections of the silent mode, kept open.
    held = []

    def get_request(self):
        while True:
            connection, address = self.socket.accept()
            mode = store_mode()
            if self.connection_log:
                with _lock, open(self.connection_log, "a") as log:
                    log.write(json.dumps({"time": time.time(),
                                          "mode": mode}) + "\n")
            if mode == "refuse":
                reset(connection)
            elif mode == "silent":
                self.held.append(connection)
            else:
                try:
                    return (self.context.wrap_socket(connection,
                                                     server_side=True),
                            address)
                except OSError:
                    self.connection_ended()
                    raise

    def connection_ended(self):
        """Logs that a connection it took in a mode that answers is over
        (Sandbox.settle() waits for every one)."""
        if self.connection_log:
            with _lock, open(self.connection_log, "a") as log:
                log.write(json.dumps({"time": time.time(), "ended": True})
                          + "\n")


def tls_context(cert, key):
    """A server context of its own (its own session ticket keys too)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def bind_servers(address, plain_http):
    """The HTTPS server on port 443 and, with `plain_http`, the plain one on
    port 80 of the same address."""
    candidates = [address] if address else [f"127.0.0.{n}" for n in range(1, 30)]
    for candidate in candidates:
        servers = []
        try:
            servers.append(TlsServer((candidate, 443), StoreHandler))
            if plain_http:
                servers.append(
                    http.server.ThreadingHTTPServer((candidate, 80), StoreHandler))
            return servers
        except OSError:
            for server in servers:
                server.server_close()
            if address:
                raise
    sys.exit("fake_store: no free loopback address with port 443")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--address")
    parser.add_argument("--plain-http", action="store_true")
    parser.add_argument("--mode", choices=MODES, default="answer")
    parser.add_argument("--connection-log")
    args = parser.parse_args()
    set_store_mode(args.mode)

    servers = bind_servers(args.address, args.plain_http)
    for server, scheme in zip(servers, ("https", "http")):
        server.daemon_threads = True
        server.pages = args.pages
        server.log_path = args.log
        server.scheme = scheme
    server = servers[0]
    server.context = tls_context(args.cert, args.key)
    server.connection_log = args.connection_log

    # A new context, as another server would have: sessions that clients
    # keep from the old certificate do not resume with the new one.
    def reload_certificate(_signum, _frame):
        server.context = tls_context(args.cert, args.key)
        print("reloaded", flush=True)
    signal.signal(signal.SIGHUP, reload_certificate)

    def switch_mode(signum, _frame):
        mode = "refuse" if signum == signal.SIGUSR1 else "answer"
        set_store_mode(mode)
        print("mode", mode, flush=True)
    signal.signal(signal.SIGUSR1, switch_mode)
    signal.signal(signal.SIGUSR2, switch_mode)
    for plain in servers[1:]:
        threading.Thread(target=plain.serve_forever, daemon=True).start()
    hold_silent_port(server.server_address[0])
    print("listening", server.server_address[0], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
