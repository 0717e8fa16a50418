#!/usr/bin/env python3
"""The Debian package, installed for real: cpack makes it from the build
tree, lintian checks it, `dpkg -i` installs it, the installed program looks
up one IMEI against the fake store (tests/e2e/sandbox.py) and its manual
page is found, then `dpkg --purge` removes it and nothing of it may be left.

  deb_test.py --build-dir build/linux --version 1.1.0 [--cpack cpack]

Needs root (dpkg, unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise. Refuses to run when a package called orlecta is installed
already, as this test would replace and then remove it.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from program_test import DEFAULT_ANSWER, PROMPT, QUERYING, WELCOME  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import SANDBOX_NEEDS, run_tests, unless_root  # noqa: E402

PAGES = os.path.join(HERE, "..", "e2e", "pages")
ARGS = None

# What the package holds, directories aside.
FILES = [
    "/usr/bin/orlecta",
    "/usr/share/doc/orlecta/changelog.gz",
    "/usr/share/doc/orlecta/copyright",
    "/usr/share/man/man1/orlecta.1.gz",
]


def run(argv, timeout=300, **kwargs):
    return subprocess.run(argv, capture_output=True, timeout=timeout, **kwargs)


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package])
    return status.returncode == 0 and b"installed" in status.stdout.split()[-1:]


def make_package(directory):
    """orlecta_<version>_amd64.deb made by cpack from the build tree."""
    made = run([ARGS.cpack, "-G", "DEB", "-B", directory],
               cwd=ARGS.build_dir)
    if made.returncode != 0:
        raise RuntimeError("cpack failed:\n" + made.stdout.decode() +
                           made.stderr.decode())
    return glob.glob(os.path.join(directory, "*.deb"))


class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orlecta-deb-test-")
        cls.packages = make_package(cls.work)
        cls.deb = cls.packages[0] if len(cls.packages) == 1 else None
        if cls.deb is None:
            return
        cls.fields = {
            name: run(["dpkg-deb", "-f", cls.deb, name]).stdout.decode().strip()
            for name in ("Package", "Version", "Architecture", "Depends")}
        cls.contents = run(["dpkg-deb", "-c", cls.deb]).stdout.decode()
        # What of the package's paths was there before (/usr, /usr/bin...):
        # only those may be there after the purge.
        cls.there_before = {
            re.sub(r"^\.", "", line.split()[-1]).rstrip("/")
            for line in cls.contents.splitlines()}
        cls.there_before = {p for p in cls.there_before
                            if p and os.path.lexists(p)}
        cls.lintian = run(["lintian", "--fail-on", "error,warning",
                           "--display-info", cls.deb])

        cls.installed_files = []
        try:
            install = run(["dpkg", "-i", cls.deb])
            cls.install_status = install.returncode
            cls.install_output = install.stdout + install.stderr
            cls.installed_files = run(
                ["dpkg", "-L", "orlecta"]).stdout.decode().split("\n")
            cls.installed_files = [p for p in cls.installed_files
                                   if p and p != "/."]
            cls.version_run = run(["/usr/bin/orlecta", "--version"],
                                  stdin=subprocess.DEVNULL, timeout=30)
            cls.manual = run(["man", "-w", "orlecta"])
            with Sandbox(PAGES) as sandbox:
                cls.lookup = run(sandbox.command(["/usr/bin/orlecta"]),
                                 input=b"860000000000001\n", timeout=120)
                cls.requests = sandbox.requests()
        finally:
            purge = run(["dpkg", "--purge", "orlecta"])
            cls.purge_status = purge.returncode
            cls.purge_output = purge.stdout + purge.stderr
        cls.still_installed = installed("orlecta")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_one_package_with_the_debian_name(self):
        self.assertEqual([os.path.basename(p) for p in self.packages],
                         [f"orlecta_{ARGS.version}_amd64.deb"])

    def test_control_fields(self):
        self.assertEqual(self.fields["Package"], "orlecta")
        self.assertEqual(self.fields["Version"], ARGS.version)
        self.assertEqual(self.fields["Architecture"], "amd64")
        depends = [d.strip() for d in self.fields["Depends"].split(",")]
        names = [re.sub(r"\s*\(.*", "", d) for d in depends]
        # libcurl and libxlsxwriter are loaded by name at run time, so no
        # tool finds them: the package must name them; the rest comes from
        # dpkg-shlibdeps.
        for name in ("libcurl4", "libxlsxwriter4", "ca-certificates", "libc6",
                     "libstdc++6"):
            with self.subTest(name):
                self.assertIn(name, names)

    def test_files(self):
        files = sorted(re.sub(r"^\.", "", line.split()[-1])
                       for line in self.contents.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, FILES)

    def test_lintian_finds_no_error_or_warning(self):
        self.assertEqual(self.lintian.returncode, 0,
                         self.lintian.stdout.decode() +
                         self.lintian.stderr.decode())

    def test_installs(self):
        self.assertEqual(self.install_status, 0, self.install_output.decode())
        for path in FILES:
            with self.subTest(path):
                self.assertIn(path, self.installed_files)

    def test_installed_program_looks_up_an_imei(self):
        self.assertEqual(self.lookup.returncode, 0, self.lookup.stderr)
        self.assertEqual(self.lookup.stdout, WELCOME + PROMPT + QUERYING +
                         DEFAULT_ANSWER + PROMPT)
        self.assertEqual([r["body"] for r in self.requests],
                         [b"imei=860000000000001"])

    def test_manual_page_is_found(self):
        self.assertEqual(self.manual.returncode, 0, self.manual.stderr)
        self.assertEqual(self.manual.stdout.decode().strip(),
                         "/usr/share/man/man1/orlecta.1.gz")

    def test_installed_program_tells_its_version(self):
        # The first line of --version names the package's version.
        self.assertEqual(self.version_run.returncode, 0)
        first_line = self.version_run.stdout.decode(errors="replace")
        first_line = (first_line.splitlines() or [""])[0]
        self.assertRegex(first_line,
                         r"(^|\s)v?" + re.escape(ARGS.version) + r"$")

    def test_purge_leaves_nothing(self):
        self.assertEqual(self.purge_status, 0, self.purge_output.decode())
        self.assertFalse(self.still_installed)
        # Every path dpkg -L listed is gone, but the directories that were
        # there before the package came (/usr/bin, /usr/share/man/man1...).
        self.assertGreater(len(self.installed_files), len(FILES))
        left = [p for p in self.installed_files
                if os.path.lexists(p) and p not in self.there_before]
        self.assertEqual(left, [])
        self.assertEqual(glob.glob("/var/lib/dpkg/info/orlecta.*"), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cpack", default="cpack")
    ARGS, rest = parser.parse_known_args()
    skip = unless_root("dpkg -i, " + SANDBOX_NEEDS)
    if not skip and installed("orlecta"):
        print("deb_test: a package orlecta is installed already; this test "
              "would replace and remove it (dpkg --purge orlecta first)")
        return 1
    return run_tests(rest, skip=skip)


if __name__ == "__main__":
    sys.exit(main())
