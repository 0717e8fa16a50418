#!/usr/bin/env python3
"""The zip for Windows users: cpack makes it from the Windows build tree;
it must hold orlecta.exe and README.txt (Chinese and English, CRLF) in one
folder, the exe a 32-bit console program that needs no DLL but Windows'
own, and the exe unpacked from it must look up one IMEI against the fake
store (tests/e2e/sandbox.py) under Wine.

  zip_test.py --build-dir build/windows --version 1.1.0 \\
      --wine-exec scripts/wine-exec --objdump i686-w64-mingw32-objdump \\
      [--cpack cpack]

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise. Wine runs in the prefix WINEPREFIX names (scripts/test sets its
own, under build/).
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from program_test import DEFAULT_ANSWER, PROMPT, QUERYING, WELCOME  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import run_tests, unless_root  # noqa: E402

PAGES = os.path.join(HERE, "..", "e2e", "pages")
ARGS = None

# The DLLs the exe imports, all Windows' own, as doc/platforms.md names
# them: no MinGW runtime (libstdc++-6.dll, libgcc_s_dw2-1.dll,
# libwinpthread-1.dll), and nothing that is bound by name when first used
# (wininet.dll, shell32.dll, ole32.dll).
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll"}


class WindowsZipTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orlecta-zip-test-")
        made = subprocess.run([ARGS.cpack, "-G", "ZIP", "-B", cls.work],
                              cwd=ARGS.build_dir, capture_output=True)
        if made.returncode != 0:
            raise RuntimeError("cpack failed:\n" + made.stdout.decode() +
                               made.stderr.decode())
        cls.zips = glob.glob(os.path.join(cls.work, "*.zip"))
        cls.folder = f"orlecta-{ARGS.version}-win32"
        with zipfile.ZipFile(cls.zips[0]) as archive:
            cls.names = sorted(archive.namelist())
            archive.extractall(os.path.join(cls.work, "unpacked"))
        cls.unpacked = os.path.join(cls.work, "unpacked", cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_one_zip_with_the_exe_and_its_texts_in_one_folder(self):
        self.assertEqual([os.path.basename(z) for z in self.zips],
                         [self.folder + ".zip"])
        self.assertEqual(self.names, [self.folder + "/NOTICES.txt",
                                      self.folder + "/README.txt",
                                      self.folder + "/orlecta.exe"])

    def text(self, name):
        """A text of the zip: UTF-8 with a byte order mark, so that Notepad
        reads it as UTF-8, and CRLF line ends."""
        with open(os.path.join(self.unpacked, name), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        self.assertTrue(data.endswith(b"\r\n"))
        return data.decode("utf-8-sig")

    def test_notices_of_the_third_party_software_in_the_exe(self):
        text = self.text("NOTICES.txt")
        self.assertIn(ARGS.version, text.splitlines()[0])
        self.assertNotRegex(text, r"@[A-Z_]+@")
        for holder in ("John McNamara", "Gilles Vollant", "David Ireland",
                       "Mozilla Public License", "Jean-loup Gailly", "yhirose",
                       "Niels Lohmann", "SQLite"):
            self.assertIn(holder, text)

    def test_readme_is_utf8_with_crlf_in_chinese_and_english(self):
        text = self.text("README.txt")
        self.assertIn(ARGS.version, text.splitlines()[0])
        self.assertIn("中文", text)
        self.assertIn("English", text)
        self.assertIn("orlecta -j 8 --format csv < imeis.txt > answers.csv",
                      text)
        # How to start the page, with the installer's shortcut or without.
        self.assertIn("Orlecta 网页", text)
        self.assertIn("orlecta serve --open", text)

    def test_exe_is_a_32_bit_console_program_needing_only_windows_dlls(self):
        exe = os.path.join(self.unpacked, "orlecta.exe")
        with open(exe, "rb") as f:
            data = f.read(4096)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(data[pe:pe + 4], b"PE\0\0")
        machine = struct.unpack_from("<H", data, pe + 4)[0]
        self.assertEqual(machine, 0x14C)  # IMAGE_FILE_MACHINE_I386
        optional = pe + 24
        self.assertEqual(struct.unpack_from("<H", data, optional)[0], 0x10B)
        subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.assertEqual(subsystem, 3)  # IMAGE_SUBSYSTEM_WINDOWS_CUI
        dump = subprocess.run([ARGS.objdump, "-p", exe], check=True,
                              capture_output=True, text=True).stdout
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertEqual(dlls, WINDOWS_DLLS, dump)

    def test_unpacked_exe_looks_up_an_imei_under_wine(self):
        exe = os.path.join(self.unpacked, "orlecta.exe")
        with Sandbox(PAGES) as sandbox:
            done = subprocess.run(
                sandbox.command([ARGS.wine_exec, exe]),
                input=b"860000000000001\n", capture_output=True, timeout=180)
            requests = sandbox.requests()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, WELCOME + PROMPT + QUERYING +
                         DEFAULT_ANSWER + PROMPT)
        self.assertEqual([r["body"] for r in requests],
                         [b"imei=860000000000001"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--wine-exec", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--cpack", default="cpack")
    ARGS, rest = parser.parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
