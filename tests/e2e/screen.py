"""Reads a tmux pane as captured by `tmux capture-pane -e -p`: each cell's
character with its foreground and background colour."""

import re

_SGR = re.compile(r"\x1b\[([0-9;:]*)m")

# ANSI colour numbers.
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, GREY = range(8)


class Cell:
    def __init__(self, char, fg, bg):
        self.char, self.fg, self.bg = char, fg, bg


def _apply(params, state):
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] or [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            state.update(fg=None, bg=None)
        elif 30 <= code <= 37:
            state["fg"] = code - 30
        elif 90 <= code <= 97:
            state["fg"] = code - 90 + 8
        elif code == 39:
            state["fg"] = None
        elif 40 <= code <= 47:
            state["bg"] = code - 40
        elif 100 <= code <= 107:
            state["bg"] = code - 100 + 8
        elif code == 49:
            state["bg"] = None
        elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            state["fg" if code == 38 else "bg"] = codes[i + 2]
            i += 2
        i += 1


def parse(captured):
    """The rows of a capture: lists of Cell. Colours carry over lines, as
    tmux writes a change only where one happens."""
    state = {"fg": None, "bg": None}
    rows = []
    for line in captured.split("\n"):
        row = []
        pos = 0
        for match in _SGR.finditer(line):
            row += [Cell(c, state["fg"], state["bg"]) for c in line[pos:match.start()]]
            _apply(match.group(1), state)
            pos = match.end()
        row += [Cell(c, state["fg"], state["bg"]) for c in line[pos:]]
        rows.append(row)
    return rows


def text(row):
    return "".join(cell.char for cell in row)


def colours(row, wanted):
    """The set of (fg, bg) of the characters of `wanted` in `row`; None
    when `wanted` is not in it."""
    plain = text(row)
    start = plain.find(wanted)
    if start < 0:
        return None
    return {(cell.fg, cell.bg) for cell in row[start:start + len(wanted)]}
