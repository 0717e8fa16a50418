#!/usr/bin/env python3
"""The Windows installer, run silently under Wine in a prefix of its own,
as a shop's computer would see it over its life:

1. an earlier version installed with `setup.exe /S` (made for the test by
   makensis from the same files, with another version number);
2. this version installed over it with /S: in place, under Program Files;
   the files, the Start-menu shortcuts (their targets and arguments), the
   desktop shortcut and the Uninstall key with its values;
3. the same version again, then with /D= another folder: the program moves
   there; after every install there is one entry in the list of installed
   programs;
4. the installed exe tells its version and looks up an IMEI against the
   fake store (tests/e2e/sandbox.py), and the page's shortcut, run as it
   says, opens the page's address in the browser (a stand-in that records
   it) and keeps the page's answers in the user's data folder;
5. the uninstaller, as the list of installed programs runs it silently
   (QuietUninstallString), removes everything but that ledger.

  setup_test.py --build-dir build/windows --version 1.1.0 \\
      --publisher 'The Orlecta authors' --makensis makensis \\
      --nsi packaging/windows/orlecta.nsi --wine-exec scripts/wine-exec \\
      [--cmake cmake]

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import argparse
import contextlib
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from page_server import PageServer  # noqa: E402
from program_test import DEFAULT_ANSWER, PROMPT, QUERYING, WELCOME  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import run_tests, unless_root  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

PAGES = os.path.join(HERE, "..", "e2e", "pages")
ARGS = None

EARLIER = "1.0.0"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Where a 32-bit program's key is on 64-bit Windows.
UNINSTALL_32 = r"HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = UNINSTALL + r"\Orlecta"
DEFAULT_FOLDER = r"C:\Program Files\Orlecta"
OTHER_FOLDER = r"C:\Tools\Orlecta"
INSTALLED = ["README.txt", "orlecta.exe", "uninstall.exe"]
TYPED, PAGE = "Orlecta 查询.lnk", "Orlecta 网页.lnk"

# A browser that writes down the arguments it was given, one a line.
BROWSER = """#!/bin/sh
printf '%s\\n' "$@" > "{record}.new" && mv "{record}.new" "{record}"
"""


def read_shortcut(path):
    """A .lnk file (MS-SHLLINK) as {"target", "arguments", "folder"}: the
    target from its LinkInfo's local base path, the arguments and the
    working folder from its strings, UTF-16LE when its flags say so."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x4c\0\0\0":
        raise ValueError(f"{path} is no shortcut")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    found = {"target": None, "arguments": "", "folder": ""}
    if flags & 0x02:  # HasLinkInfo
        size, header, _, _, base, _, suffix = struct.unpack_from(
            "<7I", data, at)
        if header >= 0x24:
            base_unicode, suffix_unicode = struct.unpack_from(
                "<2I", data, at + 0x1C)
            found["target"] = (_utf16z(data, at + base_unicode) +
                               _utf16z(data, at + suffix_unicode))
        else:
            found["target"] = (_ansiz(data, at + base) +
                               _ansiz(data, at + suffix))
        at += size
    unicode = flags & 0x80
    for bit, name in ((0x04, None), (0x08, None), (0x10, "folder"),
                      (0x20, "arguments"), (0x40, None)):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            length = count * 2 if unicode else count
            # Wine counts a terminating null in; the format does not.
            text = data[at:at + length].decode(
                "utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += length
            if name:
                found[name] = text
    return found


def _ansiz(data, at):
    return data[at:data.index(b"\0", at)].decode("latin-1")


def _utf16z(data, at):
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def make_earlier_setup(directory):
    """An installer of version EARLIER from the files of this one."""
    output = os.path.join(directory, f"orlecta-{EARLIER}-setup.exe")
    subprocess.run([ARGS.makensis, "-V2", "-INPUTCHARSET", "UTF8",
                    f"-DVERSION={EARLIER}", f"-DPUBLISHER={ARGS.publisher}",
                    f"-DSTAGE={ARGS.stage}", f"-DOUTFILE={output}", ARGS.nsi],
                   check=True, capture_output=True, timeout=300)
    return output


class InstallerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orlecta-setup-test-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        made = subprocess.run([ARGS.cmake, "--build", ARGS.build_dir,
                               "--target", "setup"], capture_output=True)
        if made.returncode != 0:
            raise RuntimeError("the setup target failed:\n" +
                               made.stdout.decode() + made.stderr.decode())
        cls.setup = os.path.join(ARGS.build_dir, "packaging",
                                 f"orlecta-{ARGS.version}-setup.exe")
        earlier = make_earlier_setup(cls.work)
        cls.prefix = cls.enterClassContext(WinePrefix())
        prefix = cls.prefix
        start_menu = (prefix.environment("ProgramData") +
                      r"\Microsoft\Windows\Start Menu\Programs\Orlecta")
        cls.start_menu = prefix.unix_path(start_menu)
        cls.desktop = prefix.unix_path(prefix.environment("PUBLIC") +
                                       r"\Desktop")
        cls.data_folder = prefix.unix_path(
            prefix.environment("LOCALAPPDATA") + r"\Orlecta")

        cls.runs = {}
        cls.install("earlier", earlier)
        cls.install("first", cls.setup)
        cls.default_folder = cls.folder_files(DEFAULT_FOLDER)
        folder = prefix.unix_path(DEFAULT_FOLDER)
        cls.installed_size = sum(os.path.getsize(os.path.join(folder, name))
                                 for name in INSTALLED)
        cls.readme = cls.file_bytes(os.path.join(folder, "README.txt"))
        cls.key = prefix.reg_query(KEY)
        cls.shortcuts = cls.read_shortcuts()
        cls.install("again", cls.setup)
        cls.install("moved", cls.setup, "/D=" + OTHER_FOLDER)
        cls.moved_shortcuts = cls.read_shortcuts()
        cls.moved_key = prefix.reg_query(KEY)
        cls.other_folder = cls.folder_files(OTHER_FOLDER)
        cls.left_in_default = os.path.exists(prefix.unix_path(DEFAULT_FOLDER))

        exe = os.path.join(prefix.unix_path(OTHER_FOLDER), "orlecta.exe")
        cls.version_run = subprocess.run(
            [ARGS.wine_exec, exe, "--version"], stdin=subprocess.DEVNULL,
            capture_output=True, timeout=120)
        with Sandbox(PAGES) as sandbox:
            cls.lookup = subprocess.run(
                sandbox.command([ARGS.wine_exec, exe]),
                input=b"860000000000001\n", capture_output=True, timeout=180)
            cls.lookup_requests = sandbox.requests()
            cls.use_page(sandbox, exe)

        cls.ledger_before = cls.file_bytes(cls.ledger)
        uninstall = cls.moved_key["QuietUninstallString"][1]
        program, _, arguments = uninstall.partition('" ')
        cls.uninstall_run = prefix.wine(program.strip('"'), *arguments.split())
        prefix.wait()
        cls.after_uninstall = {
            "folder": os.path.exists(prefix.unix_path(OTHER_FOLDER)),
            "start menu": os.path.exists(cls.start_menu),
            "desktop": os.path.exists(os.path.join(cls.desktop, PAGE)),
            "key": prefix.reg_query(KEY),
            "entries": cls.entries(),
        }
        cls.ledger_after = cls.file_bytes(cls.ledger)

    @classmethod
    def install(cls, name, setup, *options):
        done = cls.prefix.wine(setup, "/S", *options, timeout=300)
        cls.prefix.wait()
        cls.runs[name] = (done.returncode, cls.entries())

    @classmethod
    def entries(cls):
        """(DisplayName, DisplayVersion) of each entry of the list of
        installed programs whose name is Orlecta's."""
        found = []
        for uninstall in (UNINSTALL, UNINSTALL_32):
            for subkey in cls.prefix.reg_subkeys(uninstall):
                values = cls.prefix.reg_query(uninstall + "\\" + subkey) or {}
                name = values.get("DisplayName", ("", ""))[1]
                if "orlecta" in (name + subkey).lower():
                    found.append((name, values.get("DisplayVersion",
                                                   ("", ""))[1]))
        return found

    @classmethod
    def folder_files(cls, folder):
        path = cls.prefix.unix_path(folder)
        return sorted(os.listdir(path)) if os.path.isdir(path) else None

    @classmethod
    def read_shortcuts(cls):
        return {
            "start menu, typed": read_shortcut(os.path.join(cls.start_menu,
                                                            TYPED)),
            "start menu, page": read_shortcut(os.path.join(cls.start_menu,
                                                           PAGE)),
            "desktop, page": read_shortcut(os.path.join(cls.desktop, PAGE)),
        }

    @classmethod
    def use_page(cls, sandbox, exe):
        """The page's shortcut as a click runs it (another port, so as not
        to meet another program on 8936): what the browser got, what the
        page's history knows of a run, and the ledger's file."""
        record = os.path.join(cls.work, "browser-got")
        browser = os.path.join(cls.work, "browser")
        with open(browser, "w") as f:
            f.write(BROWSER.format(record=record))
        os.chmod(browser, 0o755)
        cls.prefix.use_browser(browser)
        arguments = cls.shortcuts["start menu, page"]["arguments"].split()
        with PageServer(sandbox, [ARGS.wine_exec, exe], arguments[1:],
                        default_ledger=True) as server:
            cls.page_url = server.url
            deadline = time.monotonic() + 60
            while not os.path.exists(record) and time.monotonic() < deadline:
                time.sleep(0.2)
            cls.browser_got = cls.file_bytes(record).decode()
            server.start_run(["chinese-model"])
            cls.page_run = server.wait_until_ended()["state"]
            _, _, cls.history = server.request(
                "GET", "/api/history?imei=chinese-model")
            cls.page_exit = server.interrupt()[0]
        cls.ledger = os.path.join(cls.data_folder, "ledger.db")

    @staticmethod
    def file_bytes(path):
        if not os.path.isfile(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def test_every_install_succeeds_and_leaves_one_entry(self):
        self.assertEqual(self.runs, {
            "earlier": (0, [("Orlecta", EARLIER)]),
            "first": (0, [("Orlecta", ARGS.version)]),
            "again": (0, [("Orlecta", ARGS.version)]),
            "moved": (0, [("Orlecta", ARGS.version)]),
        })

    def test_installs_under_program_files(self):
        self.assertEqual(self.default_folder, INSTALLED)
        self.assertIn("orlecta serve --open".encode(), self.readme)

    def test_uninstall_key(self):
        size = self.installed_size
        values = {name: data for name, (_, data) in self.key.items()}
        estimated = int(values.pop("EstimatedSize"), 16)
        self.assertEqual(self.key["EstimatedSize"][0], "REG_DWORD")
        self.assertEqual(estimated, size // 1024)
        self.assertEqual(values, {
            "DisplayName": "Orlecta",
            "DisplayVersion": ARGS.version,
            "Publisher": ARGS.publisher,
            "DisplayIcon": DEFAULT_FOLDER + r"\orlecta.exe",
            "InstallLocation": DEFAULT_FOLDER,
            "UninstallString": f'"{DEFAULT_FOLDER}\\uninstall.exe"',
            "QuietUninstallString": f'"{DEFAULT_FOLDER}\\uninstall.exe" /S',
            "NoModify": "0x1",
            "NoRepair": "0x1",
        })
        print(f"\n  installer {os.path.getsize(self.setup)} bytes; installed "
              f"{size} bytes (EstimatedSize {estimated} KiB)", file=sys.stderr)

    def test_shortcuts(self):
        # (what, the arguments)
        cases = [("start menu, typed", ""),
                 ("start menu, page", "serve --open"),
                 ("desktop, page", "serve --open")]
        for shortcuts, folder in ((self.shortcuts, DEFAULT_FOLDER),
                                  (self.moved_shortcuts, OTHER_FOLDER)):
            for what, arguments in cases:
                with self.subTest(what, folder=folder):
                    self.assertEqual(shortcuts[what], {
                        "target": folder + r"\orlecta.exe",
                        "arguments": arguments,
                        "folder": folder,
                    })

    def test_install_with_another_folder_moves_the_program(self):
        self.assertFalse(self.left_in_default)
        self.assertEqual(self.other_folder, INSTALLED)
        self.assertEqual(self.moved_key["InstallLocation"][1], OTHER_FOLDER)

    def test_installed_exe_tells_its_version_and_looks_up_an_imei(self):
        self.assertEqual(self.version_run.returncode, 0)
        self.assertEqual(self.version_run.stdout.decode().strip(),
                         "orlecta " + ARGS.version)
        self.assertEqual(self.lookup.returncode, 0, self.lookup.stderr)
        self.assertEqual(self.lookup.stdout, WELCOME + PROMPT + QUERYING +
                         DEFAULT_ANSWER + PROMPT)
        self.assertEqual([r["body"] for r in self.lookup_requests],
                         [b"imei=860000000000001"])

    def test_page_shortcut_opens_the_page_and_keeps_its_answers(self):
        self.assertEqual(self.browser_got, self.page_url + "\n")
        self.assertEqual(self.page_run, "done")
        self.assertEqual(self.page_exit, 0)
        history = json.loads(self.history)
        self.assertEqual([(r["imei"], r["status"]) for r in history],
                         [("chinese-model", "answered")])
        with contextlib.closing(sqlite3.connect(
                f"file:{self.ledger}?mode=ro", uri=True)) as db:
            self.assertEqual(db.execute("SELECT imei, status FROM lookups")
                             .fetchall(), [("chinese-model", "answered")])

    def test_uninstall_removes_all_but_the_ledger(self):
        self.assertEqual(self.uninstall_run.returncode, 0)
        self.assertEqual(self.after_uninstall, {
            "folder": False, "start menu": False, "desktop": False,
            "key": None, "entries": []})
        self.assertNotEqual(self.ledger_before, b"")
        self.assertEqual(self.ledger_after, self.ledger_before)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, type=os.path.abspath)
    parser.add_argument("--version", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--makensis", required=True)
    parser.add_argument("--nsi", required=True, type=os.path.abspath)
    parser.add_argument("--wine-exec", required=True, type=os.path.abspath)
    parser.add_argument("--cmake", default="cmake")
    ARGS, rest = parser.parse_known_args()
    ARGS.stage = os.path.join(ARGS.build_dir, "packaging", "setup-files")
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
