"""korin-encrypt as a user runs it: real processes, files, exit statuses and
messages, standard input and output, every key source, and a terminal session
for the key prompt and the progress display.

CTest sets KORIN_ENCRYPT_PROGRAM to the built program.
"""

import errno
import fcntl
import os
import pathlib
import re
import select
import shutil
import subprocess
import tempfile
import termios
import threading
import time
import unittest

PROGRAM = os.environ["KORIN_ENCRYPT_PROGRAM"]
KEY = "correct horse battery"
OTHER_KEY = "".join(chr(ord(c) + 1) for c in KEY)  # every key byte off by one
CIPHER = re.compile(rb"[0-9a-f]{6}(?:[0-9a-f]{2})*\n")
PROGRESS = re.compile(r"\r(encrypting|decrypting): +(\d+)% \((\d+\.\d) of (\d+\.\d) MiB written\)")
STATUS = {"ok": 0, "differ": 1, "usage": 2, "key": 3, "input": 4, "output": 5, "checksum": 6}


def environment(key=KEY, **extra):
    env = {k: v for k, v in os.environ.items() if k != "KORIN_KEY"}
    if key is not None:
        env["KORIN_KEY"] = key
    env.update(extra)
    return env


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_program(self, *args, stdin=b"", key=KEY, env=None):
        """Runs the program with no controlling terminal, so it can never prompt."""
        run = subprocess.run([PROGRAM, *map(str, args)], input=stdin, capture_output=True,
                             env=env if env is not None else environment(key),
                             start_new_session=True, timeout=60)
        for secret in (KEY, OTHER_KEY):
            self.assertNotIn(secret.encode(), run.stdout + run.stderr)
        if run.returncode not in (0, 1):
            # One line on standard error, from the program itself.
            self.assertRegex(run.stderr, rb"\Akorin-encrypt: [^\n]+\n\Z")
        return run

    def file(self, name, content=None):
        path = self.folder / name
        if content is not None:
            path.write_bytes(content)
        return path

    def encrypt(self, text, key=KEY):
        run = self.run_program("encrypt", text, key=key)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stdout, CIPHER)
        return run.stdout.decode().strip()


