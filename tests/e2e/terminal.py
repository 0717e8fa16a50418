"""A program on a terminal: a private tmux server with one 100x30 pane,
driven with send-keys and read with capture-pane."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

import screen


def make_locale(directory, name="zh_CN.UTF-8"):
    """The UTF-8 locale `name` ("zh_HK.UTF-8") in `directory` (for
    LOCPATH); nothing for C.UTF-8, which the system has. Tests running at
    the same time may share `directory`: the locale is made in a folder of
    its own and renamed into place whole, so that none sees half of it."""
    if name.startswith("C."):
        return
    final = os.path.join(directory, name)
    if os.path.isdir(final):
        return
    os.makedirs(directory, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="." + name + ".", dir=directory)
    try:
        made = os.path.join(scratch, name)
        subprocess.run(["localedef", "-i", name.split(".")[0], "-f", "UTF-8",
                        made], check=True)
        try:
            os.rename(made, final)
        except OSError:
            # Another test made it first.
            if not os.path.isdir(final):
                raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def terminal_environment(wine, locale_dir):
    """The environment a program gets on the test terminal, a UTF-8 one, as
    a Chinese user's: the program speaks Chinese there. Wine shows and reads
    code page 936 there when its locale is Chinese."""
    env = {"LANG": "C.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8"}
    if wine:
        make_locale(locale_dir)
        env = {"LANG": "zh_CN.UTF-8", "LOCPATH": locale_dir}
    for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


class Terminal:
    def __init__(self, directory, argv, env):
        self.socket = os.path.join(directory, "tmux.sock")
        command = "env {} {}; sleep 600".format(
            " ".join(shlex.quote(f"{k}={v}") for k, v in env.items()),
            shlex.join(argv))
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", command)

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-u", "-S", self.socket, *args], check=True,
            capture_output=True, text=True,
            env=dict(os.environ, LANG="C.UTF-8")).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                       capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def type(self, keys):
        """Types `keys` and Enter."""
        self.tmux("send-keys", "-l", keys)
        self.tmux("send-keys", "Enter")

    def rows(self):
        return screen.parse(self.tmux("capture-pane", "-e", "-p"))

    def cursor(self):
        x, y = self.tmux("display-message", "-p",
                         "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, row, text, timeout=60):
        """Waits until row `row` holds `text`; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if row < len(rows) and text in screen.text(rows[row]):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("row %d never showed %r; screen:\n%s" % (
                    row, text, "\n".join(screen.text(r) for r in rows)))
            time.sleep(0.2)


# The console's black background: Wine writes it as the terminal's default.
ON_BLACK = (None, screen.BLACK)


class ScreenAssertions:
    """Colour checks for unittest.TestCase classes."""

    def assertColour(self, row, text, fg, bg=ON_BLACK):
        """Every character of `text` in `row` has foreground `fg` (one
        colour or a tuple of allowed ones) and a background in `bg`."""
        found = screen.colours(row, text)
        self.assertIsNotNone(found, "%r not in %r" % (text, screen.text(row)))
        allowed_fg = fg if isinstance(fg, tuple) else (fg,)
        allowed_bg = bg if isinstance(bg, tuple) else (bg,)
        self.assertTrue({f for f, _ in found} <= set(allowed_fg), (text, found))
        self.assertTrue({b for _, b in found} <= set(allowed_bg), (text, found))

    def assertDefaultColours(self, row, text):
        self.assertEqual(screen.colours(row, text), {(None, None)}, text)
