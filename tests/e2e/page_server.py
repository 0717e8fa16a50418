"""`orlecta serve` run for a test against the fake store, and spoken to.

PageServer starts the program's page server in a Sandbox (tests/e2e/
sandbox.py): the program runs under `unshare -m` with the private hosts
file and trust store, which hide nothing from the network, so its
loopback port is reached from here as from a browser. It reads the line
the program prints, the page's address with its access token, and makes
requests as the page does (the token, the Origin of a POST) or, told so,
without them.

  with PageServer(sandbox, program_argv, ["-j", "4"]) as server:
      server.start_run(["860000000000001", "two-h4"])
      progress = server.wait_until_ended()
      code = server.interrupt()      # Ctrl-C: the exit code

program_argv is the program's command line before its options (["wine",
"orlecta.exe"] for the Windows build). Unless its options name a ledger
(--ledger FILE, --no-ledger) or default_ledger=True says to keep the
default one, the server runs with --no-ledger: a test's answers never go to
the user's data folder, nor come from an earlier test's. `env` changes the
program's environment (a name given None is removed).
"""

import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time

# How long the program may take to print its address (Wine's start-up in a
# fresh prefix is most of it).
START_LIMIT = 60
ADDRESS = re.compile(rb"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\r?\n$")
ENDED = ("done", "stopped", "gave-up", "failed")


