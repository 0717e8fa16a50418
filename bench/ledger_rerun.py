#!/usr/bin/env python3
"""Ledger runs: a long batch (100,000 lines by default) with a new ledger
against the fake store on loopback, then the same list again, every line
known to the ledger. Input from a file, answers to /dev/null.

For the first run: the time, the peak resident memory (target: at most
20 MiB) and the ledger's size per record. For the second: lines a second
(target: at least 100,000), the requests the store saw (target: none) and
the peak resident memory (target: at most 20 MiB). Exits with 1 when a
target is missed.

  bench/ledger_rerun.py --program build/linux/app/orlecta [--lines 100000]
      [--jobs 4] [--format text|csv|json]

Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from sandbox import Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
TARGET_MIB = 20
TARGET_LINES_PER_SECOND = 100000


def requests_seen(sandbox):
    """How many requests the store logged. Counted, not read: a process
    forked from a large Python process starts with its peak resident
    memory, which ru_maxrss would then report for the program."""
    with open(sandbox.log, "rb") as log:
        return sum(1 for _ in log)


def run(sandbox, argv, lines):
    """Seconds, exit code and peak resident MiB of one run of `argv`."""
    lines.seek(0)
    start = time.monotonic()
    # unshare and sh exec the program in turn: the child is the program.
    process = subprocess.Popen(sandbox.command(argv), stdin=lines,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    return (time.monotonic() - start, os.waitstatus_to_exitcode(status),
            usage.ru_maxrss / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--format", default="text")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    with Sandbox(PAGES) as sandbox, tempfile.TemporaryFile() as lines, \
            tempfile.TemporaryDirectory() as work:
        for n in range(args.lines):
            lines.write(b"86%013d\n" % n)
        ledger = os.path.join(work, "ledger.db")
        argv = [os.path.abspath(args.program), "-j", str(args.jobs), "-q",
                "--format", args.format, "--ledger", ledger]

        took, code, peak = run(sandbox, argv, lines)
        requests = requests_seen(sandbox)
        with sqlite3.connect(ledger) as db:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            records = db.execute("SELECT count(*) FROM lookups").fetchone()[0]
        db.close()
        size = os.path.getsize(ledger)
        print(f"first run, {args.lines} lines, -j {args.jobs}, new ledger: "
              f"{took:.1f} s ({args.lines / took:.0f} lines/s), {requests} "
              f"requests, exit code {code}, peak resident {peak:.1f} MiB "
              f"(target <= {TARGET_MIB} MiB); ledger {size / 1e6:.1f} MB for "
              f"{records} records, {size / max(records, 1):.0f} bytes a record")
        ok = code == 0 and requests == args.lines and peak <= TARGET_MIB

        took, code, peak = run(sandbox, argv, lines)
        asked = requests_seen(sandbox) - requests
        rate = args.lines / took
        print(f"second run, every line known: {took:.2f} s ({rate:.0f} "
              f"lines/s, target >= {TARGET_LINES_PER_SECOND}), {asked} "
              f"requests (target 0), exit code {code}, peak resident "
              f"{peak:.1f} MiB (target <= {TARGET_MIB} MiB)")
        ok &= (code == 0 and asked == 0 and peak <= TARGET_MIB and
               rate >= TARGET_LINES_PER_SECOND)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
