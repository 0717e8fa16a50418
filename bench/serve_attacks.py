#!/usr/bin/env python3
"""orlecta serve under attack by local clients: the server's peak memory,
and how long the page's own requests take meanwhile.

For each program given (--program for a native build, --wine-program for
the Windows exe under Wine; either may be given more than once, to set
builds side by side):

- Requests beyond the bounds, on a server of their own, one connection
  each, in turn: a request line of 64 MiB without a line end, a header line
  of 64 MiB, 101 header lines, a head of 80 KiB, a POST of 64 MiB without a
  length, a chunked list of 64 MiB (with the token and the page's Origin
  where the guard asks for them). For each: the reply's status, the bytes
  sent until the server answered or closed, the seconds, and the server's
  peak resident memory (VmHWM of its process, the Windows exe's own under
  Wine) after it.
- A crowd, on another server of its own: 100 idle connections, 100 that
  send a byte of a header every second and one that sends refused requests
  a byte every tenth of a second (tests/e2e/crowd.py), each opened again
  when the server closes it, held for --crowd-seconds, while GET
  /api/progress is timed every 0.2 s, each on a connection of its own
  (given up after 120 s). The median and the slowest, how many were
  answered, and the server's peak memory before and after.

Reports figures; there is no target.

  bench/serve_attacks.py --program build/linux/app/orlecta
      [--wine-program build/windows/app/orlecta.exe] [--crowd-seconds 20]

Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from crowd import Crowd  # noqa: E402
from page_server import (PageServer, exchange, replies_in,  # noqa: E402
                         resident_kib)
from sandbox import Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
WINE_EXEC = os.path.join(ROOT, "scripts", "wine-exec")
MIB = 1024 * 1024


def attacks(server):
    """(what, the pieces sent): each a request beyond a bound."""
    host = server.host.encode()
    allowed = (b"Host: " + host + b"\r\nX-Orlecta-Token: " +
               server.token.encode() + b"\r\nOrigin: http://" + host + b"\r\n")
    start = b"POST /api/start HTTP/1.1\r\n" + allowed
    get = b"GET /api/progress HTTP/1.1\r\n" + allowed
    a_mib = b"A" * MIB
    chunk = b"100000\r\n" + b"8" * MIB + b"\r\n"
    list_mib = (b"860000000000001\n" * (MIB // 16 + 1))[:MIB]
    return [
        ("a request line of 64 MiB without a line end",
         [b"GET /"] + [a_mib] * 64),
        ("a header line of 64 MiB", [get + b"X-A: "] + [a_mib] * 64),
        ("101 header lines",
         [get + b"".join(b"X-%d: 1\r\n" % n for n in range(98)) + b"\r\n"]),
        ("a head of 80 KiB",
         [get + b"".join(b"X-%d: " % n + b"v" * 7990 + b"\r\n"
                         for n in range(10)) + b"\r\n"]),
        ("a POST of 64 MiB without a length",
         [start + b"\r\n"] + [list_mib] * 64),
        ("a chunked list of 64 MiB",
         [start + b"Transfer-Encoding: chunked\r\n\r\n"] + [chunk] * 64),
    ]


def beyond_the_bounds(sandbox, argv):
    lines = []
    with PageServer(sandbox, argv) as server:
        pid = server.process.pid
        time.sleep(1)
        lines.append(f"  idle: peak {resident_kib(pid)[0] / 1024:.1f} MiB")
        for what, pieces in attacks(server):
            began = time.monotonic()
            received, sent, ended = exchange(server.port, pieces, limit=120)
            took = time.monotonic() - began
            if server.process.poll() is not None:
                lines.append(f"  {what}: the server ended "
                             f"(exit {server.process.returncode})")
                break
            lines.append(
                f"  {what}: {replies_in(received) or 'no reply'}"
                f"{'' if ended else ', connection left open'}, "
                f"{sent / MIB:.1f} MiB sent, {took:.1f} s; peak "
                f"{resident_kib(pid)[0] / 1024:.1f} MiB")
    return lines


def crowd(sandbox, argv, seconds):
    times, failed = [], 0
    with PageServer(sandbox, argv) as server:
        pid = server.process.pid
        time.sleep(1)
        before = resident_kib(pid)[0]
        with Crowd(server.port, server.host) as held:
            time.sleep(1)
            count = held.held()
            began = time.monotonic()
            while time.monotonic() - began < seconds:
                sent = time.monotonic()
                try:
                    status, _, _ = server.request("GET", "/api/progress",
                                                  timeout=120)
                except OSError:
                    status = None
                if status == 200:
                    times.append(time.monotonic() - sent)
                else:
                    failed += 1
                time.sleep(0.2)
        after = resident_kib(pid)[0]
    if not times:
        return [f"  {count} connections held: no request of the page "
                f"answered, {failed} failed; peak {before / 1024:.1f} -> "
                f"{after / 1024:.1f} MiB"]
    return [f"  {count} connections held for {seconds} s: {len(times)} "
            f"requests answered, {failed} failed or given up; median "
            f"{statistics.median(times) * 1000:.1f} ms, slowest "
            f"{max(times) * 1000:.1f} ms; peak {before / 1024:.1f} -> "
            f"{after / 1024:.1f} MiB"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--wine-program", action="append", default=[])
    parser.add_argument("--crowd-seconds", type=int, default=20)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    programs = ([(path, [os.path.abspath(path)]) for path in args.program] +
                [(path + " under Wine", [WINE_EXEC, os.path.abspath(path)])
                 for path in args.wine_program])
    with Sandbox(PAGES) as sandbox:
        for name, argv in programs:
            print(f"{name}\n requests beyond the bounds:", flush=True)
            print("\n".join(beyond_the_bounds(sandbox, argv)), flush=True)
            print(" a crowd of 100 idle, 100 slow and 1 refused, slowly:",
                  flush=True)
            print("\n".join(crowd(sandbox, argv, args.crowd_seconds)),
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
