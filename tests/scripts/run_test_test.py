#!/usr/bin/env python3
"""What tests/support/run_test.py promises each test, so that tests can run
side by side: a network of its own (two tests bind the same address and
port at once), a temporary folder of its own that goes afterwards, no
process left behind, a budget that ends a test that runs too long with
the figures, its exit code passed on; and under Wine a copy of the booted
prefix that leaves the template as it was.

  run_test_test.py

The network cases need root (a network namespace); the Wine case needs
ORLECTA_WINE_TEMPLATE, a booted prefix (scripts/test sets it), and is
skipped without it. Exits with 77 (skipped) without root.
"""

import os
import socket
import subprocess
import sys
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TEST = os.path.join(HERE, "..", "support", "run_test.py")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from test_main import run_tests, unless_root  # noqa: E402


def run_test(*argv, budget=30, wine=False, env=None):
    """run_test.py with `argv` as the test's command: (exit code, standard
    output, standard error, seconds taken)."""
    command = [sys.executable, RUN_TEST, "--name", "probe",
               "--budget", str(budget)]
    if wine:
        command.append("--wine")
    started = time.monotonic()
    done = subprocess.run(command + ["--", *argv], capture_output=True,
                          text=True, timeout=budget + 60,
                          env=dict(os.environ, **(env or {})))
    return (done.returncode, done.stdout, done.stderr,
            time.monotonic() - started)


def python(code):
    return [sys.executable, "-c", textwrap.dedent(code)]


# Binds 127.0.0.1:443, says so, and holds it for a while.
HOLD_PORT_443 = python("""
    import socket, sys, time
    listener = socket.create_server(("127.0.0.1", 443))
    print("bound", flush=True)
    time.sleep(float(sys.argv[1]))
""")


class PlaceOfItsOwnTest(unittest.TestCase):

    def test_two_tests_bind_the_same_port_at_once(self):
        # Each holds 127.0.0.1:443 for 3 s; both start within that time.
        command = [sys.executable, RUN_TEST, "--name", "probe", "--budget",
                   "30", "--", *HOLD_PORT_443, "3"]
        first = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        second = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        outputs = [p.communicate(timeout=60)[0] for p in (first, second)]
        self.assertEqual([first.returncode, second.returncode], [0, 0])
        self.assertEqual(outputs, ["bound\n", "bound\n"])

    def test_the_machine_network_is_out_of_reach(self):
        # A listener of this process is not seen from the test.
        with socket.create_server(("127.0.0.1", 0)) as listener:
            port = listener.getsockname()[1]
            code, out, _, _ = run_test(*python(f"""
                import socket
                try:
                    socket.create_connection(("127.0.0.1", {port}), 5)
                    print("reached")
                except OSError:
                    print("refused")
            """))
        self.assertEqual((code, out), (0, "refused\n"))

    def test_a_temporary_folder_of_its_own_removed_after(self):
        code, out, _, _ = run_test("sh", "-c", 'echo "$TMPDIR"; '
                                   'touch "$TMPDIR/left"; exit 0')
        folder = out.strip()
        self.assertEqual(code, 0)
        self.assertTrue(os.path.basename(folder).startswith(
            "orlecta-test-probe-"), folder)
        self.assertFalse(os.path.exists(folder))

    def test_a_failed_test_keeps_its_folder_and_says_where(self):
        code, out, err, _ = run_test("sh", "-c", 'echo "$TMPDIR"; exit 3')
        folder = out.strip()
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        self.assertEqual(code, 3)
        self.assertTrue(os.path.isdir(folder))
        self.assertIn(folder, err)

    def test_exit_codes_are_passed_on(self):
        for code in (0, 1, 77):
            with self.subTest(code):
                got, _, err, _ = run_test("sh", "-c", f"exit {code}")
                if "its files are kept in " in err:
                    kept = err.rsplit("its files are kept in ", 1)[-1].strip()
                    self.addCleanup(subprocess.run, ["rm", "-rf", kept])
                self.assertEqual(got, code)

    def test_no_process_is_left_behind(self):
        # A daemon (its parent gone at once), as tmux and wineserver are.
        marker = f"orlecta-left-behind-{os.getpid()}"
        code, _, _, _ = run_test("sh", "-c", f"(exec -a {marker} sleep 300 &) ; "
                                 "exit 0")
        self.assertEqual(code, 0)
        left = subprocess.run(["pgrep", "-f", marker], capture_output=True,
                              text=True).stdout.split()
        self.assertEqual(left, [])

    def test_a_test_past_its_budget_fails_with_the_figures(self):
        code, _, err, took = run_test("sleep", "60", budget=2)
        kept = err.rsplit("its files are kept in ", 1)[-1].strip()
        self.addCleanup(subprocess.run, ["rm", "-rf", kept])
        self.assertEqual(code, 1)
        self.assertIn("ran past its budget of 2 s", err)
        self.assertLess(took, 30)


class WinePrefixTest(unittest.TestCase):

    def setUp(self):
        self.template = os.environ.get("ORLECTA_WINE_TEMPLATE")
        if not self.template:
            self.skipTest("needs ORLECTA_WINE_TEMPLATE, a booted prefix")

    def fingerprint(self):
        """The template's files with the size and time of change of each
        (a file written in place changes both)."""
        files = {}
        for folder, _, names in os.walk(self.template):
            for name in names:
                info = os.lstat(os.path.join(folder, name))
                files[os.path.join(folder, name)] = (info.st_size,
                                                     info.st_mtime_ns)
        return files

    def test_a_copy_of_its_own_that_leaves_the_template_alone(self):
        before = self.fingerprint()
        # Wine writes its registry when its server ends, the copy's in
        # place: a key added here gives it something to write.
        code, out, err, _ = run_test(
            "sh", "-c", 'echo "$WINEPREFIX"; '
            'wine reg add "HKCU\\\\Software\\\\OrlectaRunTest" /v v /d 1 /f '
            '>/dev/null 2>&1 && wineserver -k && '
            'grep -c OrlectaRunTest "$WINEPREFIX/user.reg"',
            wine=True, budget=120,
            env={"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
        self.assertEqual(code, 0, err)
        prefix, count = out.split()
        self.assertNotEqual(os.path.realpath(prefix),
                            os.path.realpath(self.template))
        self.assertEqual(count, "1")
        self.assertFalse(os.path.exists(prefix))
        self.assertEqual(self.fingerprint(), before)


def main():
    return run_tests(sys.argv[1:], skip=unless_root("network namespaces"))


if __name__ == "__main__":
    sys.exit(main())
