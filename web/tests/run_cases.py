#!/usr/bin/env python3
"""Runs the web request scenario table against one build of the client.

Each case in the data folder describes what the loopback servers answer, the
WebRequest calls the client makes, and what the servers must receive and the
caller must get back. The script makes a throw-away CA and server
certificates with openssl, starts an HTTP server, two HTTPS servers (one with
a certificate from the test CA, one from a CA nobody trusts) and tinyproxy,
all on 127.0.0.1, and runs the client in a mount namespace whose
/etc/ssl/certs holds only the test CA and whose /etc/hosts names the test
hosts (tests/support/private_trust.py). Nothing outside that namespace
learns to trust the test CA.

Exit status: 0 when every case passes, 1 when one fails, 77 when the cases
cannot run here (not root, so no private mount namespace).
"""

import argparse
import hashlib
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))

from private_trust import (make_authority, make_server_certificate,  # noqa: E402
                           make_trust_store, with_private_mounts, write_hosts)

# The host names the cases use; both lead to 127.0.0.1.
TEST_HOSTS = ("orlecta.test", "alias.test")

# ---------------------------------------------------------------- case files


def unescape(text):
    """Values in case files use \\r, \\n, \\t, \\\\ and \\xHH escapes;
    "@pattern:N" stands for N bytes of the test pattern."""
    if text.startswith("@pattern:"):
        return pattern(int(text[len("@pattern:"):]))
    out = bytearray()
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i:i + 1]
        if c == b"\\" and i + 1 < len(raw):
            n = raw[i + 1:i + 2]
            if n == b"r":
                out += b"\r"
            elif n == b"n":
                out += b"\n"
            elif n == b"t":
                out += b"\t"
            elif n == b"\\":
                out += b"\\"
            elif n == b"x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 2
            else:
                out += c + n
            i += 2
            continue
        out += c
        i += 1
    return bytes(out)


SECTION = re.compile(r"^<(\w[\w-]*)([^>]*)>\n(.*?)^</\1>\n", re.S | re.M)
ATTRIBUTE = re.compile(r'(\w[\w-]*)="([^"]*)"')


class Case:
    def __init__(self, path, variables):
        self.name = os.path.basename(path)
        text = open(path, encoding="utf-8").read()
        for key, value in variables.items():
            text = text.replace(key, value)
        self.sections = []
        for m in SECTION.finditer(text):
            attrs = dict(ATTRIBUTE.findall(m.group(2)))
            self.sections.append((m.group(1), attrs, m.group(3)))
        # Outside the sections only comments and blank lines may stand, so
        # that a section spelled wrong cannot drop its checks unnoticed.
        for line in SECTION.sub("", text).splitlines():
            if line.strip() and not line.startswith("#"):
                raise ValueError("%s: text outside a section: %r" %
                                 (self.name, line))

    def all(self, tag):
        return [(a, b) for t, a, b in self.sections if t == tag]

    def one(self, tag, default=""):
        found = self.all(tag)
        return found[0][1].strip() if found else default

    def backends(self):
        text = self.one("backends")
        return text.split() if text else ["native", "wine"]


def key_values(body):
    """'key: value' lines; a key alone is present with the empty value."""
    values = {}
    for line in body.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        if ":" in line:
            key, value = line.split(":", 1)
            values[key.strip()] = value[1:] if value.startswith(" ") else value
        else:
            values[line.strip()] = ""
    return values


def reply_bytes(attrs, body):
    """The scripted reply: header lines end in CRLF (LF alone with
    eol="lf"); the body follows the first empty line with its own escapes.
    With header-size="N", filler lines after the written ones make the
    header block (status line to empty line) exactly N bytes."""
    head, _, rest = body.partition("\n\n")
    eol = "\n" if attrs.get("eol") == "lf" else "\r\n"
    lines = head.split("\n")
    if "header-size" in attrs:
        lines += filler_lines(int(attrs["header-size"]) -
                              len(eol.join(lines) + eol * 2), len(eol))
    data = eol.join(lines).encode("latin-1") + (eol * 2).encode()
    if rest.endswith("\n"):
        rest = rest[:-1]
    return data + unescape(rest)


def filler_lines(size, eol_size):
    """Header lines "X-Filler-NNNNNN: fff..." that take `size` bytes with
    their line ends: 100 each, the last one 100 to 199."""
    lines = []
    while size > 0:
        length = 100 if size >= 200 else size
        name = "X-Filler-%06d: " % len(lines)
        lines.append(name + "f" * (length - len(name) - eol_size))
        size -= length
    return lines


