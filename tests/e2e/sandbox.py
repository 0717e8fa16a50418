#!/usr/bin/env python3
"""Runs the real program against the fake store, on this machine only.

The program is started under `unshare -m` with two bind mounts that no
other process sees: a hosts file that maps www.mi.com to the loopback
address the fake store listens on, and a trust store (/etc/ssl/certs)
holding only a certificate authority made for this run, which signed the
store's certificate for www.mi.com (see tests/support/private_trust.py).
Nothing in the program knows about it.

As a command (the demo): runs one program in the foreground, standard input
and output passed straight through, against the store and its pages:

  sandbox.py --pages DIR [--wine] -- PROGRAM [ARGS...]

Needs root (for unshare, the mounts and port 443), openssl and python3.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from private_trust import (make_authority, make_server_certificate,  # noqa: E402
                           make_trust_store, with_private_mounts, write_hosts)
from test_main import clear_proxy_settings  # noqa: E402

HOST = "www.mi.com"
STORE = os.path.join(HERE, "fake_store.py")

def quiet_loopback_address():
    """A loopback address on whose port 443 nothing listens, and the socket
    that keeps it so: bound there and never listening, it refuses every
    connection and no other process can bind the port until it is closed
    (a port found free and left so could be taken by a test running
    beside)."""
    for n in range(200, 250):
        address = f"127.0.99.{n}"
        holder = socket.socket()
        try:
            holder.bind((address, 443))
            return address, holder
        except OSError:
            holder.close()
    raise RuntimeError("no quiet loopback address")


class Sandbox:
    """The fake store and the private hosts file and trust store.

    trusted=False: the store's certificate comes from an authority the
    program does not trust. certificate_host: the name the store's
    certificate is made out to, www.mi.com unless told. listening=False:
    www.mi.com maps to a loopback address where nothing listens.
    plain_http=True: the store also answers plain HTTP on port 80 (see
    fake_store.py), and logs what comes there with "scheme": "http".
    mode="refuse" or "silent": the store is down from the start (see
    fake_store.py); connections() lists every connection it took.
    """

    def __init__(self, pages, trusted=True, listening=True,
                 certificate_host=HOST, plain_http=False, mode="answer"):
        self.pages = os.path.abspath(pages)
        self.trusted = trusted
        self.listening = listening
        self.certificate_host = certificate_host
        self.plain_http = plain_http
        self.mode = mode
        self.store = None
        self.holder = None

    def __enter__(self):
        # The program must reach this store: a proxy of the machine's, named
        # in this process's environment and so in the program's, would take
        # its requests elsewhere (the tests, the benchmarks and the demo
        # alike). A test of the proxy passes the variables itself.
        clear_proxy_settings()
        self.dir = tempfile.mkdtemp(prefix="orlecta-sandbox-")
        make_authority(self.dir, "trusted")
        make_authority(self.dir, "stranger")
        make_server_certificate(self.dir, "store",
                                "trusted" if self.trusted else "stranger",
                                self.certificate_host)
        self.certs = make_trust_store(self.dir, "trusted")
        self.log = os.path.join(self.dir, "requests.jsonl")
        open(self.log, "w").close()
        self.connection_log = os.path.join(self.dir, "connections.jsonl")
        open(self.connection_log, "w").close()
        if self.listening:
            plain = ["--plain-http"] if self.plain_http else []
            self.store = subprocess.Popen(
                [sys.executable, STORE, "--cert", "store.crt", "--key",
                 "store.key", "--pages", self.pages, "--log", self.log,
                 "--mode", self.mode, "--connection-log", self.connection_log,
                 *plain],
                cwd=self.dir, stdout=subprocess.PIPE, text=True)
            ready = self.store.stdout.readline().split()
            if ready[:1] != ["listening"]:
                self.__exit__(None, None, None)
                raise RuntimeError("the fake store did not start")
            self.address = ready[1]
        else:
            self.address, self.holder = quiet_loopback_address()
        self.hosts = os.path.join(self.dir, "hosts")
        write_hosts(self.hosts, {HOST: self.address})
        return self

    def __exit__(self, *exc):
        if self.holder is not None:
            self.holder.close()
        if self.store is not None:
            self.store.terminate()
            self.store.wait()
            self.store.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def reissue_certificate(self, trusted=True, certificate_host=HOST):
        """Gives the store a new certificate, for the connections that come
        after: one the program trusts for www.mi.com unless told."""
        make_server_certificate(self.dir, "store",
                                "trusted" if trusted else "stranger",
                                certificate_host)
        self.store.send_signal(signal.SIGHUP)
        if self.store.stdout.readline().strip() != "reloaded":
            raise RuntimeError("the fake store did not take the certificate")

    def set_mode(self, mode):
        """Puts the store in `mode`, "refuse" (every connection reset: an
        outage) or "answer", for the connections and requests that follow."""
        self.store.send_signal(signal.SIGUSR1 if mode == "refuse"
                               else signal.SIGUSR2)
        if self.store.stdout.readline().split() != ["mode", mode]:
            raise RuntimeError("the fake store did not change its mode")

    def command(self, argv):
        """`argv` wrapped to run with the private hosts file and trust store."""
        return with_private_mounts(self.hosts, self.certs, argv)

    def connections(self):
        """The TCP connections the store took so far, oldest first: each
        with its "time" and the store's "mode" then."""
        return [entry for entry in self._connection_events()
                if "mode" in entry]

    def settle(self, limit=30):
        """Waits until the store is done with every connection it took to
        answer: a request that a program sent just before it was killed is
        in requests() by then, not counted with the next run's."""
        deadline = time.monotonic() + limit
        while True:
            events = self._connection_events()
            taken = sum(entry.get("mode") == "answer" for entry in events)
            ended = sum("ended" in entry for entry in events)
            if ended >= taken:
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"the store still holds {taken - ended} "
                                   f"connections after {limit} s")
            time.sleep(0.02)

    def _connection_events(self):
        with open(self.connection_log, encoding="utf-8") as log:
            return [json.loads(line) for line in log if line.strip()]

    def requests(self):
        """The requests the store received so far, oldest first."""
        with open(self.log, encoding="utf-8") as log:
            entries = [json.loads(line) for line in log if line.strip()]
        for entry in entries:
            entry["body"] = base64.b64decode(entry["body"])
        return entries


def main():
    parser = argparse.ArgumentParser(
        description="Run a program against the fake store.")
    parser.add_argument("--pages", required=True)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program given")
    # A closed terminal or a kill still stops the store and removes the
    # run's files.
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for signum in (signal.SIGHUP, signal.SIGTERM):
        signal.signal(signum, leave)
    with Sandbox(args.pages) as sandbox:
        return subprocess.run(sandbox.command(program)).returncode


if __name__ == "__main__":
    sys.exit(main())
