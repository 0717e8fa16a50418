#!/usr/bin/env python3
"""The console's cursor options on a terminal (tmux), through
print_colored_probe, which prints:

  "A"  where the cursor stands;
  "XY" blue at column 10 of row 3, the cursor put back behind the "A";
  "Z"  in a colour number outside the palette (light grey on light grey);
  "W"  bright white on blue at column 2 of row 5, the cursor left behind it;
  ""   at column 0 of row 0: nothing.

  console_test.py --probe build/linux/tests/support/print_colored_probe
  console_test.py --probe build/windows/tests/support/print_colored_probe.exe --wine \
      --locale-dir build/windows/e2e-locale
"""

import argparse
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

import screen  # noqa: E402
from terminal import ScreenAssertions, Terminal, terminal_environment  # noqa: E402
from test_main import run_tests  # noqa: E402

ARGS = None
# Light grey: Wine writes the console's light grey foreground as the
# terminal's default.
LIGHT_GREY_FG = (screen.GREY, None)


class CursorOptionsTest(ScreenAssertions, unittest.TestCase):

    def test_cells_colours_and_cursor(self):
        argv = ["wine", ARGS.probe] if ARGS.wine else [ARGS.probe]
        with tempfile.TemporaryDirectory() as directory, Terminal(
                directory, argv,
                terminal_environment(ARGS.wine, ARGS.locale_dir)) as terminal:
            rows = terminal.wait_for(5, "W")
            self.assertEqual(screen.text(rows[0]).rstrip(), "AZ")
            self.assertEqual(screen.text(rows[3]).rstrip(), " " * 10 + "XY")
            self.assertEqual(screen.text(rows[5]).rstrip(), "  W")
            self.assertColour(rows[3], "XY", screen.BLUE)
            self.assertColour(rows[0], "Z", LIGHT_GREY_FG, screen.GREY)
            self.assertColour(rows[5], "W", screen.GREY + 8, screen.BLUE)
            self.assertEqual(terminal.cursor(), (3, 5))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--locale-dir",
                        default=os.path.join(tempfile.gettempdir(), "orlecta-locale"))
    ARGS, rest = parser.parse_known_args()
    ARGS.probe = os.path.abspath(ARGS.probe)
    return run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