def pattern(size):
    block = bytes(range(256)) * 4096
    whole, part = divmod(size, len(block))
    return block * whole + block[:part]


# ------------------------------------------------------------------ servers


class Recorder:
    """What the servers were asked during one run of one case."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset({})

    def reset(self, replies):
        with self.lock:
            self.replies = replies
            self.requests = []
            self.connections = {}
            self.handshakes = {}
            self.resumed = {}
            # CONNECTs that brought credentials, by proxy.
            self.connects = {}

    def count(self, table, server):
        with self.lock:
            table[server] = table.get(server, 0) + 1


def read_request(sock, pending):
    while b"\r\n\r\n" not in pending:
        data = sock.recv(65536)
        if not data:
            return None, b""
        pending += data
    head, pending = pending.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    chunked = False
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
        if name.strip().lower() == "transfer-encoding" and "chunked" in value.lower():
            chunked = True
    if chunked:
        body = b""
        while True:
            while b"\r\n" not in pending:
                pending += sock.recv(65536)
            size_line, pending = pending.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            while len(pending) < size + 2:
                pending += sock.recv(65536)
            body += pending[:size]
            pending = pending[size + 2:]
            if size == 0:
                break
    else:
        while len(pending) < length:
            data = sock.recv(65536)
            if not data:
                break
            pending += data
        body, pending = pending[:length], pending[length:]
    return (lines, body), pending


def serve_connection(recorder, name, sock, context):
    recorder.count(recorder.connections, name)
    try:
        sock.settimeout(90)
        if context is not None:
            sock = context.wrap_socket(sock, server_side=True)
            if sock.session_reused:
                recorder.count(recorder.resumed, name)
            else:
                recorder.count(recorder.handshakes, name)
        pending = b""
        while True:
            request, pending = read_request(sock, pending)
            if request is None:
                return
            lines, body = request
            method, target, version = (lines[0].split(" ") + ["", ""])[:3]
            with recorder.lock:
                recorder.requests.append({
                    "server": name, "method": method, "target": target,
                    "version": version, "headers": lines[1:], "body": body})
                replies = recorder.replies
            path = target
            if "://" in path:
                path = "/" + path.split("://", 1)[1].partition("/")[2]
            reply = replies.get(path) or replies.get(path.split("?")[0])
            if reply is None:
                sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                continue
            mode = reply.get("mode", "")
            if mode == "silent":
                # Accepts the request and never answers.
                while sock.recv(65536):
                    pass
                return
            data = reply["data"]
            if "size" in reply:
                data = data + pattern(int(reply["size"]))
            sock.sendall(data)
            if mode == "endless":
                # A body without end, until the client goes away.
                block = pattern(1 << 20)
                while True:
                    sock.sendall(block)
            if mode in ("cut", "close"):
                return
    except (OSError, ssl.SSLError, ValueError):
        return
    finally:
        try:
            sock.close()
        except OSError:
            pass


class Server:
    def __init__(self, recorder, name, context=None):
        self.recorder = recorder
        self.name = name
        self.context = context
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            sock, _ = self.listener.accept()
            threading.Thread(target=serve_connection, daemon=True,
                             args=(self.recorder, self.name, sock,
                                   self.context)).start()


class StubbornProxy:
    """A proxy that asks for credentials (407) and refuses the first CONNECT
    that brings them with a 407 too, as a proxy does whose user store was
    slow to answer; the CONNECTs after that it lets through, to the host and
    port asked for. Counts the CONNECTs with credentials as "connects" of
    "stubborn"."""

    def __init__(self, recorder):
        self.recorder = recorder
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            sock, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(sock,),
                             daemon=True).start()

    def serve(self, sock):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                data = sock.recv(65536)
                if not data:
                    return
                head += data
            lines = head.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            method, target = (lines[0].split(" ") + [""])[:2]
            credentials = any(line.lower().startswith("proxy-authorization:")
                              for line in lines[1:])
            if credentials:
                self.recorder.count(self.recorder.connects, "stubborn")
            with self.recorder.lock:
                refused = not credentials or \
                    self.recorder.connects.get("stubborn", 0) < 2
            if method != "CONNECT" or refused:
                sock.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
                # Closed gently: the reply's end first, then what the client
                # still sends is read until it closes too. A socket closed
                # with bytes unread sends a reset, which can reach the
                # client before it has read the 407.
                sock.shutdown(socket.SHUT_WR)
                sock.settimeout(5)
                while sock.recv(65536):
                    pass
                return
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host, int(port)), timeout=30)
            sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            threading.Thread(target=self.pipe, args=(upstream, sock),
                             daemon=True).start()
            self.pipe(sock, upstream)
        except (OSError, ValueError):
            pass
        finally:
            sock.close()

    @staticmethod
    def pipe(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass


# ------------------------------------------------------------- certificates


def prepare(work):
    """Certificates, the trust store folder and the hosts file."""
    make_authority(work, "ca")
    make_authority(work, "rogue-ca")
    make_server_certificate(work, "server", "ca", "orlecta.test")
    make_server_certificate(work, "rogue", "rogue-ca", "orlecta.test")
    make_trust_store(work, "ca")
    write_hosts(os.path.join(work, "hosts"),
                {name: "127.0.0.1" for name in TEST_HOSTS})


def tls_context(work, stem):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, stem + ".crt"),
                            os.path.join(work, stem + ".key"))
    return context


def start_proxy(work, name="tinyproxy", auth=None):
    """tinyproxy on a free loopback port, its files named after `name`; with
    `auth`, a "user password" line it asks for (BasicAuth)."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    log = os.path.join(work, name + ".log")
    open(log, "w").close()
    os.chmod(log, 0o666)
    conf = os.path.join(work, name + ".conf")
    with open(conf, "w") as f:
        f.write("User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\n"
                "Timeout 60\nLogFile \"%s\"\nLogLevel Connect\n"
                "MaxClients 20\nAllow 127.0.0.1\n" % (port, log))
        if auth:
            f.write("BasicAuth %s\n" % auth)
    process = subprocess.Popen(["tinyproxy", "-d", "-c", conf],
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return process, port, log


# ------------------------------------------------------------------- client


def hexed(value):
    return value.hex() if isinstance(value, bytes) else value.encode("latin-1").hex()


INTEGER_KEYS = ("method", "noRedirect", "mergeWithSent", "repeat",
                "maxBodySize")


def write_calls(case, path):
    with open(path, "w") as f:
        for attrs, body in case.all("call"):
            values = key_values(body)
            if "repeat" in attrs:
                values["repeat"] = attrs["repeat"]
            for key, value in values.items():
                if key in INTEGER_KEYS:
                    f.write("%s=%s\n" % (key, value))
                else:
                    f.write("%s=%s\n" % (key, unescape(value).hex()))
            f.write("call\n")


def parse_output(text):
    calls = []
    for line in text.splitlines():
        line = line.rstrip("\r")
        if line.startswith("call "):
            calls.append({})
            continue
        key, _, value = line.partition("=")
        if not calls or not key:
            continue
        if key == "resultSize":
            calls[-1][key] = int(value)
        elif value == "-":
            calls[-1][key] = None
        else:
            calls[-1][key] = bytes.fromhex(value)
    return calls


# --------------------------------------------------------------- assertions


def check_requests(case, backend, recorder, problems, notes):
    expected = [(a, b) for a, b in case.all("request")
                if backend in a.get("backends", backend).split()]
    allowed = [re.compile(p.strip()) for _, b in case.all("allow-header")
               for p in b.splitlines() if p.strip()]
    if backend == "wine":
        # WinINet under Wine adds this line to a request other than GET and
        # HEAD when its reply may not be cached, as the Windows transport
        # asks of every request.
        allowed.append(re.compile("Cache-Control: no-cache"))
    received = [r for r in recorder.requests]
    count = case.one("request-count")
    if count and len(received) != int(count):
        problems.append("server got %d requests, expected %s" %
                        (len(received), count))
    if not count and expected and len(received) != len(expected):
        problems.append("server got %d requests, expected %d: %s" % (
            len(received), len(expected),
            [r["method"] + " " + r["target"] for r in received]))
    for index, ((attrs, body), got) in enumerate(zip(expected, received)):
        head, _, want_body = body.partition("\n\n")
        lines = head.split("\n")
        want_line = lines[0]
        got_line = "%s %s %s" % (got["method"], got["target"], got["version"])
        if want_line != got_line:
            problems.append("request %d: line %r, expected %r" %
                            (index + 1, got_line, want_line))
        want_headers = set(lines[1:])
        got_headers = set(got["headers"])
        missing = want_headers - got_headers
        if missing:
            problems.append("request %d: missing header lines %s" %
                            (index + 1, sorted(missing)))
        extra = {h for h in got_headers - want_headers
                 if not any(p.fullmatch(h) for p in allowed)}
        if extra:
            problems.append("request %d: unexpected header lines %s" %
                            (index + 1, sorted(extra)))
        order = [h for h in got["headers"]]
        notes.append("request %d header order: %s" % (
            index + 1, " | ".join(h.split(":")[0] for h in order)))
        if want_body.endswith("\n"):
            want_body = want_body[:-1]
        if attrs.get("body") != "any" and got["body"] != unescape(want_body):
            problems.append("request %d: body %r, expected %r" % (
                index + 1, got["body"][:80], unescape(want_body)[:80]))


def check_results(case, backend, calls, work, problems):
    for attrs, body in case.all("result"):
        if backend not in attrs.get("backends", backend).split():
            continue
        number = int(attrs.get("call", "1"))
        if number > len(calls):
            problems.append("call %d gave no output" % number)
            continue
        got = calls[number - 1]
        for key, value in key_values(body).items():
            if key == "result":
                data = open(os.path.join(work, "result-%d.bin" % number),
                            "rb").read()
                if data != unescape(value):
                    problems.append("call %d: result %r, expected %r" % (
                        number, data[:120], unescape(value)[:120]))
            elif key == "resultSize":
                if got.get("resultSize") != int(value):
                    problems.append("call %d: result size %s, expected %s" % (
                        number, got.get("resultSize"), value))
            elif key == "resultPattern":
                data = open(os.path.join(work, "result-%d.bin" % number),
                            "rb").read()
                want = pattern(int(value))
                if hashlib.sha256(data).digest() != hashlib.sha256(want).digest():
                    problems.append("call %d: result is not the %s-byte pattern"
                                    " (got %d bytes)" % (number, value, len(data)))
            else:
                want = None if value == "-" else unescape(value)
                if got.get(key, b"<missing>") != want:
                    problems.append("call %d: %s %r, expected %r" % (
                        number, key, got.get(key), want))


def check_server_counts(case, recorder, problems, figures):
    wanted = key_values(case.one("server-counts"))
    for key, value in wanted.items():
        table = {"connections": recorder.connections,
                 "handshakes": recorder.handshakes,
                 "resumed": recorder.resumed,
                 "connects": recorder.connects}[key.split(".")[0]]
        server = key.split(".")[1]
        got = table.get(server, 0)
        figures.append("%s=%d" % (key, got))
        if got != int(value):
            problems.append("%s: %d, expected %s" % (key, got, value))


# --------------------------------------------------------------------- main


# How a client under Wine killed by a signal is reported.
WINE_SIGNAL_EXIT = "the Wine process was killed by signal"


def run_case(case, backend, args, recorder, proxy_log, root):
    work = tempfile.mkdtemp(prefix=case.name + "-", dir=root)
    replies = {}
    for attrs, body in case.all("reply"):
        entry = dict(attrs)
        entry["data"] = reply_bytes(attrs, body)
        replies[attrs["path"]] = entry
    recorder.reset(replies)
    log_start = os.path.getsize(proxy_log)
    write_calls(case, os.path.join(work, "calls.txt"))
    command = [args.client, "calls.txt"]
    if args.wine:
        command = [args.wine] + command
    limit = float(case.one("time-limit", "60"))
    problems, notes, figures = [], [], []
    started = time.monotonic()
    # Output goes to files, not pipes: Wine's helper processes inherit the
    # client's standard handles and outlive it.
    out_path = os.path.join(work, "output.txt")
    err_path = os.path.join(work, "errors.txt")
    try:
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=limit)
        if done.returncode < 0:
            problems.append("%s %d: %s" % (
                WINE_SIGNAL_EXIT if args.wine else "client killed by signal",
                -done.returncode, open(err_path, "rb").read()[-400:]))
        elif done.returncode != 0:
            problems.append("client exited with %d: %s" % (
                done.returncode, open(err_path, "rb").read()[-400:]))
    except subprocess.TimeoutExpired:
        problems.append("client still running after %.0f s" % limit)
    output = open(out_path, "rb").read().decode("latin-1")
    elapsed = time.monotonic() - started
    time.sleep(0.05)  # the servers log what they got
    calls = parse_output(output)
    check_requests(case, backend, recorder, problems, notes)
    check_results(case, backend, calls, work, problems)
    check_server_counts(case, recorder, problems, figures)
    with open(proxy_log, errors="replace") as f:
        f.seek(log_start)
        logged = f.read()
    for _, body in case.all("proxy-log"):
        for needle in body.splitlines():
            if needle.strip() and needle.strip() not in logged:
                problems.append("proxy log lacks %r" % needle.strip())
    for _, body in case.all("proxy-log-absent"):
        for needle in body.splitlines():
            if needle.strip() and needle.strip() in logged:
                problems.append("proxy log has %r" % needle.strip())
    if not problems:
        shutil.rmtree(work, ignore_errors=True)
    return problems, notes, figures, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--wine", help="runs the client under this command")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--slow", action="store_true",
                        help="run only the slow cases (time limits)")
    parser.add_argument("--only", nargs="*", help="case file names")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    args.client = os.path.abspath(args.client)

    if os.geteuid() != 0:
        print("skipped: a private mount namespace for the test CA needs root")
        return 77

    if "ORLECTA_WEB_TEST_ROOT" not in os.environ:
        # Enter a mount namespace of our own in which the test CA is the
        # whole trust store and the test host names resolve to loopback.
        root = tempfile.mkdtemp(prefix="orlecta-web-")
        os.chmod(root, 0o755)
        prepare(root)
        env = dict(os.environ, ORLECTA_WEB_TEST_ROOT=root)
        status = subprocess.run(
            with_private_mounts(os.path.join(root, "hosts"),
                                os.path.join(root, "certs"),
                                [sys.executable, *sys.argv]),
            env=env, stdin=subprocess.DEVNULL).returncode
        if status == 0:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("work files kept in", root)
        return status

    root = os.environ["ORLECTA_WEB_TEST_ROOT"]
    recorder = Recorder()
    http = Server(recorder, "http")
    https = Server(recorder, "https", tls_context(root, "server"))
    rogue = Server(recorder, "rogue", tls_context(root, "rogue"))
    proxy, proxy_port, proxy_log = start_proxy(root)
    auth_proxy, auth_proxy_port, _ = start_proxy(root, "auth-proxy",
                                                 auth="user pass")
    stubborn = StubbornProxy(recorder)
    # A port bound and not listening: connections to it are refused.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    variables = {
        # The HTTP server's port plus 65536: the same port, taken modulo 65536.
        "%HTTPPORTWRAPPED": str(http.port + 65536),
        "%HTTPPORT": str(http.port),
        "%HTTPSPORT": str(https.port),
        "%HTTPS": "https://orlecta.test:%d" % https.port,
        "%HTTP": "http://orlecta.test:%d" % http.port,
        "%ALIAS": "https://alias.test:%d" % https.port,
        "%ROGUE": "https://orlecta.test:%d" % rogue.port,
        "%PROXY": "127.0.0.1:%d" % proxy_port,
        # A proxy that asks for the user name "user" and the password "pass".
        "%AUTHPROXY": "127.0.0.1:%d" % auth_proxy_port,
        "%STUBBORNPROXY": "127.0.0.1:%d" % stubborn.port,
        "%CLOSEDPORT": str(closed.getsockname()[1]),
        # A path one byte longer than the longest Location that is followed
        # (kMaxLocationLength in web/location.h).
        "%OVERLONG": "/" + "o" * 8192,
    }
    backend = "wine" if args.wine else "native"
    if args.wine:
        # One Wine server for all cases, kept up between client runs: each
        # start of a client then takes a fraction of a second, not three.
        subprocess.run(["wineserver", "-p10"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = sorted(n for n in os.listdir(args.cases) if not n.startswith("."))
    if args.only:
        names = [n for n in names if n in args.only]
    failed = 0
    try:
        for name in names:
            case = Case(os.path.join(args.cases, name), variables)
            if ("slow" in case.one("keywords").split()) != args.slow:
                continue
            title = case.one("name")
            if backend not in case.backends():
                print("SKIP %-28s %s (%s)" % (name, title,
                                              case.one("skip-reason")))
                continue
            problems, notes, figures, elapsed = run_case(
                case, backend, args, recorder, proxy_log, root)
            if args.wine and problems and all(
                    p.startswith(WINE_SIGNAL_EXIT) for p in problems):
                # Wine itself, under load, now and then dies by a signal
                # as the client exits, its work done and checked (about
                # one run in a hundred; the Windows build of before these
                # tests did the same). One more run tells that apart from
                # a client that crashes.
                print("     . %s; the case runs again" % problems[0])
                problems, notes, figures, elapsed = run_case(
                    case, backend, args, recorder, proxy_log, root)
            status = "FAIL" if problems else "ok  "
            extra = (" [" + ", ".join(figures) + "]") if figures else ""
            print("%s %-28s %s (%.1f s)%s" % (status, name, title, elapsed,
                                               extra))
            for problem in problems:
                print("     - " + problem)
            if args.verbose:
                for note in notes:
                    print("     . " + note)
            failed += bool(problems)
    finally:
        for process in (proxy, auth_proxy):
            process.terminate()
            process.wait()
        closed.close()
    print("%s: %d case(s) failed" % (backend, failed) if failed else
          "%s: all cases passed" % backend)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