class HelpTest(ProgramTest):
    COMMANDS = ["encrypt", "decrypt", "compare", "encrypt-file", "decrypt-file", "version"]

    def test_program_help_lists_commands_key_sources_and_exit_statuses(self):
        run = self.run_program("--help")
        self.assertEqual(run.returncode, 0)
        for word in self.COMMANDS + ["--key-file", "KORIN_KEY", "prompt", "Exit status"]:
            self.assertIn(word.encode(), run.stdout)
        for status in range(8):
            self.assertRegex(run.stdout, rb"\n  %d  " % status)

    def test_every_command_has_its_help(self):
        for command in self.COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    run = self.run_program(command, flag)
                    self.assertEqual(run.returncode, 0)
                    self.assertTrue(run.stdout.startswith(b"Usage: korin-encrypt " +
                                                          command.encode()))
                    self.assertEqual(run.stderr, b"")

    def test_versions(self):
        run = self.run_program("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, rb"^korin-encrypt \d+\.\d+\.\d+\.\d+ "
                                     rb"\(library 1\.05 22/08/2000 PQT\)\n$")
        self.assertEqual(self.run_program("version").stdout, b"1.05 22/08/2000 PQT\n")

    def test_wrong_command_lines(self):
        cases = [
            ([], b"Usage"),
            (["frobnicate"], b"unknown command 'frobnicate'"),
            (["encrypt", "--frob"], b"unknown option '--frob'"),
            (["encrypt", "a", "b"], b"extra argument"),
            (["compare"], b"missing argument"),
            (["encrypt-file", "only-one"], b"missing argument"),
            (["decrypt-file", "a", "b", "c"], b"extra argument"),
            (["encrypt", "--key-file"], b"--key-file needs a file name"),
            (["version", "extra"], b"extra argument"),
            (["encrypt", "--no-progress", "x"], b"unknown option"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                run = subprocess.run([PROGRAM, *args], capture_output=True, env=environment(),
                                     stdin=subprocess.DEVNULL, start_new_session=True)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")

    def test_the_key_is_refused_on_the_command_line(self):
        for args in (["--key", KEY, "x"], [f"--key={KEY}", "x"], ["-k", KEY, "x"]):
            with self.subTest(args=args[0]):
                run = self.run_program("encrypt", *args)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(b"never taken from the command line", run.stderr)
                self.assertEqual(run.stdout, b"")


class TextTest(ProgramTest):
    def test_round_trip_from_arguments_and_standard_input(self):
        text = "Text with spaces, Ümlauts and\ttabs"
        for source in ("argument", "stdin", "dash"):
            with self.subTest(source=source):
                if source == "argument":
                    run = self.run_program("encrypt", text)
                else:
                    run = self.run_program("encrypt", *(["-"] if source == "dash" else []),
                                           stdin=text.encode() + b"\n")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.stdout, CIPHER)
                self.assertEqual(len(run.stdout), 6 + 2 * len(text.encode()) + 1)
                cipher = run.stdout.decode().strip()
                back = self.run_program("decrypt", cipher)
                self.assertEqual((back.returncode, back.stdout), (0, text.encode() + b"\n"))
                piped = self.run_program("decrypt", stdin=run.stdout)
                self.assertEqual((piped.returncode, piped.stdout), (0, text.encode() + b"\n"))

    def test_standard_input_loses_exactly_one_line_end(self):
        for sent, kept in [(b"line\r\n", b"line"), (b"two\n\n", b"two\n"), (b"none", b"none"),
                           (b"a\nb\n", b"a\nb")]:
            with self.subTest(sent=sent):
                cipher = self.run_program("encrypt", stdin=sent).stdout.decode().strip()
                self.assertEqual(self.run_program("decrypt", cipher).stdout, kept + b"\n")

    def test_a_text_beginning_with_a_dash_after_double_dash(self):
        cipher = self.run_program("encrypt", "--", "-not-an-option").stdout.decode().strip()
        self.assertEqual(self.run_program("decrypt", cipher).stdout, b"-not-an-option\n")

    def test_compare(self):
        cipher = self.encrypt("Stored Password")
        damaged = cipher[:-1] + ("1" if cipher[-1] == "0" else "0")
        cases = [
            (["compare", cipher, "STORED password"], b"", STATUS["ok"], b"equal\n"),
            (["compare", cipher], b"stored password\n", STATUS["ok"], b"equal\n"),
            (["compare", cipher, "-"], b"Stored Password", STATUS["ok"], b"equal\n"),
            (["compare", cipher, "Stored Passwor"], b"", STATUS["differ"], b"different\n"),
            (["compare", cipher], b"Stored Password!\n", STATUS["differ"], b"different\n"),
            (["compare", damaged, "Stored Password"], b"", STATUS["checksum"], b""),
            (["compare", "", "x"], b"", STATUS["input"], b""),
        ]
        for args, stdin, status, output in cases:
            with self.subTest(args=args[1:], stdin=stdin):
                run = self.run_program(*args, stdin=stdin)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stdout, output)

    def test_each_failure_has_its_message_and_status(self):
        cipher = self.encrypt("some text")
        damaged = "0" + cipher[1:] if cipher[0] != "0" else "1" + cipher[1:]
        cases = [
            (["encrypt", ""], b"", "input", b"the text is empty"),
            (["encrypt"], b"", "input", b"the text is empty"),
            (["encrypt"], b"a\0b", "input", b"NUL byte"),
            (["decrypt", ""], b"", "input", b"cipher text is empty"),
            (["decrypt", damaged], b"", "checksum", b"key is wrong or the cipher text is damaged"),
            (["decrypt", "not hexadecimal at all"], b"", "checksum", b"checksum mismatch"),
        ]
        for args, stdin, status, words in cases:
            with self.subTest(args=args, stdin=stdin):
                run = self.run_program(*args, stdin=stdin)
                self.assertEqual(run.returncode, STATUS[status])
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")
        wrong = self.run_program("decrypt", cipher, key=OTHER_KEY)
        self.assertEqual(wrong.returncode, STATUS["checksum"])

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_standard_output_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            run = subprocess.run([PROGRAM, "encrypt", "text"], stdout=full,
                                 stderr=subprocess.PIPE, env=environment(),
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        self.assertEqual(run.returncode, STATUS["output"])
        self.assertIn(b"cannot write to standard output", run.stderr)


class KeySourceTest(ProgramTest):
    def test_key_file_takes_the_first_line_without_its_line_end(self):
        cipher = self.encrypt("keyed text")
        for content in (KEY.encode(), KEY.encode() + b"\n", KEY.encode() + b"\r\n",
                        KEY.encode() + b"\nsecond line\n"):
            with self.subTest(content=content[len(KEY):]):
                key_file = self.file("key", content)
                run = self.run_program("decrypt", "--key-file", key_file, cipher, key=None)
                self.assertEqual((run.returncode, run.stdout), (0, b"keyed text\n"), run.stderr)
                run = self.run_program("decrypt", f"--key-file={key_file}", cipher, key=None)
                self.assertEqual(run.returncode, 0, run.stderr)

    def test_key_file_wins_over_the_environment(self):
        cipher = self.encrypt("keyed text")
        key_file = self.file("key", KEY.encode() + b"\n")
        run = self.run_program("decrypt", "--key-file", key_file, cipher, key=OTHER_KEY)
        self.assertEqual((run.returncode, run.stdout), (0, b"keyed text\n"))
        self.assertEqual(self.run_program("decrypt", cipher, key=OTHER_KEY).returncode,
                         STATUS["checksum"])

    def test_key_problems_touch_no_output_file(self):
        plain = self.file("plain.txt", b"plain content")
        cipher = self.file("plain.enc")
        self.assertEqual(self.run_program("encrypt-file", plain, cipher).returncode, 0)
        short_file = self.file("short-key", b"four\n")
        nul_file = self.file("nul-key", b"long enough\0key\n")
        empty_file = self.file("empty-key", b"")
        cases = [
            ("no key", [], None, b"no key"),
            ("short environment key", [], "four", b"shorter than 5 bytes"),
            ("empty environment key", [], "", b"shorter than 5 bytes"),
            ("short key file", ["--key-file", short_file], None, b"shorter than 5 bytes"),
            ("empty key file", ["--key-file", empty_file], None, b"shorter than 5 bytes"),
            ("key file with NUL", ["--key-file", nul_file], None, b"NUL byte"),
            ("missing key file", ["--key-file", self.folder / "none"], KEY,
             b"cannot read the key file"),
        ]
        for name, options, key, words in cases:
            for command, source in (("encrypt-file", plain), ("decrypt-file", cipher)):
                with self.subTest(case=name, command=command):
                    existing = self.file("existing", b"keep me")
                    fresh = self.folder / "fresh"
                    for target, expected in ((existing, b"keep me"), (fresh, None)):
                        run = self.run_program(command, *options, source, target, key=key)
                        self.assertEqual(run.returncode, STATUS["key"])
                        self.assertIn(words, run.stderr)
                        if expected is None:
                            self.assertFalse(target.exists())
                        else:
                            self.assertEqual(target.read_bytes(), expected)
            with self.subTest(case=name, command="encrypt"):
                run = self.run_program("encrypt", *options, "text", key=key)
                self.assertEqual((run.returncode, run.stdout), (STATUS["key"], b""))


class FileTest(ProgramTest):
    DATA = bytes(range(256)) * 64 + b"\0\0\r\n\r\x80\xff"

    def test_binary_round_trip(self):
        plain = self.file("data.bin", self.DATA)
        cipher, back = self.folder / "data.enc", self.folder / "data.out"
        run = self.run_program("encrypt-file", plain, cipher)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        content = cipher.read_bytes()
        self.assertEqual(len(content), 6 + 2 * len(self.DATA))
        self.assertRegex(content + b"\n", CIPHER)
        run = self.run_program("decrypt-file", cipher, back)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(back.read_bytes(), self.DATA)

    def test_each_failure_has_its_message_and_status(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.folder / "data.enc"
        self.assertEqual(self.run_program("encrypt-file", plain, cipher).returncode, 0)
        damaged = bytearray(cipher.read_bytes())
        damaged[-1] = ord("0") if damaged[-1] != ord("0") else ord("1")
        damaged_file = self.file("damaged.enc", bytes(damaged))
        out = self.folder / "out"
        # The last column: what becomes of an existing output file. The input
        # is opened first, so an input that cannot be opened leaves it alone;
        # any later failure empties it, so that nothing partial is left.
        cases = [
            ("encrypt-file", self.folder / "missing", out, KEY, "input",
             b"cannot read the input file", b"previous content"),
            ("decrypt-file", self.folder, out, KEY, "input", b"it is a folder", b""),
            ("encrypt-file", plain, self.folder / "no" / "out", KEY, "output",
             b"its folder does not exist", None),
            ("encrypt-file", plain, plain, KEY, "output", b"is the input file itself", None),
            ("decrypt-file", cipher, cipher, KEY, "output", b"is the input file itself", None),
            ("encrypt-file", plain, self.folder, KEY, "output", b"it is a folder", None),
            ("decrypt-file", cipher, out, OTHER_KEY, "checksum", b"the key is wrong", b""),
            ("decrypt-file", damaged_file, out, KEY, "checksum", b"was left empty", b""),
            ("decrypt-file", self.file("short.enc", b"00ab"), out, KEY, "checksum",
             b"checksum mismatch", b""),
        ]
        if os.path.exists("/dev/full"):
            cases.append(("encrypt-file", plain, "/dev/full", KEY, "output", b"is the disk full",
                          None))
            cases.append(("decrypt-file", cipher, "/dev/full", KEY, "output",
                          b"cannot write the output file", None))
        for command, source, target, key, status, words, left in cases:
            with self.subTest(command=command, source=str(source), target=str(target),
                              status=status):
                out.write_bytes(b"previous content")
                run = self.run_program(command, source, target, key=key)
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")
                if left is not None:
                    self.assertEqual(out.read_bytes(), left)
        self.assertEqual(cipher.read_bytes()[:6], bytes(damaged[:6]))  # not emptied as output
        self.assertEqual(plain.read_bytes(), self.DATA)
        self.assertEqual(self.run_program("decrypt-file", cipher, out).returncode, 0)


class TerminalSession:
    """The program with a pseudo-terminal as its controlling terminal.

    `on_terminal` names the standard streams connected to the terminal; the
    others are pipes (standard input is then empty)."""

    def __init__(self, args, env, on_terminal=("stdin", "stdout", "stderr")):
        self.master, slave = os.openpty()
        streams = {name: (slave if name in on_terminal else subprocess.PIPE)
                   for name in ("stdin", "stdout", "stderr")}
        if "stdin" not in on_terminal:
            streams["stdin"] = subprocess.DEVNULL
        self.process = subprocess.Popen(
            [PROGRAM, *map(str, args)], env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0), **streams)
        os.close(slave)
        self.seen = b""

    def read_until(self, expected, timeout=30):
        deadline = time.monotonic() + timeout
        while expected not in self.seen:
            if not self._read(deadline - time.monotonic()):
                break
        return expected in self.seen

    def _read(self, timeout):
        if timeout <= 0 or not select.select([self.master], [], [], timeout)[0]:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError as error:  # the terminal closes with the program
            if error.errno != errno.EIO:
                raise
            return False
        self.seen += chunk
        return bool(chunk)

    def type(self, text):
        os.write(self.master, text)

    def finish(self, timeout=120):
        """Waits for the program, reading the terminal all the while."""
        reader = threading.Thread(target=self._drain, daemon=True)
        reader.start()
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        reader.join(timeout)
        return self.process.returncode, stdout or b"", stderr or b""

    def _drain(self):
        while self._read(60):
            pass

    def echo_is_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


class TerminalTest(ProgramTest):
    def session(self, args, key=None, **options):
        session = TerminalSession(args, environment(key), **options)
        self.addCleanup(session.close)
        return session

    def test_prompt_reads_the_key_without_echo(self):
        session = self.session(["encrypt", "typed at the prompt"], on_terminal=("stdin", "stderr"))
        self.assertTrue(session.read_until(b"Key: "), session.seen)
        self.assertFalse(session.echo_is_on())
        session.type(KEY.encode() + b"\n")
        status, stdout, _ = session.finish()
        self.assertEqual(status, 0, session.seen)
        self.assertNotIn(KEY.encode(), session.seen)
        self.assertTrue(session.echo_is_on())
        self.assertRegex(stdout, CIPHER)
        run = self.run_program("decrypt", stdout.decode().strip())
        self.assertEqual(run.stdout, b"typed at the prompt\n")

    def test_prompt_then_text_from_the_terminal(self):
        session = self.session(["encrypt"], on_terminal=("stdin", "stderr"))
        self.assertTrue(session.read_until(b"Key: "))
        session.type(KEY.encode() + b"\n")
        session.type(b"typed text\n\x04")
        status, stdout, _ = session.finish()
        self.assertEqual(status, 0, session.seen)
        self.assertNotIn(KEY.encode(), session.seen)
        self.assertEqual(self.run_program("decrypt", stdout.decode().strip()).stdout,
                         b"typed text\n")

    def test_end_of_input_at_the_prompt(self):
        session = self.session(["encrypt", "text"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"\x04")
        status, _, _ = session.finish()
        self.assertEqual(status, STATUS["key"])
        self.assertIn(b"no key", session.seen)
        self.assertTrue(session.echo_is_on())

    def test_short_key_at_the_prompt_leaves_the_output_alone(self):
        plain = self.file("plain", b"content")
        session = self.session(["encrypt-file", plain, self.folder / "out"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"four\n")
        status, _, _ = session.finish()
        self.assertEqual(status, STATUS["key"])
        self.assertIn(b"shorter than 5 bytes", session.seen)
        self.assertFalse((self.folder / "out").exists())

    def progress_frames(self, command, source, target, on_terminal=("stderr",), extra=()):
        session = self.session([command, *extra, source, target], key=KEY,
                               on_terminal=on_terminal)
        status, _, stderr = session.finish()
        self.assertEqual(status, 0, session.seen + stderr)
        return (session.seen + stderr).decode()  # the terminal, or standard error's pipe

    def test_large_files_show_progress_on_a_terminal(self):
        data = os.urandom(1 << 20) * 6  # 6 MiB, above the 4 MiB from which progress shows
        plain = self.file("large.bin", data)
        cipher, back = self.folder / "large.enc", self.folder / "large.out"
        for command, source, target, verb, final in (
                ("encrypt-file", plain, cipher, "encrypting", 6 + 2 * len(data)),
                ("decrypt-file", cipher, back, "decrypting", len(data))):
            with self.subTest(command=command):
                shown = self.progress_frames(command, source, target)
                frames = PROGRESS.findall(shown)
                self.assertGreaterEqual(len(frames), 2, shown)
                self.assertTrue(all(frame[0] == verb for frame in frames))
                percents = [int(frame[1]) for frame in frames]
                self.assertEqual(percents, sorted(percents))
                self.assertEqual(percents[-1], 100)
                self.assertEqual(float(frames[-1][2]), round(final / (1 << 20), 1))
                self.assertTrue(shown.endswith("\r\n") or shown.endswith("\n"), repr(shown[-40:]))
                self.assertEqual(target.stat().st_size, final)
        self.assertEqual(back.read_bytes(), data)

    def test_no_progress_for_small_files_pipes_or_when_turned_off(self):
        small = self.file("small.bin", b"x" * 4096)
        large = self.file("large.bin", b"y" * (5 << 20))
        cases = [
            ("small file", small, ("stderr",), ()),
            ("standard error is a pipe", large, ("stdin",), ()),
            ("--no-progress", large, ("stderr",), ("--no-progress",)),
        ]
        for name, source, on_terminal, extra in cases:
            with self.subTest(case=name):
                shown = self.progress_frames("encrypt-file", source, self.folder / "out",
                                             on_terminal=on_terminal, extra=extra)
                self.assertNotIn("encrypting", shown)
                self.assertEqual((self.folder / "out").stat().st_size,
                                 6 + 2 * source.stat().st_size)


if __name__ == "__main__":
    unittest.main()