def free_port():
    """A port of 127.0.0.1 with nothing listening on it now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def list_body(lines):
    """A list as the page sends it: UTF-8, one line each, LF ends."""
    return "".join(line + "\n" for line in lines).encode("utf-8")


class PageServer:

    def __init__(self, sandbox, program_argv, options=(), port=None,
                 default_ledger=False, env=None):
        self.sandbox = sandbox
        options = list(options)
        if not default_ledger and not any(
                o == "--no-ledger" or o.startswith("--ledger") for o in options):
            options.append("--no-ledger")
        self.argv = list(program_argv) + ["serve", "--port",
                                          str(port or free_port()),
                                          *options]
        self.env = {name: value for name, value in
                    {**os.environ, **(env or {})}.items() if value is not None}
        self.process = None

    def __enter__(self):
        # Standard error to a file: under Wine the prefix's server and
        # services may hold a pipe open after the program has ended.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            self.sandbox.command(self.argv), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=self.errors, env=self.env)
        line = self._first_line()
        found = ADDRESS.match(line)
        if not found:
            self.process.kill()
            self.process.wait()
            errors = self.stderr()
            self.__exit__(None, None, None)
            raise RuntimeError(f"orlecta serve printed {line!r}, "
                               f"standard error {errors!r}")
        self.url = line.strip().decode("ascii")
        self.port = int(found.group(1))
        self.token = found.group(2).decode("ascii")
        self.host = f"127.0.0.1:{self.port}"
        self.origin = "http://" + self.host
        # Whatever else it prints is read, so that it never blocks on a
        # full pipe.
        self.more_output = b""
        self._reader = threading.Thread(target=self._read_rest, daemon=True)
        self._reader.start()
        return self

    def _first_line(self):
        got = {}
        reader = threading.Thread(
            target=lambda: got.setdefault("line", self.process.stdout.readline()),
            daemon=True)
        reader.start()
        reader.join(START_LIMIT)
        return got.get("line", b"")

    def _read_rest(self):
        self.more_output = self.process.stdout.read()

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            self.process.stdout.close()
        self.errors.close()

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read()

    def interrupt(self, limit=20):
        """Ctrl-C (SIGINT): the exit code, and the seconds it took to end."""
        sent = time.monotonic()
        self.process.send_signal(signal.SIGINT)
        code = self.process.wait(limit)
        return code, time.monotonic() - sent

    # Requests. Each goes on a connection of its own.

    def request(self, method, path, body=None, headers=None, token=True,
                origin=None, host=None, timeout=30):
        """(status, headers as a dict with lower-case names, body). As the
        page sends it unless told: Host 127.0.0.1:PORT, the token in its
        header, and for a POST the page's Origin. `token`: True, False or
        another token; `origin`: None for the page's own on a POST, False
        for none, or the Origin to send."""
        sent = {"Host": host or self.host}
        if token is True:
            sent["X-Orlecta-Token"] = self.token
        elif token:
            sent["X-Orlecta-Token"] = token
        if origin is None and method == "POST":
            origin = self.origin
        if origin:
            sent["Origin"] = origin
        if body is not None:
            sent["Content-Type"] = "text/plain; charset=utf-8"
        sent.update(headers or {})
        connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=sent)
            reply = connection.getresponse()
            return (reply.status,
                    {name.lower(): value for name, value in reply.getheaders()},
                    reply.read())
        finally:
            connection.close()

    def progress(self, start=0):
        status, _, body = self.request("GET", f"/api/progress?from={start}")
        if status != 200:
            raise RuntimeError(f"progress: {status} {body!r}")
        return json.loads(body)

    def start_run(self, lines):
        """Starts a run of `lines` (text): its total."""
        status, _, body = self.request("POST", "/api/start", list_body(lines))
        if status != 200:
            raise RuntimeError(f"start: {status} {body!r}")
        return json.loads(body)["total"]

    def stop_run(self):
        status, _, body = self.request("POST", "/api/stop", b"")
        if status != 200:
            raise RuntimeError(f"stop: {status} {body!r}")

    def wait_until(self, predicate, limit=120, every=0.05):
        """The progress (from 0) once `predicate` holds for it."""
        deadline = time.monotonic() + limit
        while True:
            progress = self.progress()
            if predicate(progress):
                return progress
            if time.monotonic() > deadline:
                raise AssertionError(f"still {progress['state']} after "
                                     f"{limit} s: {progress['answered']} of "
                                     f"{progress['total']} answered")
            time.sleep(every)

    def wait_until_ended(self, limit=120):
        return self.wait_until(lambda p: p["state"] in ENDED, limit)

    def export(self):
        """The page's CSV export, less the byte order mark it begins with
        (which it must)."""
        status, headers, body = self.request("GET", "/api/export.csv")
        if status != 200:
            raise RuntimeError(f"export: {status} {body!r}")
        if not body.startswith(b"\xef\xbb\xbf"):
            raise RuntimeError(f"export: no byte order mark: {body[:20]!r}")
        return body[3:]


def exchange(port, pieces, limit=60):
    """Sends the byte strings of `pieces` on a new connection to `port`,
    reading what comes back meanwhile, until the server ends the connection
    (or `limit` seconds pass). Returns (the bytes received, the bytes sent,
    whether the server ended the connection)."""
    sock = socket.create_connection(("127.0.0.1", port), 10)
    sock.setblocking(False)
    pieces = iter(pieces)
    received, sent, pending, ended = b"", 0, b"", False
    deadline = time.monotonic() + limit
    try:
        while time.monotonic() < deadline:
            if not pending and pieces is not None:
                pending = next(pieces, None)
                if pending is None:
                    pieces, pending = None, b""
            readable, writable, _ = select.select(
                [sock], [sock] if pending else [], [], 0.5)
            if readable:
                try:
                    data = sock.recv(1 << 16)
                except ConnectionResetError:
                    data = b""
                if not data:
                    ended = True
                    break
                received += data
            if writable and pending:
                try:
                    count = sock.send(pending[:1 << 16])
                except (BrokenPipeError, ConnectionResetError):
                    # The server has gone: what it said may still be there.
                    pieces, pending = None, b""
                    continue
                pending = pending[count:]
                sent += count
    finally:
        sock.close()
    return received, sent, ended


def replies_in(received):
    """The status codes of the status lines in `received`, in order,
    wherever they stand (a second reply follows the first's body at once)."""
    return [int(code) for code in
            re.findall(rb"HTTP/1\.[01] (\d{3}) ", received)]


def resident_kib(pid):
    """(VmHWM, VmRSS) of process `pid`, in KiB (Linux)."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "VmRSS"):
                values[name] = int(value.split()[0])
    return values["VmHWM"], values["VmRSS"]


def cli_csv(sandbox, program_argv, lines, options=(), limit=300):
    """What `--format csv` prints for `lines` (text) on standard input, as
    the command line reads it: code page 936 bytes."""
    stdin = "".join(line + "\n" for line in lines).encode("gbk")
    with tempfile.TemporaryFile() as errors:
        done = subprocess.run(
            sandbox.command(list(program_argv) + ["--format", "csv", "-q",
                                                   *options]),
            input=stdin, stdout=subprocess.PIPE, stderr=errors, timeout=limit)
    return done.returncode, done.stdout

