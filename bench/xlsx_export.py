#!/usr/bin/env python3
"""Workbook export: a long batch (100,000 lines by default) answered from
the ledger, written with --format xlsx beside --format csv. The ledger is
filled first by one run against the fake store on loopback; then each
format runs three times in turns, input from a file, output to a file,
every answer from the ledger (no request). Prints for each format the
median time and CPU time (user and system: on a machine shared with other
work, the part that is the program's own), lines a second, the peak
resident memory (target for xlsx: at most 24 MiB) and the output's size;
with --wine-program the Windows exe under Wine the same way (its peak:
the highest VmHWM of its processes, wineserver left out, sampled every
50 ms). The native program is started by GNU time (/usr/bin/time), a
small process: one forked from this script would start with the script's
own peak (about 13 MiB), which its ru_maxrss would report whatever the
program took. Exits with 1 when the memory target is missed.

  bench/xlsx_export.py --program build/linux/app/orlecta
      [--wine-program build/windows/app/orlecta.exe] [--lines 100000]

Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from processes import descendants  # noqa: E402
from sandbox import Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
TARGET_MIB = 24
ROUNDS = 3
TIME = "/usr/bin/time"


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


def run(sandbox, argv, lines, output, wine):
    """Seconds, CPU seconds, exit code and peak resident MiB of one run of
    `argv`."""
    lines.seek(0)
    output.seek(0)
    output.truncate()
    report = tempfile.NamedTemporaryFile(mode="r")
    if not wine:
        argv = [TIME, "-f", "%M %U %S", "-o", report.name] + argv
    start = time.monotonic()
    # unshare and sh exec the program (or time) in turn: the child is the
    # program (under Wine, the wine loader, with the exe's process below
    # it).
    process = subprocess.Popen(sandbox.command(argv), stdin=lines,
                               stdout=output, stderr=subprocess.DEVNULL)
    sampled = [0]
    done = threading.Event()
    if wine:
        def sample():
            while not done.is_set():
                sampled[0] = max(sampled[0], peak_kib(process.pid))
                time.sleep(0.05)
        sampler = threading.Thread(target=sample)
        sampler.start()
    _, status, usage = os.wait4(process.pid, 0)
    took = time.monotonic() - start
    done.set()
    process.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    if wine:
        sampler.join()
        peak = sampled[0] / 1024
    else:
        kib, user, system = report.read().split()[-3:]
        peak = int(kib) / 1024
        cpu = float(user) + float(system)
    report.close()
    return took, cpu, os.waitstatus_to_exitcode(status), peak


def measure(sandbox, program, ledger, lines, output, count, wine):
    """Prints the figures of csv and xlsx for `program`; whether xlsx kept
    to the memory target."""
    base = (["wine"] if wine else []) + [program, "-q", "--ledger", ledger]
    figures = {"csv": [], "xlsx": []}
    sizes = {}
    for _ in range(ROUNDS):
        for form in figures:
            took, cpu, code, peak = run(sandbox, base + ["--format", form],
                                        lines, output, wine)
            if code != 0:
                raise RuntimeError(f"--format {form} ended with {code}")
            figures[form].append((took, cpu, peak))
            sizes[form] = os.fstat(output.fileno()).st_size
    name = "Windows exe under Wine" if wine else "Linux"
    ok = True
    medians = {}
    for form, runs in figures.items():
        took = statistics.median(t for t, _, _ in runs)
        cpu = statistics.median(c for _, c, _ in runs)
        peak = max(p for _, _, p in runs)
        medians[form] = (took, cpu)
        target = f" (target <= {TARGET_MIB} MiB)" if form == "xlsx" else ""
        print(f"{name}, --format {form}, {count} lines from the ledger: "
              f"{took:.2f} s ({count / took:,.0f} lines/s), CPU {cpu:.2f} s, "
              f"peak resident {peak:.1f} MiB{target}, "
              f"{sizes[form] / 1e6:.1f} MB written")
        if form == "xlsx":
            ok = peak <= TARGET_MIB
    if medians["csv"][1] > 0:
        print(f"{name}: xlsx takes "
              f"{medians['xlsx'][0] / medians['csv'][0]:.2f} times the time "
              f"of csv, {medians['xlsx'][1] / medians['csv'][1]:.2f} times "
              f"its CPU time")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--wine-program")
    parser.add_argument("--lines", type=int, default=100000)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    if not os.access(TIME, os.X_OK):
        sys.exit("needs GNU time (/usr/bin/time, package time)")
    program = os.path.abspath(args.program)
    with Sandbox(PAGES) as sandbox, tempfile.TemporaryFile() as lines, \
            tempfile.TemporaryFile() as output, \
            tempfile.TemporaryDirectory() as work:
        for n in range(args.lines):
            lines.write(b"86%013d\n" % n)
        ledger = os.path.join(work, "ledger.db")
        took, _, code, _ = run(sandbox, [program, "-q", "-j", "8", "--ledger",
                                      ledger, "--format", "csv"],
                            lines, output, False)
        print(f"ledger filled: {args.lines} lookups at -j 8 in {took:.1f} s, "
              f"exit code {code}")
        ok = measure(sandbox, program, ledger, lines, output, args.lines, False)
        if args.wine_program:
            ok &= measure(sandbox, os.path.abspath(args.wine_program), ledger,
                          lines, output, args.lines, True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
