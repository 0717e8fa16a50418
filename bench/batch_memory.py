#!/usr/bin/env python3
"""Batch memory: the peak resident memory of the native program over a
long batch (100,000 lines by default) against the fake store on loopback,
input from a file, answers to /dev/null. The input is streamed: the
program holds a window of lines, never the whole input. Target: at most
16 MiB. Prints the figure and exits with 1 when it is missed.

  bench/batch_memory.py --program build/linux/app/orlecta [--lines 100000]
      [--jobs 4]

Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import os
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
TARGET_MIB = 16


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    with Sandbox(PAGES) as sandbox, tempfile.TemporaryFile() as lines:
        for n in range(args.lines):
            lines.write(b"86%013d\n" % n)
        lines.seek(0)
        start = time.monotonic()
        # unshare and sh exec the program in turn: the child is the program.
        process = subprocess.Popen(
            sandbox.command([os.path.abspath(args.program), "-j",
                             str(args.jobs), "-q"]),
            stdin=lines, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        took = time.monotonic() - start
        requests = len(sandbox.requests())
    peak = usage.ru_maxrss / 1024
    print(f"{args.lines} lines, -j {args.jobs}: {took:.0f} s "
          f"({args.lines / took:.0f} lookups/s), {requests} requests, "
          f"exit code {process.returncode}, peak resident {peak:.1f} MiB "
          f"(target <= {TARGET_MIB} MiB)")
    ok = peak <= TARGET_MIB and requests == args.lines
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
