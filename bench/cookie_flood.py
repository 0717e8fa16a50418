#!/usr/bin/env python3
"""Cookie flood: whether a store that sets many new cookies with every
answer makes the program grow or slow down.

Runs the program against the fake store (tests/e2e/sandbox.py) twice, with
lookups typed one at a time through a pipe: once with IMEIs the store
answers plainly, once with the IMEI "cookie-flood", to which it answers
with 60 new cookies of about 3.9 KB each (fake_store.py). For each session
it prints the program's peak resident memory (VmHWM) after the lookups and
the time of the first and the last lookups (median of the first ten and of
the last ten). The program keeps at most 50 cookies per host and 3000 in
all, so the flooded session should stay within 2 MiB of the plain one, and
its last lookups as fast as its first.

  bench/cookie_flood.py --program build/linux/app/orlecta [--lookups 300]
      [--wine]

With --wine the program is a Windows exe, run under Wine in the prefix
$WINEPREFIX names; the memory is then that of the exe's Wine process.
Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from processes import descendants  # noqa: E402
from sandbox import Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
PROMPT = "Vestrano 请输入你的IMEI码:".encode("gb18030")
MODEL = b"Redmi Note 12"
TIMEOUT = 60


def peak_kib(root_pid):
    """The highest VmHWM (KiB) of `root_pid` and the processes below it,
    wineserver left out."""
    best = 0
    for pid in descendants(root_pid):
        try:
            with open(f"/proc/{pid}/status") as status:
                fields = dict(line.split(":", 1) for line in status)
        except OSError:
            continue
        if fields.get("Name", "").strip() != "wineserver" and "VmHWM" in fields:
            best = max(best, int(fields["VmHWM"].split()[0]))
    return best


def read_until(fd, buffer, marker):
    """(the bytes up to and including `marker`, the rest)."""
    deadline = time.monotonic() + TIMEOUT
    while marker not in buffer:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError(f"no answer within {TIMEOUT} s")
        data = os.read(fd, 65536)
        if not data:
            raise RuntimeError("the program ended early")
        buffer += data
    end = buffer.index(marker) + len(marker)
    return buffer[:end], buffer[end:]


def session(sandbox, argv, lines):
    """Times of each lookup (s) and the peak memory (KiB) after them."""
    process = subprocess.Popen(sandbox.command(argv), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, bufsize=0)
    fd, buffer, times = process.stdout.fileno(), b"", []
    try:
        _, buffer = read_until(fd, buffer, PROMPT)
        for line in lines:
            start = time.perf_counter()
            process.stdin.write(line + b"\n")
            answer, buffer = read_until(fd, buffer, PROMPT)
            times.append(time.perf_counter() - start)
            if MODEL not in answer:
                raise RuntimeError(f"lookup of {line!r} failed: {answer!r}")
        peak = peak_kib(process.pid)
    finally:
        process.stdin.close()
        process.wait(timeout=TIMEOUT)
        process.stdout.close()
    return times, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--lookups", type=int, default=300)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (unshare, bind mounts, port 443)")
    program = os.path.abspath(args.program)
    argv = ["wine", program] if args.wine else [program]
    plain = [f"8600000000{n:05d}".encode() for n in range(1, args.lookups + 1)]
    flood = [b"cookie-flood"] * args.lookups
    results = {}
    # A store of its own for each session: the cookies of one do not reach
    # the other.
    for name, lines in (("plain", plain), ("cookie flood", flood)):
        with Sandbox(PAGES) as sandbox:
            results[name] = session(sandbox, argv, lines)
    print(f"{args.lookups} lookups per session"
          f"{' (Windows exe under Wine)' if args.wine else ''}")
    print("session      | peak resident | first lookup | first ten (median) "
          "| last ten (median) | last lookup")
    for name, (times, peak) in results.items():
        print(f"{name:<12} | {peak / 1024:9.1f} MiB | {times[0] * 1000:9.1f} ms "
              f"| {statistics.median(times[:10]) * 1000:15.1f} ms "
              f"| {statistics.median(times[-10:]) * 1000:14.1f} ms "
              f"| {times[-1] * 1000:8.1f} ms")
    difference = (results["cookie flood"][1] - results["plain"][1]) / 1024
    print(f"peak of the flood over the plain session: {difference:+.1f} MiB "
          f"(target: at most 2 MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
