#!/usr/bin/env python3
"""Runs the real program against the fake store, on this machine only.

The program is started under `unshare -m` with two bind mounts that no
other process sees: a hosts file that maps www.mi.com to the loopback
address the fake store listens on, and a trust store (/etc/ssl/certs)
holding only a certificate authority made for this run, which signed the
store's certificate for www.mi.com. Nothing in the program knows about it.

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

HOST = "www.mi.com"
STORE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_store.py")

# Mounts the hosts file ($1) and trust store ($2), then runs the rest.
_MOUNT_AND_RUN = (
    'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/ssl/certs && '
    'shift 2 && exec "$@"'
)


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(directory, name):
    """A certificate authority `name`.crt / `name`.key in `directory`."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
             "-keyout", name + ".key", "-out", name + ".crt", "-days", "2",
             "-subj", "/CN=Orlecta test authority " + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             cwd=directory)


def make_store_certificate(directory, authority, host=HOST):
    """store.crt / store.key for `host`, signed by `authority`."""
    with open(os.path.join(directory, "store.ext"), "w") as ext:
        ext.write(f"subjectAltName=DNS:{host}\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "store.key",
             "-out", "store.csr", "-subj", "/CN=" + host, cwd=directory)
    _openssl("x509", "-req", "-in", "store.csr", "-CA", authority + ".crt",
             "-CAkey", authority + ".key", "-CAcreateserial", "-days", "2",
             "-out", "store.crt", "-extfile", "store.ext", cwd=directory)


def make_trust_store(directory, authority):
    """A directory that stands in for /etc/ssl/certs, trusting `authority`."""
    certs = os.path.join(directory, "certs")
    os.makedirs(certs, exist_ok=True)
    source = os.path.join(directory, authority + ".crt")
    shutil.copy(source, os.path.join(certs, "ca-certificates.crt"))
    subject_hash = subprocess.run(
        ["openssl", "x509", "-hash", "-noout", "-in", source],
        check=True, capture_output=True, text=True).stdout.strip()
    shutil.copy(source, os.path.join(certs, subject_hash + ".0"))
    return certs


def free_loopback_address():
    """A loopback address with nothing listening on port 443."""
    for n in range(200, 250):
        address = f"127.0.99.{n}"
        with socket.socket() as probe:
            probe.settimeout(1)
            if probe.connect_ex((address, 443)) != 0:
                return address
    raise RuntimeError("no quiet loopback address")


class Sandbox:
    """The fake store and the private hosts file and trust store.

    trusted=False: the store's certificate comes from an authority the
    program does not trust. certificate_host: the name the store's
    certificate is made out to, www.mi.com unless told. listening=False:
    www.mi.com maps to a loopback address where nothing listens.
    plain_http=True: the store also answers plain HTTP on port 80 (see
    fake_store.py), and logs what comes there with "scheme": "http".
    """

    def __init__(self, pages, trusted=True, listening=True,
                 certificate_host=HOST, plain_http=False):
        self.pages = os.path.abspath(pages)
        self.trusted = trusted
        self.listening = listening
        self.certificate_host = certificate_host
        self.plain_http = plain_http
        self.store = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-sandbox-")
        make_authority(self.dir, "trusted")
        make_authority(self.dir, "stranger")
        make_store_certificate(self.dir, "trusted" if self.trusted else "stranger",
                               self.certificate_host)
        self.certs = make_trust_store(self.dir, "trusted")
        self.log = os.path.join(self.dir, "requests.jsonl")
        open(self.log, "w").close()
        if self.listening:
            plain = ["--plain-http"] if self.plain_http else []
            self.store = subprocess.Popen(
                [sys.executable, STORE, "--cert", "store.crt", "--key",
                 "store.key", "--pages", self.pages, "--log", self.log,
                 *plain],
                cwd=self.dir, stdout=subprocess.PIPE, text=True)
            ready = self.store.stdout.readline().split()
            if ready[:1] != ["listening"]:
                self.__exit__(None, None, None)
                raise RuntimeError("the fake store did not start")
            self.address = ready[1]
        else:
            self.address = free_loopback_address()
        self.hosts = os.path.join(self.dir, "hosts")
        with open(self.hosts, "w") as hosts:
            hosts.write(f"127.0.0.1\tlocalhost\n{self.address}\t{HOST}\n")
        return self

    def __exit__(self, *exc):
        if self.store is not None:
            self.store.terminate()
            self.store.wait()
            self.store.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def reissue_certificate(self, trusted=True, certificate_host=HOST):
        """Gives the store a new certificate, for the connections that come
        after: one the program trusts for www.mi.com unless told."""
        make_store_certificate(self.dir, "trusted" if trusted else "stranger",
                               certificate_host)
        self.store.send_signal(signal.SIGHUP)
        if self.store.stdout.readline().strip() != "reloaded":
            raise RuntimeError("the fake store did not take the certificate")

    def command(self, argv):
        """`argv` wrapped to run with the private hosts file and trust store."""
        return ["unshare", "-m", "sh", "-c", _MOUNT_AND_RUN, "sh",
                self.hosts, self.certs, *argv]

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
