#!/usr/bin/env python3
"""End-to-end tests of the program reaching the store through an HTTP proxy:
tinyproxy on loopback, started here with a configuration of its own, the
real program talking HTTPS to the fake store through its CONNECT tunnel
(the Windows exe under Wine).

The proxies run in a mount namespace whose hosts file maps www.mi.com to
the fake store; the program, whenever it should go through a proxy, runs
with a hosts file that maps www.mi.com to a loopback address where nothing
listens. An answer through a proxy thus shows that the proxy, not the
program, resolved the store's name. When the program should go direct, it
gets the store's address and the proxy must see nothing.

The cases (a table, CASES): the proxy given by --proxy, by the system's
settings (on Linux the variables as curl reads them; under Wine its
reading of Windows' settings: http_proxy, and the registry's Internet
Settings), with a user name and password in its URL; a password missing or
wrong, a proxy that refuses connections, one that cannot reach the store;
no_proxy naming the store's host, and --proxy '' going direct whatever the
variables say. The password of every case is looked for, and must not be
found, in standard output, standard error and the ledger's files. Then the
connections: lookups one after another through a proxy travel one tunnel,
and a batch at -j 4 takes at most four.

  proxy_test.py --program build/linux/app/orlecta
  proxy_test.py --program build/windows/app/orlecta.exe --wine

Needs root (unshare, bind mounts, port 443) and tinyproxy; exits with 77
(skipped) otherwise.
"""

import csv
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

from program_test import (NO_REPLY, PROMPT, QUERYING, WELCOME,  # noqa: E402
                          answer)
from sandbox import HOST, Sandbox, quiet_loopback_address  # noqa: E402
from test_main import program_options, run_tests, unless_root  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
from private_trust import with_private_mounts, write_hosts  # noqa: E402
from run_test import clone_prefix  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None
RUN_LIMIT = 120

ORDINARY = b"860000000000001"
DEFAULT_ANSWER = answer(b"Redmi Note 12", b"2023-05-06")
NO_PROXY_LINE = b"Lookup failed: could not connect to the proxy\r\n"
PROXY_AUTH_LINE = (b"Lookup failed: the proxy wants a right user name and "
                   b"password\r\n")

USER = "shop"
# tinyproxy takes letters, digits, ".", "_" and "-" in a password; two of
# them escaped in the URL show that the program decodes it.
PASSWORD = "s3cr3t-pw"
PASSWORD_IN_URL = "s3cr%33t%2Dpw"


