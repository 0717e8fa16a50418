#!/usr/bin/env python3
"""Batch throughput: 500 IMEIs through a store 50 ms away, at once.

Starts the fake store (tests/e2e/sandbox.py) behind the relay of
bench/delay_relay.py, which holds every chunk for 25 ms each way (one round
trip, RTT, is 50 ms), and times whole runs, in one session:

  program -j 1, -j 4, -j 8   the program with the IMEIs on standard input
  program -j 8 --ledger      the same with a new ledger each run
  curl --parallel            curl --parallel --parallel-max 8 doing the same
                             POSTs from one config file
  wine -j 1, -j 8            with --wine-program, the Windows exe under Wine

For each: seconds, round trips per lookup, the TCP connections and TLS
handshakes (full/resumed) the relay saw. Then the targets: the program with
-j 8 within 1.15 times the limit (its own first lookup alone, then the rest
eight at a time: first + ceil(499 / 8) RTT) and faster than curl at 8; the
Windows exe with -j 8 at least 4 times faster than with -j 1, at most 1.15
RTT per lookup with -j 1, and with -j 8 within 1.4 times the program's time;
the program with a ledger at most 5 % slower than without.
Exits with 1 when a target is missed.

  bench/batch_throughput.py --program build/linux/app/orlecta
      [--wine-program build/windows/app/orlecta.exe] [--lookups 500]
      [--delay-ms 25]

Needs root (unshare, bind mounts, port 443), openssl and curl.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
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
MODEL = b"Redmi Note 12"
TIMEOUT = 1800


def imeis(count):
    return [f"8600000000{n:05d}" for n in range(1, count + 1)]


def run_whole(sandbox, argv, stdin):
    """Seconds for one whole run of `argv` (in the sandbox), until it exited
    and its output ended; its output. Standard error goes to a file, not a
    pipe: a Wine run that starts the prefix's wineserver hands its standard
    error on to the server and Wine's service processes, which keep it open
    for seconds after the program has exited."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        done = subprocess.run(sandbox.command(argv), input=stdin,
                              stdout=subprocess.PIPE, stderr=errors,
                              timeout=TIMEOUT)
        took = time.perf_counter() - start
        if done.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"{argv[0]} ended with {done.returncode}: "
                               f"{errors.read()[-500:]!r}")
    return took, done.stdout


