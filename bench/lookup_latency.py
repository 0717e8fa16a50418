#!/usr/bin/env python3
"""Lookup latency: how many network round trips a lookup costs.

Starts the fake store (tests/e2e/sandbox.py) behind a relay that holds
every chunk for a fixed delay each way (bench/delay_relay.py; 25 ms by
default, so one round trip is 50 ms), with www.mi.com mapped to the relay,
and measures in one run:

  program    the program, lookups typed one at a time through a pipe: each
             timed from writing the line to reading the end of its answer
  curl       the curl tool run once per lookup, as a script would
             (curl -s -X POST -d imei=... https://www.mi.com/hk/registration),
             each run timed whole, sandbox start included
  fresh      the program built to open a fresh connection, with a full TLS
             handshake, for every lookup (bench/orlecta_fresh_connections)
  wine       with --wine-program, the Windows exe under Wine (WinINet), as
             the program above; in the Wine prefix $WINEPREFIX names

and prints for each the median time of a lookup after the first and the
first one, in ms and in round trips, and the TCP connections and TLS
handshakes the relay saw. Then the target for the program: at most 1.2
round trips a lookup after the first, one TLS handshake for the session.
Exits with 1 when the program misses it.

  bench/lookup_latency.py --program build/linux/app/orlecta
      [--fresh-program build/linux/bench/orlecta_fresh_connections]
      [--delay-ms 25] [--lookups 20] [--wine-program orlecta.exe]

Needs root (unshare, bind mounts, port 443), openssl and curl.

A run (2 shared cores, load average about 4 from other work; 25 ms each
way; the Windows exe under Wine 8.0):

  variant                              | after the first | first lookup | TCP conns | TLS handshakes (full/resumed)
  program                              | 52.2 ms 1.04 RTT | 174 ms 3.48 RTT | 1  | 1 (1/0)
  curl, one process per lookup         | 185 ms 3.70 RTT  | 172 ms 3.43 RTT | 20 | 20 (20/0)
  program, fresh connection per lookup | 160 ms 3.20 RTT  | 176 ms 3.51 RTT | 20 | 20 (20/0)
  Windows exe under Wine               | 55.0 ms 1.10 RTT | 256 ms 5.13 RTT | 1  | 1 (1/0)

A lookup on the open connection is one round trip: the request goes out as
one TLS record, the reply comes back. A fresh connection adds the TCP
handshake and the TLS 1.3 handshake, two more; curl adds its own start and
the sandbox's (0.2 to 0.4 RTT here). The first lookup of the program also
loads libcurl and its libraries.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from delay_relay import DelayRelay  # noqa: E402
from sandbox import HOST, Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
URL = "https://www.mi.com/hk/registration"
WINE_EXEC = os.path.join(ROOT, "scripts", "wine-exec")

# The program's prompt, and the start of its line for a failed lookup in
# either language it may speak, in code page 936.
PROMPT = "Vestrano 请输入你的IMEI码:".encode("gb18030")
FAILED = ("查询失败".encode("gb18030"), b"Lookup failed")
# What the store's default page says, in the program's answer and in the
# page curl prints.
MODEL = b"Redmi Note 12"

# The longest a single lookup may take before the run is given up.
TIMEOUT = 60


def imeis(count):
    """`count` different IMEIs, all answered with the store's default page."""
    return [f"8600000000{n:05d}" for n in range(1, count + 1)]


class Pipe:
    """The program's standard output, read up to a marker."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.buffer = b""

    def read_until(self, marker):
        """The bytes up to and including `marker`."""
        deadline = time.monotonic() + TIMEOUT
        while marker not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise RuntimeError("no answer within %d s" % TIMEOUT)
            data = os.read(self.fd, 65536)
            if not data:
                raise RuntimeError("the program ended early")
            self.buffer += data
        end = self.buffer.index(marker) + len(marker)
        piece, self.buffer = self.buffer[:end], self.buffer[end:]
        return piece


def time_program(sandbox, argv, lines):
    """Seconds per lookup of one program session: each line written, then
    its answer read up to the next prompt."""
    process = subprocess.Popen(sandbox.command(argv), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, bufsize=0)
    out = Pipe(process.stdout)
    times = []
    try:
        for number, line in enumerate(lines):
            start = time.perf_counter()
            process.stdin.write(line.encode("ascii") + b"\n")
            # The welcome and its prompt may come only with the first
            # answer: output to a pipe is held until the program waits for
            # input again.
            if number == 0:
                out.read_until(PROMPT)
            answer = out.read_until(PROMPT)
            times.append(time.perf_counter() - start)
            if any(f in answer for f in FAILED) or MODEL not in answer:
                raise RuntimeError(f"lookup of {line} failed: {answer!r}")
    finally:
        process.stdin.close()
        process.wait(timeout=TIMEOUT)
        process.stdout.close()
    return times


def time_curl(sandbox, lines):
    """Seconds per lookup, one curl process (in the sandbox) each."""
    times = []
    for line in lines:
        argv = ["curl", "-s", "-X", "POST", "-d", "imei=" + line, URL]
        start = time.perf_counter()
        done = subprocess.run(sandbox.command(argv), capture_output=True,
                              timeout=TIMEOUT)
        times.append(time.perf_counter() - start)
        if done.returncode != 0 or MODEL not in done.stdout:
            raise RuntimeError(f"curl failed for {line}: {done.returncode}")
    return times


def time_sandbox_start(sandbox, runs):
    """Seconds to start and end `true` in the sandbox: what every curl run
    pays beside curl itself."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(sandbox.command(["true"]), check=True, timeout=TIMEOUT)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def measure(name, sandbox, relay, lines, run):
    """One variant: its times and what the relay and the store saw."""
    before = relay.counts()
    requests_before = len(sandbox.requests())
    times = run()
    # The last connection's closing bytes may still be on their way.
    time.sleep(4 * relay.delay)
    after = relay.counts()
    seen = {key: after[key] - before[key] for key in after}
    seen["requests"] = len(sandbox.requests()) - requests_before
    if seen["requests"] != len(lines):
        raise RuntimeError(f"{name}: the store received {seen['requests']} "
                           f"requests for {len(lines)} lookups")
    return {"name": name, "times": times, **seen}


