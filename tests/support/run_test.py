#!/usr/bin/env python3
"""Runs one test in a place of its own, so that tests can run side by side
(ctest -j): every test of every tree is started through this script (the
registration functions of CMakeLists.txt and tests/CMakeLists.txt add it).

  run_test.py --name NAME --budget SECONDS [--wine] -- COMMAND [ARGS...]

What the test gets to itself:

- A temporary folder, TMPDIR for the test and what it starts, removed
  afterwards (kept when the test failed, and named); in
  ORLECTA_TEST_TMPDIR when that is set, else in the caller's TMPDIR.
- As root, a network namespace with only a loopback interface, up: port
  443, the 127.x.y.z addresses and every port the test or its program
  binds are the test's own, so that no neighbour can take an address the
  test chose or answer in its place.
- With --wine and ORLECTA_WINE_TEMPLATE naming a booted Wine prefix: a copy
  of that prefix, WINEPREFIX for the test. Wine runs every exe of a prefix
  through one wineserver, and sockets are made there, in the namespace the
  server was started in: a prefix of its own, whose server this script
  starts inside the test's namespace, keeps the test's Wine programs in
  its network. The copy shares the template's unchanging files (the DLLs,
  executables and tables under drive_c) by hard links and copies the
  rest, so it takes a fraction of a second instead of a wineboot's ten;
  its server and Wine's services are started before the test and stay
  until it ends.
  Without ORLECTA_WINE_TEMPLATE the test uses the caller's WINEPREFIX and
  the caller's network (run such tests one at a time).

Every process the test leaves behind (a wineserver, a tmux server, a
store) is ended when it ends. A test still running after its budget is
killed and fails with the figures; its exit code is passed on otherwise.
"""

import argparse
import ctypes
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

CLONE_NEWNET = 0x40000000
PR_SET_CHILD_SUBREAPER = 36
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1

# Files of a Wine prefix that Wine reads and never writes in place: shared
# with the template by hard links. Everything else (the registry files,
# which the wineserver rewrites in place, the user folders) is copied.
SHARED_EXTENSIONS = {".dll", ".exe", ".nls", ".sys", ".drv", ".vxd", ".ocx",
                     ".cpl", ".acm", ".tlb", ".ds", ".msstyles"}

_libc = ctypes.CDLL(None, use_errno=True)


def own_network():
    """Moves this process into a network namespace of its own and brings
    its loopback interface up."""
    if _libc.unshare(CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "unshare(CLONE_NEWNET): " + os.strerror(error))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x",
                              fcntl.ioctl(control, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(control, SIOCSIFFLAGS,
                    struct.pack("16sH14x", b"lo", flags | IFF_UP))


def clone_prefix(template, target):
    """A Wine prefix at `target` made from the booted prefix `template`."""
    for folder, subfolders, files in os.walk(template):
        relative = os.path.relpath(folder, template)
        destination = os.path.normpath(os.path.join(target, relative))
        os.makedirs(destination, exist_ok=True)
        shutil.copystat(folder, destination)
        shared = relative.split(os.sep)[0] == "drive_c" and \
            relative.split(os.sep)[:2] != ["drive_c", "users"]
        for name in subfolders + files:
            source = os.path.join(folder, name)
            copy = os.path.join(destination, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), copy)
            elif name in files:
                if shared and os.path.splitext(name)[1].lower() in SHARED_EXTENSIONS:
                    os.link(source, copy)
                else:
                    shutil.copy2(source, copy)
        # Symbolic links to folders (dosdevices/c:, z:) are made above and
        # not walked into.
        subfolders[:] = [s for s in subfolders
                         if not os.path.islink(os.path.join(folder, s))]


def descendants():
    """The processes below this one (orphans come here too: this process
    is their subreaper)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [os.getpid()]
    while queue:
        pid = queue.pop()
        for child in children.get(pid, []):
            found.append(child)
            queue.append(child)
    return found


def wait_for(pid, deadline):
    """Waits for the process `pid` to end, and reaps meanwhile every other
    process that ends below this one: orphans come here, and one left a
    zombie would look alive to its kind (a wineserver that ended, to the
    Wine programs that come after it). The exit code (128 + the signal
    that ended it), or None at `deadline`."""
    while True:
        try:
            ended, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return 1
        if ended == pid:
            return (os.WEXITSTATUS(status) if os.WIFEXITED(status)
                    else 128 + os.WTERMSIG(status))
        if ended != 0:
            continue
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


def end_leftovers():
    """Kills every process the test left behind and reaps them."""
    for _ in range(50):
        left = descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        except ChildProcessError:
            pass
        time.sleep(0.05)


def start_wine(env):
    """Starts the wineserver of the test's own prefix, to stay until the
    test ends, and Wine's services in it (what the first program of a
    prefix otherwise starts). Each Wine program of the test then starts in
    a fraction of a second, not in three; and the services, which outlive
    the program that started them, hold none of its pipes open."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-p"], env=env, **quiet)
    subprocess.run(["wine", "wineboot"], env=env, timeout=120, **quiet)


def end_wine(env):
    """Ends the wineserver of the test's own prefix and its processes."""
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--budget", type=float, required=True,
                        help="seconds the test may take")
    parser.add_argument("--wine", action="store_true",
                        help="the test runs Windows programs under Wine")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    base = os.environ.get("ORLECTA_TEST_TMPDIR") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    safe_name = "".join(c if c.isalnum() or c in "-_." else "_"
                        for c in args.name)
    work = tempfile.mkdtemp(prefix=f"orlecta-test-{safe_name}-", dir=base)
    # Open to the other users, as /tmp is: a test may run a helper as one
    # (tinyproxy runs as nobody) on files it makes in there.
    os.chmod(work, 0o755)
    env = dict(os.environ, TMPDIR=work)

    prefix = None
    template = os.environ.get("ORLECTA_WINE_TEMPLATE")
    if args.wine and template:
        prefix = os.path.join(work, "wine-prefix")
        clone_prefix(template, prefix)
        env["WINEPREFIX"] = prefix
    if os.geteuid() == 0 and (prefix is not None or not args.wine):
        own_network()
    _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    if prefix is not None:
        start_wine(env)

    # ctest ends a test it gives up on with SIGTERM or SIGKILL; an
    # interrupted run sends SIGINT. Either way the test's processes go too.
    def leave(signum, _frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, leave)

    started = time.monotonic()
    code = 1
    try:
        test = subprocess.Popen(command, env=env)
        code = wait_for(test.pid, started + args.budget)
        if code is None:
            print(f"\nrun_test: {args.name} ran past its budget of "
                  f"{args.budget:.0f} s: killed after "
                  f"{time.monotonic() - started:.0f} s", file=sys.stderr,
                  flush=True)
            code = 1
    except KeyboardInterrupt:
        code = 1
    finally:
        if prefix is not None:
            end_wine(env)
        end_leftovers()
        if prefix is not None:
            # (Debian's Wine keeps its server's socket under TMPDIR, in
            # the test's folder too.)
            shutil.rmtree(prefix, ignore_errors=True)
        if code in (0, 77):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"run_test: {args.name}: its files are kept in {work}",
                  file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