def measure(name, sandbox, relay, count, run):
    before = relay.counts()
    requests_before = len(sandbox.requests())
    took, output = run()
    time.sleep(0.2)
    after = relay.counts()
    seen = {key: after[key] - before[key] for key in after}
    requests = len(sandbox.requests()) - requests_before
    if requests != count or output.count(MODEL) != count:
        raise RuntimeError(f"{name}: {requests} requests, "
                           f"{output.count(MODEL)} answers for {count}")
    return {"name": name, "seconds": took, **seen}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--wine-program")
    parser.add_argument("--lookups", type=int, default=500)
    parser.add_argument("--delay-ms", type=float, default=25.0)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    if shutil.which("curl") is None:
        sys.exit("needs the curl tool")
    program = os.path.abspath(args.program)
    rtt = 2 * args.delay_ms / 1000
    lines = imeis(args.lookups)
    stdin = "".join(line + "\n" for line in lines).encode("ascii")

    with Sandbox(PAGES) as sandbox, tempfile.TemporaryDirectory() as work:
        relay = DelayRelay((sandbox.address, 443), rtt / 2)
        relay_address = relay.start()
        try:
            with open(sandbox.hosts, "w") as hosts:
                hosts.write(f"127.0.0.1\tlocalhost\n{relay_address}\t{HOST}\n")
            config = os.path.join(work, "curl.config")
            with open(config, "w") as f:
                for line in lines:
                    f.write(f'url = "{URL}"\ndata = "imei={line}"\n'
                            f'output = "-"\n')
            variants = []
            for jobs in (1, 4, 8):
                variants.append((f"program -j {jobs}", lambda jobs=jobs: run_whole(
                    sandbox, [program, "-j", str(jobs), "-q"], stdin)))
            ledgers = iter(range(1000))
            variants.append(("program -j 8 --ledger", lambda: run_whole(
                sandbox, [program, "-j", "8", "-q", "--ledger",
                          os.path.join(work, f"ledger{next(ledgers)}.db")],
                stdin)))
            variants.append(("curl --parallel --parallel-max 8",
                             lambda: run_whole(sandbox, [
                                 "curl", "-s", "--parallel",
                                 "--parallel-max", "8", "--config", config],
                                 b"")))
            if args.wine_program:
                wine = os.path.abspath(args.wine_program)
                for jobs in (1, 8):
                    variants.append((f"Windows exe under Wine -j {jobs}",
                                     lambda jobs=jobs: run_whole(sandbox, [
                                         WINE_EXEC, wine, "-j", str(jobs),
                                         "-q"], stdin)))
            # The first lookup alone: what a batch pays before the rest
            # start.
            first, _ = run_whole(sandbox, [program, "-j", "1", "-q"],
                                 (lines[0] + "\n").encode("ascii"))
            results = [measure(name, sandbox, relay, args.lookups, run)
                       for name, run in variants]
        finally:
            relay.stop()

    print(f"\n{args.lookups} lookups, RTT {rtt * 1000:.0f} ms\n")
    header = ("variant", "seconds", "RTT per lookup", "TCP conns",
              "TLS handshakes (full/resumed)")
    rows = [(r["name"], f"{r['seconds']:.2f}",
             f"{r['seconds'] / rtt / args.lookups:.3f}", str(r["connections"]),
             f"{r['client_hellos']} ({r['full_handshakes']}/"
             f"{r['resumed_handshakes']})") for r in results]
    widths = [max(len(row[i]) for row in rows + [header])
              for i in range(len(header))]
    for row in [header] + rows:
        print(" | ".join(cell.ljust(w) for cell, w in zip(row, widths)))

    by_name = {r["name"]: r for r in results}
    limit = first + math.ceil((args.lookups - 1) / 8) * rtt
    j8 = by_name["program -j 8"]["seconds"]
    curl = by_name["curl --parallel --parallel-max 8"]["seconds"]
    ok = True
    print(f"\nfirst lookup alone: {first:.2f} s; limit at 8 in flight: "
          f"{limit:.2f} s")
    met = j8 <= 1.15 * limit
    ok &= met
    print(f"target: program -j 8 within 1.15 x the limit ({1.15 * limit:.2f} s): "
          f"{j8:.2f} s, {j8 / limit:.2f} x: {'met' if met else 'MISSED'}")
    met = j8 < curl
    ok &= met
    print(f"target: program -j 8 faster than curl --parallel at 8 "
          f"({curl:.2f} s): {'met' if met else 'MISSED'}")
    kept = by_name["program -j 8 --ledger"]["seconds"]
    met = kept <= 1.05 * j8
    ok &= met
    print(f"target: program -j 8 with a ledger at most 5 % slower: "
          f"{kept:.2f} s, {(kept / j8 - 1) * 100:+.1f} %: "
          f"{'met' if met else 'MISSED'}")
    if args.wine_program:
        one = by_name["Windows exe under Wine -j 1"]["seconds"]
        eight = by_name["Windows exe under Wine -j 8"]["seconds"]
        met = one / eight >= 4
        ok &= met
        print(f"target: Windows exe -j 8 at least 4 x faster than -j 1: "
              f"{one / eight:.1f} x: {'met' if met else 'MISSED'}")
        per_lookup = one / rtt / args.lookups
        met = per_lookup <= 1.15
        ok &= met
        print(f"target: Windows exe -j 1 at most 1.15 RTT per lookup: "
              f"{per_lookup:.3f}: {'met' if met else 'MISSED'}")
        met = eight <= 1.4 * j8
        ok &= met
        print(f"target: Windows exe -j 8 within 1.4 x the program -j 8 "
              f"({1.4 * j8:.2f} s): {eight:.2f} s, {eight / j8:.2f} x: "
              f"{'met' if met else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
