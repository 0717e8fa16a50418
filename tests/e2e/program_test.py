#!/usr/bin/env python3
"""End-to-end tests of the program: the real build talks HTTPS to the fake
store (see sandbox.py), driven through pipes and on a terminal in tmux.

  program_test.py --program build/linux/app/orlecta
  program_test.py --program build/windows/app/orlecta.exe --wine \
      --locale-dir build/windows/e2e-locale

Needs root (unshare, bind mounts, port 443); exits with 77 (skipped)
otherwise.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

import screen  # noqa: E402
from sandbox import Sandbox  # noqa: E402
from test_main import (in_language, program_options, run_tests,  # noqa: E402
                       unless_root)
from terminal import ScreenAssertions, Terminal, terminal_environment  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
ARGS = None


def gbk(text):
    return text.encode("gb18030")


WELCOME = gbk("欢迎使用Orlecta\r\n")
PROMPT = gbk("Vestrano 请输入你的IMEI码:")
QUERYING = gbk("查询中...\r\n")
# The line for a lookup that got no reply, in English (the tests' language
# unless one says otherwise) and in Chinese, as the program has always
# written it.
NO_REPLY = b"Lookup failed: could not connect to the store\r\n"
NO_REPLY_IN_CHINESE = gbk("查询失败：无法连接到服务器\r\n")


def answer(model, date):
    return gbk("手机机型：") + model + gbk("\r\n激活时间：") + date + b"\r\n"


def program_argv(*options):
    """The command that starts the program with `options`."""
    program = ["wine", ARGS.program] if ARGS.wine else [ARGS.program]
    return program + list(options)


def run_piped(sandbox, stdin, stdout=subprocess.PIPE, options=("-j", "1"),
              env=None):
    """Runs the program with `stdin` (bytes) on a pipe, one lookup at a time
    unless `options` say otherwise (so that the store sees the lines in
    their order); returns the exit code and what it wrote when `stdout` is
    a pipe."""
    done = subprocess.run(sandbox.command(program_argv(*options)), input=stdin,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=120,
                          env=env)
    return done.returncode, done.stdout


# One line of input each, with the IMEI the store receives (as typed, the
# line end and the spaces and tabs around it removed; None: the line is
# blank and not sent) and the answer the program prints.
DEFAULT_ANSWER = answer(b"Redmi Note 12", b"2023-05-06")
LINES = [
    ("an ordinary lookup", b"860000000000001\n", b"860000000000001",
     DEFAULT_ANSWER),
    ("only the first h4 is the model", b"two-h4\n", b"two-h4",
     answer(b"Xiaomi 13", b"2023-01-02")),
    ("markup inside the model stays", b"markup-in-model\r\n", b"markup-in-model",
     answer(b"<b>POCO</b> F5 ", b"2023-07-08")),
    ("date label with an ASCII colon", b"label-ascii-colon\n",
     b"label-ascii-colon", answer(b"Mi 11", b"")),
    ("date label with two spaces", b"label-two-spaces\n", b"label-two-spaces",
     answer(b"Mi 11", b"")),
    ("date label in simplified characters", b"label-simplified\n",
     b"label-simplified", answer(b"Mi 11", b"")),
    ("characters code page 936 lacks", b"lacking-characters\n",
     b"lacking-characters",
     answer(gbk("小米 ") + b"???????" + b" 12", gbk("2022年5月6日"))),
    ("a page without markers", b"no-markers\n", b"no-markers",
     answer(b"", b"")),
    ("percent signs print as they are", b"percent\n", b"percent",
     answer(b"100% %d%s %n", b"%%")),
    ("an empty line is blank: not sent, an empty line printed", b"\n", None,
     b"\r\n"),
    ("escape sequences in a page reach a file as they are",
     b"terminal-escapes\n", b"terminal-escapes",
     answer(b"\x1b]0;owned\x07Mi \x1b[2J\x1b[H11\x1b]52;c;b3duZWQ=\x07",
            b"2023-05-06\x07\x1b[31m")),
    ("spaces around are taken off, those inside and form characters stay",
     b" 86 00&x=1  \n", b"86 00&x=1", DEFAULT_ANSWER),
    ("a line in code page 936 is sent as it is", gbk("小米") + b"\n",
     gbk("小米"), DEFAULT_ANSWER),
    ("a line of 3000 bytes: the first 2048", b"7" * 3000 + b"\n", b"7" * 2048,
     DEFAULT_ANSWER),
    ("a line of 3000 bytes: the other 952", b"", b"7" * 952, DEFAULT_ANSWER),
]


def piece(imei, reply):
    """What the text output holds between two prompts for a line: the
    query announced and its answer, or for a blank line an empty line."""
    return reply if imei is None else QUERYING + reply


class RedirectedRunTest(unittest.TestCase):
    """Every kind of page and line through one run, output to a file."""

    @classmethod
    def setUpClass(cls):
        cls.sandbox = cls.enterClassContext(Sandbox(PAGES))
        stdin = b"".join(line for _, line, _, _ in LINES)
        with tempfile.TemporaryFile() as out:
            cls.exit_code, _ = run_piped(cls.sandbox, stdin, stdout=out)
            out.seek(0)
            cls.output = out.read()
        cls.requests = cls.sandbox.requests()

    def test_ends_with_exit_code_0_at_end_of_input(self):
        self.assertEqual(self.exit_code, 0)

    def test_output_is_the_texts_without_colour(self):
        expected = WELCOME + PROMPT + b"".join(
            piece(imei, reply) + PROMPT for _, _, imei, reply in LINES)
        self.assertEqual(self.output, expected)

    def test_answer_for_each_page(self):
        # WELCOME, then one piece per query between two prompts.
        pieces = self.output.split(PROMPT)
        self.assertEqual(pieces[0], WELCOME)
        self.assertEqual(len(pieces), len(LINES) + 2)
        for (what, _, imei, reply), got in zip(LINES, pieces[1:]):
            with self.subTest(what):
                self.assertEqual(got, piece(imei, reply))

    def test_one_post_per_line_with_the_imei_as_typed(self):
        sent = [line for line in LINES if line[2] is not None]
        self.assertEqual(len(self.requests), len(sent))
        for (what, _, imei, _), request in zip(sent, self.requests):
            with self.subTest(what):
                self.assertEqual(request["body"], b"imei=" + imei)

    def test_request_line_and_headers(self):
        for request in self.requests:
            self.assertEqual(request["requestline"],
                             "POST /hk/registration HTTP/1.1")
            headers = {k.lower(): v for k, v in request["headers"]}
            self.assertEqual(headers.get("host"), "www.mi.com")
            self.assertEqual(headers.get("accept"), "*/*")
            self.assertEqual(headers.get("referer"),
                             "https://www.mi.com/hk/registration")
            self.assertEqual(headers.get("accept-language"), "zh-cn")
            self.assertEqual(headers.get("content-type"),
                             "application/x-www-form-urlencoded")
            self.assertEqual(headers.get("user-agent"),
                             "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)")
            self.assertEqual(headers.get("content-length"),
                             str(len(request["body"])))


class NoReplyTest(unittest.TestCase):
    """When the store cannot be reached the program says so, in one line."""

    def check_no_reply(self, sandbox):
        code, output = run_piped(sandbox, b"860000000000001\n")
        # A lookup failed: exit code 1.
        self.assertEqual(code, 1)
        self.assertEqual(output, WELCOME + PROMPT + QUERYING + NO_REPLY + PROMPT)

    def test_nothing_listening(self):
        with Sandbox(PAGES, listening=False) as sandbox:
            self.check_no_reply(sandbox)

    def test_certificate_from_an_untrusted_authority(self):
        with Sandbox(PAGES, trusted=False) as sandbox:
            self.check_no_reply(sandbox)
            self.assertEqual(sandbox.requests(), [])

    def test_in_the_users_language(self):
        # The failure line is in the language of the user's locale: Chinese
        # as the program has always written it, in traditional characters
        # for Hong Kong and Taiwan, English otherwise; the texts around it
        # stay as they are.
        cases = [
            ("C.UTF-8", NO_REPLY),
            ("en_US.UTF-8", NO_REPLY),
            ("zh_CN.UTF-8", NO_REPLY_IN_CHINESE),
            ("zh_HK.UTF-8", gbk("查詢失敗：無法連接到伺服器\r\n")),
            ("zh_TW.UTF-8", gbk("查詢失敗：無法連接到伺服器\r\n")),
        ]
        with Sandbox(PAGES, listening=False) as sandbox:
            for locale, line in cases:
                with self.subTest(locale):
                    code, output = run_piped(sandbox, b"860000000000001\n",
                                             env=in_language(locale))
                    self.assertEqual(code, 1)
                    self.assertEqual(output, WELCOME + PROMPT + QUERYING +
                                     line + PROMPT)

    def test_no_input_at_all(self):
        with Sandbox(PAGES) as sandbox:
            code, output = run_piped(sandbox, b"")
            self.assertEqual(code, 0)
            self.assertEqual(output, WELCOME + PROMPT)
            self.assertEqual(sandbox.requests(), [])


def open_terminal(sandbox):
    """The program on a terminal, talking to the store of `sandbox`."""
    return Terminal(sandbox.dir, sandbox.command(program_argv()),
                    terminal_environment(ARGS.wine, ARGS.locale_dir))


PROMPT_TEXT = "Vestrano 请输入你的IMEI码:"


def wait_for_requests(sandbox, count, what, timeout=60):
    """Waits until the store has had `count` requests."""
    deadline = time.monotonic() + timeout
    while len(sandbox.requests()) < count:
        if time.monotonic() > deadline:
            raise AssertionError(f"no request for {what!r}")
        time.sleep(0.1)


class TerminalTest(ScreenAssertions, unittest.TestCase):

    def test_texts_colours_and_layout(self):
        with Sandbox(PAGES) as sandbox:
            with open_terminal(sandbox) as terminal:
                rows = terminal.wait_for(1, PROMPT_TEXT)
                self.assertEqual(screen.text(rows[0]).rstrip(), "欢迎使用Orlecta")
                self.assertColour(rows[0], "欢迎使用Orlecta", screen.GREEN)
                self.assertColour(rows[1], PROMPT_TEXT, screen.YELLOW)
                # The prompt leaves the cursor on its own line, behind it.
                self.assertEqual(terminal.cursor(), (26, 1))

                terminal.type("860000000000001")
                rows = terminal.wait_for(5, PROMPT_TEXT)
                # The typed line is echoed after the prompt, in the
                # terminal's own colours again.
                self.assertEqual(screen.text(rows[1]).rstrip(),
                                 PROMPT_TEXT + "860000000000001")
                self.assertDefaultColours(rows[1], "860000000000001")
                self.assertEqual(screen.text(rows[2]).rstrip(), "查询中...")
                self.assertColour(rows[2], "查询中...", screen.YELLOW)
                self.assertEqual(screen.text(rows[3]).rstrip(),
                                 "手机机型：Redmi Note 12")
                self.assertColour(rows[3], "手机机型：Redmi Note 12", screen.CYAN)
                self.assertEqual(screen.text(rows[4]).rstrip(),
                                 "激活时间：2023-05-06")
                self.assertColour(rows[4], "激活时间：2023-05-06", screen.CYAN)
                self.assertColour(rows[5], PROMPT_TEXT, screen.YELLOW)

                terminal.tmux("send-keys", "-l", "42")
                rows = terminal.wait_for(5, PROMPT_TEXT + "42")
                self.assertDefaultColours(rows[5], "42")

    def test_line_typed_in_chinese_is_sent_in_code_page_936(self):
        with Sandbox(PAGES) as sandbox:
            with open_terminal(sandbox) as terminal:
                terminal.wait_for(1, PROMPT_TEXT)
                terminal.type("小米 12")
                terminal.wait_for(5, PROMPT_TEXT)
                self.assertEqual([r["body"] for r in sandbox.requests()],
                                 [b"imei=" + gbk("小米 12")])

    def test_terminal_without_locale_gets_utf8(self):
        # No locale says which character set the terminal speaks: the
        # program takes it for UTF-8, as terminals are in practice.
        if ARGS.wine:
            self.skipTest("the Windows console converts by itself")
        with Sandbox(PAGES) as sandbox:
            with Terminal(sandbox.dir, sandbox.command(program_argv()),
                          {"LANG": "C", "LC_ALL": "C"}) as terminal:
                terminal.wait_for(1, PROMPT_TEXT)
                terminal.type("two-h4")
                rows = terminal.wait_for(5, PROMPT_TEXT)
                self.assertEqual(screen.text(rows[3]).rstrip(),
                                 "手机机型：Xiaomi 13")

    def test_page_cannot_drive_the_terminal(self):
        # The model sets the window title, clears the screen and writes the
        # clipboard (OSC 52), the date rings the bell and turns red: on a
        # terminal each control byte shows as "?" and nothing takes effect.
        with Sandbox(PAGES) as sandbox:
            with open_terminal(sandbox) as terminal:
                terminal.tmux("set-option", "-g", "set-clipboard", "on")
                terminal.tmux("set-option", "-g", "allow-rename", "on")
                terminal.wait_for(1, PROMPT_TEXT)
                title = terminal.tmux("display-message", "-p", "#{pane_title}")
                terminal.type("terminal-escapes")
                rows = terminal.wait_for(5, PROMPT_TEXT)
                self.assertEqual(screen.text(rows[0]).rstrip(), "欢迎使用Orlecta")
                self.assertEqual(
                    screen.text(rows[3]).rstrip(),
                    "手机机型：?]0;owned?Mi ?[2J?[H11?]52;c;b3duZWQ=?")
                self.assertColour(rows[3], "手机机型：?]0;owned?Mi", screen.CYAN)
                self.assertEqual(screen.text(rows[4]).rstrip(),
                                 "激活时间：2023-05-06??[31m")
                self.assertColour(rows[4], "激活时间：2023-05-06??[31m",
                                  screen.CYAN)
                self.assertEqual(
                    terminal.tmux("display-message", "-p", "#{pane_title}"),
                    title)
                self.assertEqual(terminal.tmux("list-buffers"), "")

    def check_typed(self, cases):
        """Types each line of `cases` (what, typed, sent) in one session;
        the store gets each as `sent`."""
        with Sandbox(PAGES) as sandbox:
            with open_terminal(sandbox) as terminal:
                terminal.wait_for(1, PROMPT_TEXT)
                for count, (what, typed, _) in enumerate(cases, start=1):
                    terminal.type(typed)
                    wait_for_requests(sandbox, count, what)
            requests = sandbox.requests()
        self.assertEqual(len(requests), len(cases))
        for (what, _, sent), request in zip(cases, requests):
            with self.subTest(what):
                self.assertEqual(request["body"], b"imei=" + sent)

    def test_typed_lines_are_sent_as_typed(self):
        # The typed session is no batch: an empty line is looked up
        # (imei=), and the spaces around a line are sent.
        self.check_typed([
            ("an empty line", "", b""),
            ("spaces around", " 860000000000001  ", b" 860000000000001  "),
            ("an empty line again", "", b""),
        ])

    def test_a_byte_order_mark_before_the_first_typed_line_is_dropped(self):
        # Pasted from a file saved with one; only the first line's.
        if ARGS.wine:
            self.skipTest("the Windows console hands the program code page "
                          "936, which has no byte order mark: it turns one "
                          "into '?' itself (redirected input keeps its bytes: "
                          "batch_test.py ByteOrderMarkTest)")
        self.check_typed([
            ("before the first line", "\ufeff860000000000001",
             b"860000000000001"),
            ("before a later line", "\ufeff860000000000001",
             b"?860000000000001"),
        ])

    def test_no_reply_line_in_red(self):
        with Sandbox(PAGES, listening=False) as sandbox:
            with open_terminal(sandbox) as terminal:
                terminal.wait_for(1, PROMPT_TEXT)
                terminal.type("860000000000001")
                rows = terminal.wait_for(4, PROMPT_TEXT)
                self.assertEqual(screen.text(rows[3]).rstrip(),
                                 "查询失败：无法连接到服务器")
                self.assertColour(rows[3], "查询失败：无法连接到服务器", screen.RED)

    def test_a_page_without_a_record_says_so(self):
        # Two empty fields read as an answer: on a terminal a line under
        # them says there is no record, in the user's language. (A file
        # gets the answer as ever: RedirectedRunTest, "a page without
        # markers".)
        with Sandbox(PAGES) as sandbox:
            with open_terminal(sandbox) as terminal:
                terminal.wait_for(1, PROMPT_TEXT)
                terminal.type("no-markers")
                rows = terminal.wait_for(6, PROMPT_TEXT)
                self.assertEqual([screen.text(r).rstrip() for r in rows[2:7]],
                                 ["查询中...", "手机机型：", "激活时间：",
                                  "无记录", PROMPT_TEXT])
                self.assertColour(rows[3], "手机机型：", screen.CYAN)
                self.assertColour(rows[5], "无记录", (screen.GREY, None))
                # An answer with its fields has no such line.
                terminal.type("860000000000001")
                rows = terminal.wait_for(10, PROMPT_TEXT)
                self.assertEqual([screen.text(r).rstrip() for r in rows[7:11]],
                                 ["查询中...", "手机机型：Redmi Note 12",
                                  "激活时间：2023-05-06", PROMPT_TEXT])


def main():
    global ARGS
    ARGS, rest = program_options(locale_dir=True).parse_known_args()
    return run_tests(rest, skip=unless_root())


if __name__ == "__main__":
    sys.exit(main())