def platform():
    return "wine" if ARGS.wine else "linux"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Proxy:
    """tinyproxy on a loopback port of its own, with a configuration file
    and a log in a folder of its own, in a mount namespace whose hosts file
    is `hosts`. With `auth`, a (user, password) pair it asks for."""

    def __init__(self, sandbox, hosts, auth=None):
        self.sandbox = sandbox
        self.hosts = hosts
        self.auth = auth

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-proxy-")
        # tinyproxy drops to the user nobody: it must read its folder and
        # write its log.
        os.chmod(self.dir, 0o755)
        self.port = free_port()
        self.log = os.path.join(self.dir, "tinyproxy.log")
        open(self.log, "w").close()
        os.chmod(self.log, 0o666)
        conf = os.path.join(self.dir, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("User nobody\nGroup nogroup\n"
                    f"Port {self.port}\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                    "ConnectPort 443\nTimeout 60\nMaxClients 50\n"
                    f'LogFile "{self.log}"\nLogLevel Connect\n')
            if self.auth:
                f.write("BasicAuth %s %s\n" % self.auth)
        self.process = subprocess.Popen(
            with_private_mounts(self.hosts, self.sandbox.certs,
                                ["tinyproxy", "-d", "-c", conf]),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port),
                                         timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.__exit__(None, None, None)
                    raise RuntimeError("tinyproxy did not start")
                time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def url(self, credentials=""):
        return f"http://{credentials}127.0.0.1:{self.port}"

    def log_text(self):
        with open(self.log, errors="replace") as log:
            return log.read()

    def connects(self):
        """The CONNECT requests for the store that the proxy got so far,
        refused ones included."""
        return self.log_text().count(f"CONNECT {HOST}:443 ")

    def tunnels(self):
        """The tunnels to the store the proxy opened so far."""
        return self.log_text().count(
            f'Established connection to host "{HOST}"')


class RefusingPort:
    """A loopback port bound and not listening: every connection to it is
    refused, and no other program can take it meanwhile."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        return self

    def __exit__(self, *exc):
        self.socket.close()

    def url(self):
        return f"http://127.0.0.1:{self.port}"


class WinePrefixCopy:
    """A copy of the Wine prefix the tests run in, with a wineserver of its
    own, whose registry a test may change: Windows' proxy settings."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-wine-")
        self.prefix = os.path.join(self.dir, "prefix")
        template = os.environ.get("ORLECTA_WINE_TEMPLATE")
        if template:
            # Under run_test.py the test's own prefix has a wineserver that
            # stays until the test ends (`wineserver -w` would wait for
            # ever): the copy is made from the booted template it was
            # made from, which no server holds.
            clone_prefix(template, self.prefix)
        else:
            source = os.environ.get("WINEPREFIX",
                                    os.path.expanduser("~/.wine"))
            subprocess.run(["wineserver", "-w"], env=os.environ,
                           stdin=subprocess.DEVNULL)
            shutil.copytree(source, self.prefix, symlinks=True)
        self.env = dict(os.environ, WINEPREFIX=self.prefix)
        return self

    def set_proxy(self, server, bypass=""):
        """Internet Settings as Internet Options writes them: the proxy
        `server`, and the hosts that go direct, `bypass`."""
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
        for value in (["/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1"],
                      ["/v", "ProxyServer", "/t", "REG_SZ", "/d", server],
                      ["/v", "ProxyOverride", "/t", "REG_SZ", "/d", bypass]):
            subprocess.run(["wine", "reg", "add", key, *value, "/f"],
                           env=self.env, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Written to the prefix's files before a program reads them.
        subprocess.run(["wineserver", "-w"], env=self.env,
                       stdin=subprocess.DEVNULL)

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env,
                       stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def program_argv(*options):
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def csv_records(output):
    return list(csv.DictReader(io.StringIO(output.decode("utf-8"))))


class ProxyTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        cls.work = tempfile.mkdtemp(prefix="orlecta-proxy-test-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        # The program's hosts file when it must not reach the store itself.
        cls.dead_hosts = os.path.join(cls.work, "dead-hosts")
        dead_address, holder = quiet_loopback_address()
        cls.addClassCleanup(holder.close)
        write_hosts(cls.dead_hosts, {HOST: dead_address})
        cls.proxy = cls.enterClassContext(
            Proxy(cls.sandbox, cls.sandbox.hosts))
        cls.auth_proxy = cls.enterClassContext(
            Proxy(cls.sandbox, cls.sandbox.hosts, auth=(USER, PASSWORD)))
        # A proxy that cannot reach the store: its hosts file is the dead one.
        cls.stranded_proxy = cls.enterClassContext(
            Proxy(cls.sandbox, cls.dead_hosts))
        cls.refusing = cls.enterClassContext(RefusingPort())

    def run_program(self, options, stdin, env=None, direct=False,
                    wine_env=None):
        """The program with `options`, `stdin` and the variables `env`
        besides this process's; it can reach the store itself only when
        `direct`. Exit code, standard output, standard error."""
        hosts = self.sandbox.hosts if direct else self.dead_hosts
        environment = dict(wine_env or os.environ, **(env or {}))
        done = subprocess.run(
            with_private_mounts(hosts, self.sandbox.certs,
                                program_argv(*options)),
            input=stdin, capture_output=True, timeout=RUN_LIMIT,
            env=environment)
        return done.returncode, done.stdout, done.stderr

    def check_secret_kept(self, *texts, ledger=None):
        """The password, as written or escaped, is in none of `texts`, nor
        in the files of `ledger`."""
        secrets = [PASSWORD.encode(), PASSWORD_IN_URL.encode()]
        blobs = list(texts)
        if ledger:
            folder = os.path.dirname(ledger)
            for name in os.listdir(folder):
                if name.startswith(os.path.basename(ledger)):
                    with open(os.path.join(folder, name), "rb") as f:
                        blobs.append(f.read())
        for blob in blobs:
            for secret in secrets:
                self.assertNotIn(secret, blob)

    def test_cases(self):
        P, A, S, R = (self.proxy, self.auth_proxy, self.stranded_proxy,
                      self.refusing)
        creds = f"{USER}:{PASSWORD_IN_URL}@"
        # The variable through which the system's settings name a proxy for
        # HTTPS: curl's on Linux; under Wine, which reads Windows' settings
        # from it. Wine takes the user name and password in it as written,
        # with no %XX decoding.
        system = "http_proxy" if ARGS.wine else "https_proxy"
        system_creds = f"{USER}:{PASSWORD}@" if ARGS.wine else creds
        # (what, --proxy or None, variables, goes direct, status, error,
        #  the proxy that must see the CONNECT, or None)
        cases = [
            ("--proxy: answers through the proxy, which resolves the name",
             P.url(), {}, False, "answered", "", P),
            ("the system's settings", None, {system: P.url()}, False,
             "answered", "", P),
            ("--proxy with the user name and password the proxy asks for",
             A.url(creds), {}, False, "answered", "", A),
            ("the system's settings with the user name and password", None,
             {system: A.url(system_creds)}, False, "answered", "", A),
            ("no password for a proxy that asks for one", A.url(), {}, False,
             "failed", "proxy auth", A),
            ("a wrong password", A.url(f"{USER}:wrong-{PASSWORD_IN_URL}@"),
             {}, False, "failed", "proxy auth", A),
            ("the system's proxy wants a password it did not get", None,
             {system: A.url()}, False, "failed", "proxy auth", A),
            ("a proxy that refuses connections", R.url(), {}, False, "failed",
             "proxy", None),
            ("the system's proxy refuses connections", None,
             {system: R.url()}, False, "failed", "proxy", None),
            ("a proxy that cannot reach the store: the store unreachable",
             S.url(), {}, False, "failed", "connect", S),
            ("--proxy wins over the system's settings", P.url(),
             {system: R.url()}, False, "answered", "", P),
            ("no_proxy names the store's host: direct", None,
             {system: P.url(), "no_proxy": HOST}, True, "answered", "", None),
            ("--proxy '' goes direct whatever the variables say", "",
             {name: P.url() for name in (
                 "http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY")},
             True, "answered", "", None),
            ("no proxy anywhere: direct", None, {}, True, "answered", "",
             None),
        ]
        if not ARGS.wine:
            # Wine 8 reads no_proxy rightly only when it is one host name;
            # Windows' own bypass list is tested below.
            cases += [
                ("no_proxy names the store's domain: direct", None,
                 {system: P.url(), "no_proxy": "localhost,.mi.com"}, True,
                 "answered", "", None),
                ("HTTPS_PROXY", None, {"HTTPS_PROXY": P.url()}, False,
                 "answered", "", P),
                ("ALL_PROXY", None, {"ALL_PROXY": P.url()}, False, "answered",
                 "", P),
                ("https_proxy wins over ALL_PROXY", None,
                 {"https_proxy": P.url(), "ALL_PROXY": R.url()}, False,
                 "answered", "", P),
                ("http_proxy is not for HTTPS", None, {"http_proxy": R.url()},
                 True, "answered", "", None),
                ("NO_PROXY", None, {"https_proxy": P.url(), "NO_PROXY": HOST},
                 True, "answered", "", None),
                ("a variable that names no HTTP proxy", None,
                 {"https_proxy": "socks5://127.0.0.1:1080"}, False, "failed",
                 "proxy", None),
            ]
        proxies = (P, A, S)
        for number, (what, proxy, env, direct, status, error,
                     used) in enumerate(cases):
            with self.subTest(what):
                ledger = os.path.join(self.work, f"ledger-{number}.db")
                options = ["--format", "csv", "--ledger", ledger]
                if proxy is not None:
                    options += ["--proxy", proxy]
                before = {id(p): p.connects() for p in proxies}
                requests = len(self.sandbox.requests())
                started = time.monotonic()
                code, out, err = self.run_program(
                    options, ORDINARY + b"\n", env=env, direct=direct)
                took = time.monotonic() - started
                records = csv_records(out)
                self.assertEqual([(r["status"], r["error"]) for r in records],
                                 [(status, error)], err)
                self.assertEqual(code, 0 if status == "answered" else 1)
                # A failure comes at once, not after a time limit.
                self.assertLess(took, 30)
                for p in proxies:
                    got = p.connects() - before[id(p)]
                    if p is used:
                        self.assertGreater(got, 0)
                    else:
                        self.assertEqual(got, 0)
                reached = len(self.sandbox.requests()) - requests
                self.assertEqual(reached, 1 if status == "answered" else 0)
                history = self.run_program(
                    ["--ledger", ledger, "--history", "--format", "csv"], b"",
                    direct=True)
                self.check_secret_kept(out, err, *history[1:], ledger=ledger)

    def test_failure_lines(self):
        # The red line of each failure that a proxy causes, in the text the
        # console shows; the password nowhere in it.
        cases = [
            ("no password", self.auth_proxy.url(), PROXY_AUTH_LINE),
            ("a wrong password",
             self.auth_proxy.url(f"{USER}:x{PASSWORD_IN_URL}@"),
             PROXY_AUTH_LINE),
            ("a proxy that refuses connections", self.refusing.url(),
             NO_PROXY_LINE),
            ("a proxy that cannot reach the store",
             self.stranded_proxy.url(), NO_REPLY),
        ]
        for what, proxy, line in cases:
            with self.subTest(what):
                code, out, err = self.run_program(
                    ["-j", "1", "--proxy", proxy], ORDINARY + b"\n")
                self.assertEqual(
                    out, WELCOME + PROMPT + QUERYING + line + PROMPT)
                self.assertEqual(code, 1)
                self.check_secret_kept(out, err)

    def test_system_settings_of_windows(self):
        # Windows' own proxy settings, in the registry's Internet Settings,
        # as Internet Options writes them: the proxy, then the proxy with
        # the store's domain in its bypass list.
        if not ARGS.wine:
            self.skipTest("Windows' settings: the Windows build only")
        server = f"127.0.0.1:{self.proxy.port}"
        with WinePrefixCopy() as prefix:
            for bypass, direct in (("", False), ("localhost;*.mi.com", True)):
                with self.subTest(bypass=bypass):
                    prefix.set_proxy(server, bypass)
                    before = self.proxy.connects()
                    code, out, err = self.run_program(
                        ["--format", "csv"], ORDINARY + b"\n", direct=direct,
                        wine_env=prefix.env)
                    self.assertEqual([r["status"] for r in csv_records(out)],
                                     ["answered"], err)
                    self.assertEqual(code, 0)
                    self.assertEqual(self.proxy.connects() > before,
                                     not direct)

    def test_lookups_in_a_row_travel_one_tunnel(self):
        # Lookups one after another, as typed, through the proxy (and the
        # one that asks for a password): one connection to the store for
        # them all. The CONNECTs include those the proxy refused.
        count = 10
        for what, proxy, url in (
                ("open proxy", self.proxy, self.proxy.url()),
                ("proxy with a password", self.auth_proxy,
                 self.auth_proxy.url(f"{USER}:{PASSWORD_IN_URL}@"))):
            with self.subTest(what):
                connects, tunnels = proxy.connects(), proxy.tunnels()
                store = len(self.sandbox.connections())
                code, out, err = self.run_program(
                    ["-j", "1", "--format", "csv", "--proxy", url],
                    b"".join(ORDINARY + b"\n" for _ in range(count)))
                self.assertEqual([r["status"] for r in csv_records(out)],
                                 ["answered"] * count, err)
                connects = proxy.connects() - connects
                tunnels = proxy.tunnels() - tunnels
                store = len(self.sandbox.connections()) - store
                print(f"\n  [{platform()}] {what}: {count} lookups, "
                      f"{connects} CONNECT(s), {tunnels} tunnel(s), "
                      f"{store} connection(s) at the store", file=sys.stderr)
                self.assertEqual(tunnels, 1)
                self.assertEqual(store, 1)


    def test_batch_through_the_proxy(self):
        # A batch of lookups at once through the proxy that asks for a
        # password: every line answered, in order, on at most as many
        # tunnels as lookups in flight.
        count, jobs = 24, 4
        tunnels = self.auth_proxy.tunnels()
        seen = len(self.sandbox.requests())
        code, out, err = self.run_program(
            ["-j", str(jobs), "--format", "csv", "--proxy",
             self.auth_proxy.url(f"{USER}:{PASSWORD_IN_URL}@")],
            b"".join(b"86000000000%04d\n" % n for n in range(count)))
        records = csv_records(out)
        self.assertEqual([r["imei"] for r in records],
                         ["86000000000%04d" % n for n in range(count)])
        failed = [r for r in records if r["status"] != "answered"]
        # Wine's WinINet, while it answers the proxy's 407 with the
        # password, now and then sends that CONNECT, Proxy-Authorization
        # and all, through a tunnel another lookup opened and left in its
        # pool, so to the store, which refuses it (2 runs of 14 at -j 4, more
        # under load; none of the program's own code runs in between). Windows
        # itself is not known to; Linux never does. Under Wine such a
        # lookup fails with the store's 501, each one seen at the store;
        # any other failure fails the test.
        inside = [r for r in self.sandbox.requests()[seen:]
                  if r["method"] == "CONNECT"]
        if ARGS.wine and failed:
            self.assertEqual([r["error"] for r in failed],
                             ["http 501"] * len(failed), err)
            self.assertEqual(len(inside), len(failed), err)
            print(f"\n  [wine] {len(failed)} lookup(s) failed by WinINet's "
                  "CONNECT inside a tunnel", file=sys.stderr)
        else:
            self.assertEqual(failed, [], err)
            self.assertEqual(inside, [])
            self.assertEqual(code, 0)
        tunnels = self.auth_proxy.tunnels() - tunnels
        print(f"\n  [{platform()}] {count} lookups at -j {jobs}: {tunnels} "
              "tunnel(s)", file=sys.stderr)
        # (The store ends a connection that brought it a CONNECT: the next
        # lookup on it opens a tunnel anew.)
        self.assertLessEqual(tunnels, jobs + len(failed))
        self.check_secret_kept(out, err)


def main():
    global ARGS
    parser = program_options()
    ARGS, rest = parser.parse_known_args()
    skip = unless_root()
    if not skip and shutil.which("tinyproxy") is None:
        skip = "needs tinyproxy"
    return run_tests(rest, skip=skip)


if __name__ == "__main__":
    sys.exit(main())