def print_table(results, rtt, sandbox_start):
    print(f"\nround trip (RTT): {rtt * 1000:.0f} ms, "
          f"{len(results[0]['times'])} lookups per variant\n")
    header = ("variant", "after the first: median", "first lookup",
              "TCP conns", "TLS handshakes (full/resumed)")
    rows = []
    for result in results:
        first = result["times"][0]
        rest = statistics.median(result["times"][1:])
        rows.append((
            result["name"],
            f"{rest * 1000:7.1f} ms {rest / rtt:5.2f} RTT",
            f"{first * 1000:7.1f} ms {first / rtt:5.2f} RTT",
            str(result["connections"]),
            f"{result['client_hellos']} "
            f"({result['full_handshakes']}/{result['resumed_handshakes']})"))
    widths = [max(len(row[i]) for row in rows + [header])
              for i in range(len(header))]
    for row in [header] + rows:
        print(" | ".join(cell.ljust(width) for cell, width in zip(row, widths)))
    print(f"\n(each curl run includes starting the sandbox: "
          f"{sandbox_start * 1000:.1f} ms alone, {sandbox_start / rtt:.2f} RTT)")


def target_met(result, rtt):
    """The program's target: at most 1.2 round trips a lookup after the
    first, and one TLS handshake for the whole session."""
    rest = statistics.median(result["times"][1:]) / rtt
    ok = rest <= 1.2 and result["client_hellos"] == 1
    print(f"\ntarget for {result['name']}: <= 1.20 RTT per lookup after the "
          f"first and 1 TLS handshake: {rest:.2f} RTT, "
          f"{result['client_hellos']} handshake(s): "
          f"{'met' if ok else 'MISSED'}")
    return ok


def main():
    parser = argparse.ArgumentParser(
        description="Round trips per lookup: the program, curl, and the "
                    "program with a fresh connection per lookup.")
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--fresh-program",
                        help="default: bench/orlecta_fresh_connections of "
                             "the program's build directory")
    parser.add_argument("--delay-ms", type=float, default=25.0,
                        help="delay each way (default 25: RTT 50 ms)")
    parser.add_argument("--lookups", type=int, default=20)
    parser.add_argument("--wine-program",
                        help="also the Windows exe, under Wine")
    args = parser.parse_args()
    if args.delay_ms <= 0 or args.lookups < 2:
        parser.error("needs a delay above 0 and at least 2 lookups")
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    if shutil.which("curl") is None:
        sys.exit("needs the curl tool")
    program = os.path.abspath(args.program)
    fresh = os.path.abspath(args.fresh_program or os.path.join(
        os.path.dirname(os.path.dirname(program)), "bench",
        "orlecta_fresh_connections"))
    for path in (program, fresh):
        if not os.access(path, os.X_OK):
            sys.exit(f"no program at {path}: build it first")

    delay = args.delay_ms / 1000
    rtt = 2 * delay
    lines = imeis(args.lookups)
    with Sandbox(PAGES) as sandbox:
        relay = DelayRelay((sandbox.address, 443), delay)
        relay_address = relay.start()
        try:
            # www.mi.com leads to the relay; the relay to the store.
            with open(sandbox.hosts, "w") as hosts:
                hosts.write(f"127.0.0.1\tlocalhost\n{relay_address}\t{HOST}\n")
            print(f"store {sandbox.address}:443, relay {relay_address}:443, "
                  f"{args.delay_ms:g} ms each way")
            variants = [
                # One lookup at a time (-j 1): these lookups are typed one
                # after the other, and the point is what one costs on the
                # kept connection.
                ("program", lambda: time_program(sandbox, [program, "-j", "1"],
                                                 lines)),
                ("curl, one process per lookup",
                 lambda: time_curl(sandbox, lines)),
                ("program, fresh connection per lookup",
                 lambda: time_program(sandbox, [fresh, "-j", "1"], lines)),
            ]
            if args.wine_program:
                wine = [WINE_EXEC, os.path.abspath(args.wine_program), "-j", "1"]
                variants.append(("Windows exe under Wine",
                                 lambda: time_program(sandbox, wine, lines)))
            results = [measure(name, sandbox, relay, lines, run)
                       for name, run in variants]
            sandbox_start = time_sandbox_start(sandbox, 5)
        finally:
            relay.stop()
    print_table(results, rtt, sandbox_start)
    return 0 if target_met(results[0], rtt) else 1


if __name__ == "__main__":
    sys.exit(main())
