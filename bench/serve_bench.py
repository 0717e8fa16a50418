#!/usr/bin/env python3
"""orlecta serve: a list's time through the page's API beside the command
line's, and the server's resident memory.

Time: 500 IMEIs through a store 50 ms away (the fake store of
tests/e2e/sandbox.py behind bench/delay_relay.py, 25 ms each way, as
bench/batch_throughput.py), at -j 8, in turns: the command line with the
IMEIs on standard input, then `orlecta serve -j 8` started from the page's
API (POST /api/start with the token and the page's Origin, then
/api/progress polled as the page polls it, from the last record on, until
the run is done). Each is timed from start to its last answer; the server
is started before its clock starts. Target: the page's median within 10 %
of the command line's. With --wine-program, the Windows exe under Wine
the same way.

Memory (the native build): the server's peak resident memory (VmHWM) and
resident memory (VmRSS) idle, with the page loaded, and with a 100,000-line
list in progress against the fake store on loopback until it is done,
polled as the page polls; then exported as the page's CSV and as a
workbook (each written to a temporary file and sent from it), then the
page opened again (its first poll asks for every record). Target: at most
24 MiB each.

Reports the figures and exits with 1 when a target is missed.

  bench/serve_bench.py --program build/linux/app/orlecta
      [--wine-program build/windows/app/orlecta.exe] [--lookups 500]
      [--rounds 3] [--memory-lines 100000]

Needs root (unshare, bind mounts, port 443) and openssl.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from delay_relay import DelayRelay  # noqa: E402
from page_server import PageServer, list_body, resident_kib  # noqa: E402
from sandbox import HOST, Sandbox  # noqa: E402

PAGES = os.path.join(ROOT, "tests", "e2e", "pages")
WINE_EXEC = os.path.join(ROOT, "scripts", "wine-exec")
MODEL = b"Redmi Note 12"
TIME_TARGET = 1.10
MEMORY_TARGET_MIB = 24
# The page's polling interval (serve/page/page.js POLL_MS).
POLL_SECONDS = 0.3


def imeis(count):
    return [f"8600000000{n:05d}" for n in range(1, count + 1)]


def command_line_seconds(sandbox, argv, lines):
    """Seconds of one run of the command line until it exited; checks that
    every line was answered."""
    stdin = "".join(line + "\n" for line in lines).encode("ascii")
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        done = subprocess.run(sandbox.command(argv + ["-j", "8", "-q"]),
                              input=stdin, stdout=subprocess.PIPE,
                              stderr=errors, timeout=1800)
        took = time.perf_counter() - start
    if done.returncode != 0 or done.stdout.count(MODEL) != len(lines):
        raise RuntimeError(f"the command line ended with {done.returncode}, "
                           f"{done.stdout.count(MODEL)} answers")
    return took


def page_run(server, lines, poll=POLL_SECONDS, sample=None):
    """Starts a run of `lines` as the page does and polls its progress as
    the page does, from the last record on, until it ends: the seconds
    from the start to the poll that saw it done. `sample` is called after
    every poll."""
    body = list_body(lines)
    start = time.perf_counter()
    status, _, reply = server.request("POST", "/api/start", body)
    if status != 200:
        raise RuntimeError(f"start: {status} {reply!r}")
    rows = 0
    while True:
        status, _, reply = server.request("GET", f"/api/progress?from={rows}")
        progress = json.loads(reply)
        rows += progress["csv"].count("\n")
        if sample:
            sample()
        if progress["state"] != "running":
            break
        time.sleep(poll)
    took = time.perf_counter() - start
    if progress["state"] != "done" or progress["counts"]["answered"] != len(lines):
        raise RuntimeError(f"the page's run: {progress['state']}, "
                           f"{progress['counts']}")
    return took


def timing(args, sandbox, relay_address):
    with open(sandbox.hosts, "w") as hosts:
        hosts.write(f"127.0.0.1\tlocalhost\n{relay_address}\t{HOST}\n")
    lines = imeis(args.lookups)
    programs = [("program", [os.path.abspath(args.program)])]
    if args.wine_program:
        programs.append(("Windows exe under Wine",
                         [WINE_EXEC, os.path.abspath(args.wine_program)]))
    results = []
    for name, argv in programs:
        with PageServer(sandbox, argv, ["-j", "8"]) as server:
            cli, page = [], []
            for _ in range(args.rounds):
                cli.append(command_line_seconds(sandbox, argv, lines))
                # Polled every 50 ms: the page's 0.3 s would add up to that
                # much to the end of a run, the page's timer, not the
                # server's.
                page.append(page_run(server, lines, poll=0.05))
        results.append((name, cli, page))
    return results


def memory(args, sandbox):
    """(what, VmHWM KiB, VmRSS KiB) at each point."""
    with open(sandbox.hosts, "w") as hosts:
        hosts.write(f"127.0.0.1\tlocalhost\n{sandbox.address}\t{HOST}\n")
    figures = []
    with PageServer(sandbox, [os.path.abspath(args.program)]) as server:
        pid = server.process.pid
        time.sleep(1)
        figures.append(("idle", *resident_kib(pid)))
        for path in ("/", "/page.js", "/page.css", "/api/progress?from=0"):
            server.request("GET", path)
        figures.append(("the page loaded", *resident_kib(pid)))
        lines = [f"86{n:013d}" for n in range(args.memory_lines)]
        peak = [0]

        def sample():
            peak[0] = max(peak[0], resident_kib(pid)[1])
        took = page_run(server, lines, sample=sample)
        hwm, rss = resident_kib(pid)
        figures.append((f"{args.memory_lines:,} lines, polled as the page "
                        f"does ({took:.0f} s; VmRSS at most "
                        f"{peak[0] / 1024:.1f} MiB while running)", hwm, rss))
        exported = server.export()
        if exported.count(b"\n") != args.memory_lines + 1:
            raise RuntimeError("the export lacks records")
        figures.append(("and exported as CSV", *resident_kib(pid)))
        began = time.perf_counter()
        status, _, workbook = server.request("GET", "/api/export.xlsx",
                                             timeout=300)
        took = time.perf_counter() - began
        if status != 200 or not workbook.startswith(b"PK"):
            raise RuntimeError(f"the workbook: {status}")
        figures.append((f"and exported as a workbook ({len(workbook) / 1e6:.1f}"
                        f" MB in {took:.1f} s)", *resident_kib(pid)))
        # A page opened now asks for every record, a reply after another.
        rows = replies = 0
        while rows < args.memory_lines:
            status, _, reply = server.request("GET",
                                              f"/api/progress?from={rows}")
            got = json.loads(reply)["csv"].count("\n")
            if status != 200 or got == 0:
                raise RuntimeError("the progress lacks records")
            rows += got
            replies += 1
        figures.append((f"and the page opened again ({replies} replies)",
                        *resident_kib(pid)))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/linux/app/orlecta"))
    parser.add_argument("--wine-program")
    parser.add_argument("--lookups", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--memory-lines", type=int, default=100000)
    parser.add_argument("--delay-ms", type=float, default=25.0)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: unshare, bind mounts and port 443")
    ok = True

    with Sandbox(PAGES) as sandbox:
        relay = DelayRelay((sandbox.address, 443), args.delay_ms / 1000)
        relay_address = relay.start()
        try:
            results = timing(args, sandbox, relay_address)
        finally:
            relay.stop()
        figures = memory(args, sandbox)

    print(f"\n{args.lookups} lookups at -j 8, RTT {2 * args.delay_ms:.0f} ms, "
          f"{args.rounds} rounds each (seconds)\n")
    for name, cli, page in results:
        cli_median, page_median = statistics.median(cli), statistics.median(page)
        ratio = page_median / cli_median
        met = ratio <= TIME_TARGET
        ok &= met
        print(f"{name}: command line {', '.join(f'{t:.2f}' for t in cli)} "
              f"(median {cli_median:.2f}); page's API "
              f"{', '.join(f'{t:.2f}' for t in page)} (median "
              f"{page_median:.2f}): {ratio:.2f} x, target <= {TIME_TARGET:.2f}"
              f" x: {'met' if met else 'MISSED'}")
    print(f"\nserver memory (target <= {MEMORY_TARGET_MIB} MiB each)")
    for what, hwm, rss in figures:
        met = max(hwm, rss) <= MEMORY_TARGET_MIB * 1024
        ok &= met
        print(f"  {what}: VmHWM {hwm / 1024:.1f} MiB, VmRSS {rss / 1024:.1f} "
              f"MiB: {'met' if met else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
