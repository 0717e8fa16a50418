"""A Wine prefix of a test's own, for tests that change what a prefix holds
(the programs installed in it, its URL handler, the user's data folder)
and must neither see another test's nor leave theirs to the next.

  with WinePrefix() as prefix:
      subprocess.run(["wine", "setup.exe", "/S"])
      prefix.wait()                      # wineserver -w
      values = prefix.reg_query(r"HKLM\\Software\\...")

While it is open, WINEPREFIX (and WINEDEBUG, WINEDLLOVERRIDES) in this
process's environment name it, so that every program a test starts, in a
Sandbox too, runs in it. Wine's menu builder is off: shortcuts made in the
prefix make no menu entries or desktop files on this machine. The first
start of a prefix takes about twenty seconds.
"""

import os
import re
import shutil
import subprocess
import tempfile

# Wine's own diagnostics off, no .NET or Gecko installer, no menu entries
# from shortcuts.
ENVIRONMENT = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=,winemenubuilder.exe=d",
}


# The full names of the registry's roots, as `reg query` prints them.
ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER",
         "HKCR": "HKEY_CLASSES_ROOT", "HKU": "HKEY_USERS"}


class WinePrefix:

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orlecta-wine-")
        self.saved = {name: os.environ.get(name)
                      for name in ("WINEPREFIX", *ENVIRONMENT)}
        os.environ.update(ENVIRONMENT, WINEPREFIX=self.dir)
        try:
            subprocess.run(["wineboot", "-i"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
            self.wait()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], capture_output=True)
        subprocess.run(["wineserver", "-w"], capture_output=True)
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait(self, timeout=300):
        """Until every program of the prefix has ended (an uninstaller
        copies itself and returns at once)."""
        subprocess.run(["wineserver", "-w"], capture_output=True,
                       timeout=timeout)

    def wine(self, *argv, timeout=120):
        """Runs a Windows program of the prefix: its CompletedProcess, the
        output as text."""
        return subprocess.run(["wine", *argv], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True,
                              errors="replace", timeout=timeout)

    def unix_path(self, windows_path):
        """Where `windows_path` (C:\\...) is on this machine."""
        return subprocess.run(["winepath", "-u", windows_path],
                              capture_output=True, text=True, check=True,
                              timeout=60).stdout.strip()

    def environment(self, name):
        """The value of %NAME% as the prefix's programs see it."""
        return self.wine("cmd", "/c", "echo", f"%{name}%").stdout.strip()

    def reg_query(self, key):
        """The values of `key` as {name: (type, data)}; None when there is
        no such key. Subkeys are left out."""
        done = self.wine("reg", "query", key)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.splitlines():
            found = re.match(r"^    (\S.*?)    (REG_\w+)    ?(.*)$", line)
            if found:
                values[found.group(1)] = (found.group(2), found.group(3))
        return values

    def reg_subkeys(self, key):
        """The names of the subkeys of `key`."""
        done = self.wine("reg", "query", key)
        # Each subkey by its full name (and the key itself when it has
        # values).
        root, _, path = key.partition("\\")
        parent = (ROOTS.get(root.upper(), root) + "\\" + path).lower() + "\\"
        return [line.strip()[len(parent):] for line in done.stdout.splitlines()
                if line.strip().lower().startswith(parent)]

    def reg_add(self, key, name, data):
        done = self.wine("reg", "add", key, "/v", name, "/d", data, "/f")
        if done.returncode != 0:
            raise RuntimeError(f"reg add {key} {name}: {done.stdout}")

    def reg_delete(self, key):
        done = self.wine("reg", "delete", key, "/f")
        if done.returncode != 0:
            raise RuntimeError(f"reg delete {key}: {done.stdout}")

    def use_browser(self, program):
        """Web addresses opened in the prefix go to the Unix program
        `program` (a path): winebrowser, the prefix's handler of http, is
        told to start it."""
        self.reg_add(r"HKCU\Software\Wine\WineBrowser", "Browsers", program)
