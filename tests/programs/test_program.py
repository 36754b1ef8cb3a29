"""korin-encrypt as a user runs it: real processes, files, exit statuses and
messages, standard input and output, every key source, signals in mid-run,
batches of files, and a terminal session for the key prompt and the progress
display.

CTest sets KORIN_ENCRYPT_PROGRAM to the built program.
"""

import errno
import fcntl
import os
import pathlib
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

PROGRAM = os.environ["KORIN_ENCRYPT_PROGRAM"]
KEY = "correct horse battery"
OTHER_KEY = "".join(chr(ord(c) + 1) for c in KEY)  # every key byte off by one
CIPHER = re.compile(rb"[0-9a-f]{6}(?:[0-9a-f]{2})*\n")
PROGRESS = re.compile(r"\r(encrypting|decrypting): (?:(\d+) of (\d+) files, )?"
                      r" *(\d+)% \((\d+\.\d) of (\d+\.\d) MiB\)")
STATUS = {"ok": 0, "differ": 1, "usage": 2, "key": 3, "input": 4, "output": 5, "checksum": 6}
MESSAGE_LINES = re.compile(rb"\A(?:korin-encrypt: [^\n]+\n)+\Z")


def environment(key=KEY, **extra):
    env = {k: v for k, v in os.environ.items() if k != "KORIN_KEY"}
    if key is not None:
        env["KORIN_KEY"] = key
    env.update(extra)
    return env


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_program(self, *args, stdin=b"", key=KEY, env=None, secrets=(), **options):
        """Runs the program with no controlling terminal, so it can never prompt."""
        run = subprocess.run([PROGRAM, *map(str, args)], input=stdin, capture_output=True,
                             env=env if env is not None else environment(key),
                             start_new_session=True, timeout=60, **options)
        for secret in (KEY, OTHER_KEY, *secrets):
            self.assertNotIn(secret.encode(), run.stdout + run.stderr)
        if run.returncode not in (0, 1) and not (args[:1] == ("inspect",) and run.returncode == 6):
            # Lines on standard error, each from the program itself.
            self.assertRegex(run.stderr, MESSAGE_LINES)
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

    def encrypted_file(self, name, content):
        plain = self.file(name + ".plain", content)
        cipher = self.folder / name
        run = self.run_program("encrypt-file", plain, cipher)
        self.assertEqual(run.returncode, 0, run.stderr)
        return cipher

    def leftovers(self, folder=None):
        """Temporary files the program left in `folder`."""
        return sorted(p.name for p in (folder or self.folder).iterdir() if p.name.endswith(".tmp"))

    @staticmethod
    def unnamed_files(process, folder):
        """Files without a name in `folder` that `process` holds open: its
        outputs (and copies of inputs) in flight."""
        found = []
        fds = pathlib.Path(f"/proc/{process.pid}/fd")
        for fd in fds.iterdir() if fds.exists() else ():
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith(f"{os.path.realpath(folder)}/") and target.endswith(" (deleted)"):
                found.append(target)
        return found


class HelpTest(ProgramTest):
    COMMANDS = ["encrypt", "decrypt", "compare", "encrypt-file", "decrypt-file", "rekey",
                "inspect", "version"]

    def test_program_help_lists_commands_options_key_sources_and_exit_statuses(self):
        run = self.run_program("--help")
        self.assertEqual(run.returncode, 0)
        for word in self.COMMANDS + ["--key-file", "--output-dir", "--jobs", "--lenient",
                                     "--encoding", "--key-file-encoding", "--new-key-file",
                                     "--new-key-env", "--unverified", "--verbose", "--force",
                                     "-k, ", "-o, ", "-j, ", "-f, ", "-h, ", "-V, ", "C.UTF-8",
                                     "KORIN_KEY", "prompt", "CR", "Exit status", "  --  "]:
            self.assertIn(word.encode(), run.stdout)
        for status in range(8):
            self.assertRegex(run.stdout, rb"\n  %d  " % status)
        self.assertIn(b"empty files are fine", run.stdout)

    def test_each_command_help_lists_its_own_exit_statuses(self):
        own = {"encrypt": {0, 2, 3, 4, 5, 7}, "decrypt": {0, 2, 3, 4, 5, 6, 7},
               "compare": {0, 1, 2, 3, 4, 5, 6, 7}, "encrypt-file": {0, 2, 3, 4, 5, 7},
               "decrypt-file": {0, 2, 3, 4, 5, 6, 7}, "rekey": {0, 2, 3, 4, 5, 6, 7},
               "inspect": {0, 2, 4, 5, 6, 7},
               "version": {0, 2, 5, 7}}
        for command in self.COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    run = self.run_program(command, flag)
                    self.assertEqual((run.returncode, run.stderr), (0, b""))
                    self.assertTrue(run.stdout.startswith(b"Usage: korin-encrypt " +
                                                          command.encode()))
                    exits = run.stdout.split(b"Exit status:\n")[1]
                    listed = {int(n) for n in re.findall(rb"^  (\d)  ", exits, re.M)}
                    self.assertEqual(listed, own[command])
                    self.assertIn(b"  --  ", run.stdout)
                    self.assertEqual(b"--encoding NAME" in run.stdout,
                                     command not in ("inspect", "version"))
                    self.assertEqual(b"KORIN_KEY" in run.stdout,
                                     command not in ("inspect", "version"))

    def test_versions(self):
        run = self.run_program("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, rb"^korin-encrypt \d+\.\d+\.\d+\.\d+ "
                                     rb"\(library 1\.05 22/08/2000 PQT\)\n$")
        self.assertEqual(self.run_program("version").stdout, b"1.05 22/08/2000 PQT\n")

    def test_wrong_command_lines(self):
        cases = [
            ([], b"no command given"),
            (["frobnicate"], b"the first argument is not a command"),
            (["--version", "extra"], b"--version takes no argument"),
            (["--help", "extra"], b"--help takes no argument"),
            (["encrypt", "--frob"], b"argument 1 after the command is an unknown option"),
            (["encrypt", "a", "b"], b"extra argument"),
            (["compare"], b"missing argument"),
            (["compare", "-"], b"cannot both come from standard input"),
            (["inspect"], b"missing argument"),
            (["decrypt-file", "only-one"], b"only a name ending in .korin gives one"),
            (["encrypt-file", "-"], b"standard input needs one"),
            (["decrypt-file", "a", "b", "c"], b"several INPUTs need --output-dir"),
            (["encrypt", "--key-file"], b"--key-file needs a name"),
            (["encrypt-file", "--jobs", "0", "--output-dir", ".", "a"], b"--jobs needs a number"),
            (["encrypt-file", "--jobs=x", "--output-dir", ".", "a"], b"--jobs needs a number"),
            (["version", "extra"], b"extra argument"),
            (["encrypt", "--no-progress", "x"], b"--no-progress is not an option of encrypt"),
            (["encrypt-file", "--lenient", "a", "b"], b"--lenient is not an option"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                run = self.run_program(*args, stdin=None)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")

    def test_no_message_repeats_an_argument_that_could_be_a_key(self):
        secret = "MySecretKey"
        cases = [["encrypt", f"-k{secret}"], ["encrypt", "--key", secret, "x"],
                 ["encrypt", f"--key={secret}", "x"], ["encrypt", f"--keyfile={secret}"],
                 ["decrypt", f"-{secret}"], ["decrypt", f"--{secret}=1"], [secret, "encrypt"]]
        for args in cases:
            with self.subTest(args=args):
                run = self.run_program(*args, secrets=[secret])
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertEqual(run.stdout, b"")
                if args[1].startswith(("-k", "--key")):
                    self.assertIn(b"never taken from the command line", run.stderr)
        # A key typed as the folder part of --key-file: messages name the last component.
        folder = self.folder / secret
        (folder / "inner").mkdir(parents=True)
        self.file(f"{secret}/mk", b"long enough key\n").chmod(0o644)
        self.file(f"{secret}/long", b"k" * 4097)
        cases = [("mk", "ok", b"warning: the key file 'mk' can be read by others"),
                 ("none", "key", b"cannot read the key file 'none': No such file or directory"),
                 ("long", "key", b"the key file 'long' is longer than 4 KiB"),
                 ("inner/", "key", b"cannot read the key file 'inner': Is a directory")]
        for name, status, words in cases:
            with self.subTest(key_file=name):
                run = self.run_program("encrypt", "--key-file", f"{folder}/{name}", "x", key=None,
                                       secrets=[secret])
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                self.assertIn(words, run.stderr)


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

    def test_cipher_texts_are_checked_before_decrypting(self):
        cipher = self.encrypt("pasted")
        cases = [
            # (cipher text given, status, stdout or words on standard error)
            (f"  {cipher}\t\n", "ok", b"pasted\n"),
            (cipher.upper(), "ok", b"pasted\n"),
            ("zzzz", "checksum", b"not a cipher text: character 1 ('z') is not a hexadecimal"),
            ("00", "checksum", b"not a cipher text: it is shorter than six characters"),
            (cipher + "0", "checksum", b"not a cipher text: it has an odd number of characters"),
            (cipher[:8] + " " + cipher[8:], "checksum", b"character 9 (byte 0x20)"),
            (cipher[:-2] + "g0", "checksum", b"character %d ('g')" % (len(cipher) - 1)),
            ("   ", "input", b"cipher text empty"),
        ]
        for given, status, expected in cases:
            for source in ("argument", "stdin"):
                with self.subTest(given=given, source=source):
                    if source == "argument":
                        run = self.run_program("decrypt", given)
                    else:
                        run = self.run_program("decrypt", stdin=given.encode())
                    self.assertEqual(run.returncode, STATUS[status], run.stderr)
                    self.assertIn(expected, run.stdout if status == "ok" else run.stderr)
                    compared = self.run_program("compare", given, "PASTED")
                    self.assertEqual(compared.returncode, STATUS[status], compared.stderr)

    def test_lenient_decodes_by_the_field_rules(self):
        cipher = self.encrypt("stored loosely")
        for loose in (cipher + "0", cipher[:-1]):  # an odd length: the last field is one digit
            with self.subTest(loose=loose):
                strict = self.run_program("decrypt", loose)
                self.assertEqual(strict.returncode, STATUS["checksum"])
                self.assertIn(b"not a cipher text", strict.stderr)
                lenient = self.run_program("decrypt", "--lenient", loose)
                # The library's own answer: its checksum, not the format check.
                self.assertNotIn(b"not a cipher text", lenient.stderr)
                self.assertIn(lenient.returncode, (STATUS["ok"], STATUS["checksum"]))
        self.assertEqual(self.run_program("decrypt", "--lenient", cipher).stdout,
                         b"stored loosely\n")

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
            (["encrypt", ""], b"", "input", b"plain text empty"),
            (["encrypt"], b"", "input", b"plain text empty"),
            (["encrypt"], b"a\0b", "input", b"NUL byte"),
            (["decrypt", ""], b"", "input", b"cipher text empty"),
            (["decrypt", damaged], b"", "checksum", b"wrong key or damaged cipher text"),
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


class InspectTest(ProgramTest):
    def test_faults_and_header_fields(self):
        cipher = self.encrypt("inspect me")
        fields = [int(cipher[i:i + 2], 16) for i in (0, 2, 4)]
        well_formed = self.file("good.korin", cipher.encode())
        cases = [
            # (argument, standard input, status, words in the report)
            ([well_formed], b"", "ok", [b"file: a well-formed cipher text", b"plain length: 10 "]),
            ([cipher.upper()], b"", "ok", [b"text: a well-formed cipher text"]),
            (["-"], cipher.encode(), "ok", [b"characters: %d\n" % len(cipher)]),
            ([self.file("nl.korin", cipher.encode() + b"\n")], b"", "checksum",
             [b"the file ends with a line end, which a cipher-text file never holds"]),
            ([self.file("crlf.korin", cipher.encode() + b"\r\n")], b"", "checksum",
             [b"ends with a line end"]),
            (["-"], cipher.encode() + b"\n", "checksum", [b"ends with a line end"]),
            ([cipher + "a"], b"", "checksum", [b"odd number of characters"]),
            (["abcd"], b"", "checksum", [b"shorter than six characters"]),
            ([cipher[:10] + "x" + cipher[11:]], b"", "checksum",
             [b"character 11 ('x') is not a hexadecimal digit"]),
            ([self.file("mid.korin", cipher.encode() + b"\nff")], b"", "checksum",
             [b"character %d (byte 0x0a)" % (len(cipher) + 1)]),
        ]
        for args, stdin, status, words in cases:
            with self.subTest(args=args, stdin=stdin):
                run = self.run_program("inspect", *args, stdin=stdin, key=None)
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                for word in words:
                    self.assertIn(word, run.stdout)
        report = self.run_program("inspect", well_formed, key=None).stdout.decode()
        shown = [int(m, 16) for m in re.findall(r"^(?:checksum|key offset|counter start): "
                                                r"0x([0-9a-f]{2})", report, re.M)]
        self.assertEqual(shown, fields)
        run = self.run_program("inspect", self.folder, key=None)
        self.assertEqual(run.returncode, STATUS["input"])


class KeySourceTest(ProgramTest):
    def test_every_source_drops_the_same_line_end(self):
        cipher = self.encrypt("keyed text")
        key = KEY.encode()
        cases = [("file", key), ("file", key + b"\n"), ("file", key + b"\r\n"),
                 ("file", key + b"\r"), ("file", key + b"\nsecond line\n"),
                 ("variable", key + b"\r"), ("variable", key + b"\r\n"), ("variable", key + b"\n")]
        for source, content in cases:
            with self.subTest(source=source, content=content[len(key):]):
                if source == "file":
                    key_file = self.file("key", content)
                    key_file.chmod(0o600)
                    run = self.run_program("decrypt", f"--key-file={key_file}", cipher, key=None)
                else:
                    run = self.run_program("decrypt", cipher, key=content.decode())
                self.assertEqual((run.returncode, run.stdout), (0, b"keyed text\n"), run.stderr)
                self.assertEqual(run.stderr, b"")

    def test_key_file_wins_over_the_environment(self):
        cipher = self.encrypt("keyed text")
        key_file = self.file("key", KEY.encode() + b"\n")
        key_file.chmod(0o600)
        run = self.run_program("decrypt", "--key-file", key_file, cipher, key=OTHER_KEY)
        self.assertEqual((run.returncode, run.stdout), (0, b"keyed text\n"))
        self.assertEqual(self.run_program("decrypt", cipher, key=OTHER_KEY).returncode,
                         STATUS["checksum"])

    def test_a_key_file_others_can_read_is_used_with_a_warning(self):
        cipher = self.encrypt("keyed text")
        key_file = self.file("key", KEY.encode() + b"\n")
        for mode, warned in ((0o600, False), (0o400, False), (0o640, True), (0o604, True)):
            with self.subTest(mode=oct(mode)):
                key_file.chmod(mode)
                run = self.run_program("decrypt", "--key-file", key_file, cipher, key=None)
                self.assertEqual((run.returncode, run.stdout), (0, b"keyed text\n"))
                self.assertEqual(b"warning: the key file" in run.stderr, warned, run.stderr)
                if warned:
                    self.assertIn(b"can be read by others", run.stderr)

    def test_key_problems_touch_no_output_file(self):
        plain = self.file("plain.txt", b"plain content")
        cipher = self.encrypted_file("plain.enc", b"plain content")
        short_file = self.file("short-key", b"four\n")
        nul_file = self.file("nul-key", b"long enough\0key\n")
        empty_file = self.file("empty-key", b"")
        long_file = self.file("long-key", b"k" * 4097)
        cases = [
            ("no key", [], None, b"no key"),
            ("short environment key", [], "four", b"key shorter than 5 bytes"),
            ("empty environment key", [], "", b"KORIN_KEY is set but empty"),
            ("short key file", ["--key-file", short_file], None, b"key shorter than 5 bytes"),
            ("empty key file", ["--key-file", empty_file], None, b"key shorter than 5 bytes"),
            ("key file with NUL", ["--key-file", nul_file], None, b"NUL byte"),
            ("key file over 4 KiB", ["--key-file", long_file], None, b"longer than 4 KiB"),
            ("endless key file", ["--key-file", "/dev/zero"], None, b"longer than 4 KiB"),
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
                        self.assertEqual(run.returncode, STATUS["key"], run.stderr)
                        self.assertIn(words, run.stderr)
                        if expected is None:
                            self.assertFalse(target.exists())
                        else:
                            self.assertEqual(target.read_bytes(), expected)
            with self.subTest(case=name, command="encrypt"):
                run = self.run_program("encrypt", *options, "text", key=key)
                self.assertEqual((run.returncode, run.stdout), (STATUS["key"], b""))

    def test_a_key_file_of_4_kib_is_taken_whole(self):
        key_file = self.file("key", b"k" * 4096 + b"\n")
        key_file.chmod(0o600)
        cipher = self.run_program("encrypt", "--key-file", key_file, "x", key=None)
        self.assertEqual(cipher.returncode, 0, cipher.stderr)
        back = self.run_program("decrypt", cipher.stdout.decode().strip(), key="k" * 4096)
        self.assertEqual(back.stdout, b"x\n")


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
        self.assertEqual(self.leftovers(), [])

    def test_a_failure_leaves_the_output_as_it_was(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        damaged = bytearray(cipher.read_bytes())
        damaged[-1] = ord("0") if damaged[-1] != ord("0") else ord("1")
        damaged_file = self.file("damaged.enc", bytes(damaged))
        with_line_end = self.file("line-end.enc", cipher.read_bytes() + b"\n")
        out = self.folder / "out"
        cases = [
            ("encrypt-file", self.folder / "missing", KEY, "input", b"No such file"),
            ("encrypt-file", self.folder, KEY, "input", b"it is a folder"),
            ("decrypt-file", self.folder, KEY, "input", b"it is a folder"),
            ("decrypt-file", cipher, OTHER_KEY, "checksum", b"checksum mismatch: wrong key"),
            ("decrypt-file", damaged_file, KEY, "checksum", b"damaged or truncated"),
            ("decrypt-file", with_line_end, KEY, "checksum",
             b"the file ends with a line end, which a cipher-text file never holds"),
            ("decrypt-file", self.file("short.enc", b"00ab"), KEY, "checksum",
             b"shorter than six characters"),
        ]
        for command, source, key, status, words in cases:
            for existing in (True, False):
                with self.subTest(command=command, source=source.name, existing=existing):
                    if existing:
                        out.write_bytes(b"previous content")
                        out.chmod(0o640)
                    elif out.exists():
                        out.unlink()
                    run = self.run_program(command, source, out, key=key)
                    self.assertEqual(run.returncode, STATUS[status], run.stderr)
                    self.assertIn(words, run.stderr)
                    self.assertEqual(run.stdout, b"")
                    if existing:
                        self.assertEqual(out.read_bytes(), b"previous content")
                        self.assertEqual(stat.S_IMODE(out.stat().st_mode), 0o640)
                        if status == "checksum":
                            self.assertIn(b"'%s' is unchanged" % str(out).encode(), run.stderr)
                    else:
                        self.assertFalse(out.exists())
                    self.assertEqual(self.leftovers(), [])
        self.assertEqual(plain.read_bytes(), self.DATA)

    def test_outputs_that_cannot_be_written(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        cases = [
            ("encrypt-file", plain, self.folder / "no" / "out", b"/no' does not exist"),
            ("encrypt-file", plain, plain, b"is the input file itself"),
            ("decrypt-file", cipher, cipher, b"is the input file itself"),
            ("encrypt-file", plain, self.folder, b"it is a folder"),
        ]
        if os.path.exists("/dev/full"):
            cases += [("encrypt-file", plain, "/dev/full", b"No space left on device"),
                      ("decrypt-file", cipher, "/dev/full", b"No space left on device")]
        for command, source, target, words in cases:
            with self.subTest(command=command, target=str(target)):
                before = source.read_bytes()
                run = self.run_program(command, source, target)
                self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(source.read_bytes(), before)
                self.assertEqual(self.leftovers(), [])

    def test_modes_of_new_and_replaced_outputs(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        cases = [
            # (command, input, umask, mode of an existing output or None, mode expected)
            ("encrypt-file", plain, 0o022, None, 0o644),
            ("encrypt-file", plain, 0o077, None, 0o600),
            ("decrypt-file", cipher, 0o022, None, 0o600),
            ("decrypt-file", cipher, 0o000, None, 0o600),
            ("encrypt-file", plain, 0o077, 0o664, 0o664),
            ("decrypt-file", cipher, 0o022, 0o640, 0o640),
        ]
        for command, source, mask, existing, expected in cases:
            with self.subTest(command=command, umask=oct(mask), existing=existing):
                out = self.folder / "out"
                if out.exists():
                    out.unlink()
                if existing is not None:
                    out.write_bytes(b"old")
                    out.chmod(existing)
                run = self.run_program(command, source, out, umask=mask)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(stat.S_IMODE(out.stat().st_mode), expected)

    def test_a_symbolic_link_as_output_stays_and_its_target_is_replaced(self):
        cipher = self.encrypted_file("data.enc", self.DATA)
        target = self.file("target", b"old")
        link = self.folder / "link"
        link.symlink_to(target)
        run = self.run_program("decrypt-file", cipher, link)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(link.is_symlink())
        self.assertEqual(target.read_bytes(), self.DATA)

    def test_dash_is_standard_input_and_output(self):
        plain = self.file("data.bin", self.DATA)
        encrypting = subprocess.Popen([PROGRAM, "encrypt-file", plain, "-"],
                                      stdout=subprocess.PIPE, env=environment(),
                                      start_new_session=True)
        decrypting = subprocess.run([PROGRAM, "decrypt-file", "-", "-"], stdin=encrypting.stdout,
                                    capture_output=True, env=environment(),
                                    start_new_session=True, timeout=60)
        encrypting.stdout.close()
        self.assertEqual(encrypting.wait(timeout=60), 0)
        self.assertEqual((decrypting.returncode, decrypting.stderr), (0, b""))
        self.assertEqual(decrypting.stdout, self.DATA)
        self.assertFalse((self.folder / "-").exists())
        spool = self.folder / "spool"
        spool.mkdir()
        for name in ("-", "/dev/stdin", "/proc/self/fd/0"):
            with self.subTest(input=name):
                out = self.folder / "piped.enc"
                run = self.run_program("encrypt-file", name, out, stdin=self.DATA,
                                       env=environment(TMPDIR=str(spool)))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.leftovers(spool), [])
                back = self.run_program("decrypt-file", out, "-")
                self.assertEqual(back.stdout, self.DATA)
        # A link to standard output, a pipe here, is written as the pipe itself.
        cipher = self.encrypted_file("data.enc", self.DATA)
        for name in ("/dev/stdout", "/proc/self/fd/1"):
            with self.subTest(output=name):
                run = self.run_program("decrypt-file", cipher, name)
                self.assertEqual((run.returncode, run.stdout), (0, self.DATA), run.stderr)

    def test_standard_output_redirected_to_a_file_is_appended_to_only_on_success(self):
        cipher = self.encrypted_file("data.enc", self.DATA)
        log = self.file("log", b"earlier lines\n")
        for key, expected in ((OTHER_KEY, b"earlier lines\n"), (KEY, b"earlier lines\n" + self.DATA)):
            with open(log, "ab") as appended:
                run = subprocess.run([PROGRAM, "decrypt-file", cipher, "-"], stdout=appended,
                                     stderr=subprocess.PIPE, env=environment(key),
                                     start_new_session=True, timeout=60)
            self.assertEqual(run.returncode, STATUS["ok" if key == KEY else "checksum"])
            self.assertEqual(log.read_bytes(), expected)

    def test_a_fifo_as_output_is_written_directly(self):
        plain = self.file("data.bin", self.DATA)
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        run = self.run_program("encrypt-file", plain, fifo)
        reader.join(60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(received[0]), 6 + 2 * len(self.DATA))
        self.assertEqual(self.leftovers(), [])


class SignalTest(ProgramTest):
    """A slow pipe as INPUT keeps the program mid-run while a signal arrives."""

    DATA = os.urandom(1 << 16)

    def start(self, args, env=None):
        process = subprocess.Popen([PROGRAM, *map(str, args)], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=env or environment(), start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def end_with(self, process, signal_number):
        process.send_signal(signal_number)
        process.wait(timeout=30)
        process.stdin.close()
        if process.stderr:
            process.stderr.close()
        self.assertEqual(process.returncode, -signal_number)

    def test_decrypting_from_a_slow_pipe(self):
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        out = self.folder / "out"
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for existing in (b"previous content", None):
                with self.subTest(signal=signal_number.name, existing=existing):
                    if existing is None:
                        out.unlink(missing_ok=True)
                    else:
                        out.write_bytes(existing)
                    process = self.start(["decrypt-file", "-", out])
                    process.stdin.write(cipher[:len(cipher) // 2])
                    process.stdin.flush()
                    self.assertTrue(wait_for(lambda: self.unnamed_files(process, self.folder)))
                    time.sleep(0.2)  # the library is reading by now
                    # The program's copy is the only one: the variable's is wiped.
                    environ = pathlib.Path(f"/proc/{process.pid}/environ").read_bytes()
                    self.assertNotIn(KEY.encode(), environ)
                    self.assertIn(b"KORIN_KEY=", environ)
                    self.end_with(process, signal_number)
                    self.assertEqual(self.leftovers(), [])
                    if existing is None:
                        self.assertFalse(out.exists())
                    else:
                        self.assertEqual(out.read_bytes(), existing)

    @unittest.skipUnless(pathlib.Path("/proc/sys/kernel/core_pattern").read_text().strip()
                         == "core", "needs core files written to the working folder")
    def test_no_core_file_holds_the_key(self):
        def core_files_allowed():
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)
        cores = lambda: [p for p in self.folder.iterdir() if p.name.startswith("core")]
        # A process that may dump does leave a core here: the check below can fail.
        sleeper = subprocess.Popen(["sleep", "30"], cwd=self.folder,
                                   preexec_fn=core_files_allowed)
        sleeper.send_signal(signal.SIGQUIT)
        sleeper.wait(timeout=30)
        if not wait_for(lambda: cores(), timeout=5):
            self.skipTest("no core files on this machine")
        for core in cores():
            core.unlink()
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        process = subprocess.Popen([PROGRAM, "decrypt-file", "-", "out"], cwd=self.folder,
                                   stdin=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=environment(), start_new_session=True,
                                   preexec_fn=core_files_allowed)
        process.stdin.write(cipher[:1000])
        process.stdin.flush()
        self.assertTrue(wait_for(lambda: self.unnamed_files(process, self.folder)))
        time.sleep(0.2)
        self.end_with(process, signal.SIGQUIT)
        time.sleep(0.5)
        self.assertEqual(cores(), [])
        self.assertEqual(self.leftovers(), [])

    def test_encrypting_from_a_slow_pipe(self):
        # Into a file the library reads the pipe once, with no copy of it;
        # into a stream (standard output here is a device) the input must be
        # read twice, so it is copied first into a file without a name, which
        # goes with the process.
        for output, copied in ((self.folder / "out.korin", False), ("-", True)):
            with self.subTest(output=str(output)):
                spool = self.folder / f"spool-{copied}"
                spool.mkdir()
                process = self.start(["encrypt-file", "-", output],
                                     env=environment(TMPDIR=str(spool)))
                process.stdin.write(self.DATA[:1000])
                process.stdin.flush()
                folder = spool if copied else self.folder
                self.assertTrue(wait_for(lambda: self.unnamed_files(process, folder)))
                if not copied:
                    self.assertEqual(self.unnamed_files(process, spool), [])
                self.assertEqual(list(spool.iterdir()), [])
                self.end_with(process, signal.SIGTERM)
                self.assertEqual(list(spool.iterdir()), [])
                self.assertEqual(self.leftovers(), [])
                self.assertFalse((self.folder / "out.korin").exists())

    def test_files_in_flight_leave_nothing(self):
        inputs, outputs = self.folder / "in", self.folder / "out"
        inputs.mkdir()
        outputs.mkdir()
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        fifos = [inputs / f"part{i}.korin" for i in range(3)]
        for fifo in fifos:
            os.mkfifo(fifo)
        process = self.start(["decrypt-file", "--jobs", "3", "--output-dir", outputs, *fifos])
        writers = []
        for fifo in fifos:
            def opened(fifo=fifo):
                try:
                    writers.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                    return True
                except OSError as error:  # no reader yet
                    self.assertEqual(error.errno, errno.ENXIO)
                    return False
            self.assertTrue(wait_for(opened))
        self.addCleanup(lambda: [os.close(w) for w in writers])
        for writer in writers:
            os.write(writer, cipher[:4096])
        self.assertTrue(wait_for(lambda: len(self.unnamed_files(process, outputs)) == 3))
        self.assertEqual(list(outputs.iterdir()), [])  # nothing has a name while written
        time.sleep(0.2)
        self.end_with(process, signal.SIGINT)
        self.assertEqual(list(outputs.iterdir()), [])


class BatchTest(ProgramTest):
    def test_a_batch_with_one_damaged_file(self):
        names = [f"file{i}.bin" for i in range(8)]
        contents = {name: os.urandom(1000 + 97 * i) for i, name in enumerate(names)}
        sources = [self.file(name, data) for name, data in contents.items()]
        encrypted = self.folder / "encrypted"
        encrypted.mkdir()
        run = self.run_program("encrypt-file", "--output-dir", encrypted, "--jobs", "3", *sources)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(sorted(p.name for p in encrypted.iterdir()),
                         sorted(name + ".korin" for name in names))
        damaged = encrypted / "file5.bin.korin"
        text = bytearray(damaged.read_bytes())
        text[20] = ord("0") if text[20] != ord("0") else ord("1")
        damaged.write_bytes(bytes(text))
        renamed = encrypted / "file6.stored"
        (encrypted / "file6.bin.korin").rename(renamed)
        decrypted = self.folder / "decrypted"
        decrypted.mkdir()
        inputs = sorted(encrypted.iterdir())
        run = self.run_program("decrypt-file", "--output-dir", decrypted, *inputs)
        self.assertEqual(run.returncode, STATUS["checksum"])
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn(str(damaged).encode(), lines[0])
        self.assertIn(b"checksum mismatch", lines[0])
        expected = {name: data for name, data in contents.items() if name != "file5.bin"}
        expected["file6.stored.decrypted"] = expected.pop("file6.bin")
        self.assertEqual({p.name: p.read_bytes() for p in decrypted.iterdir()}, expected)

    def test_the_status_is_that_of_the_first_failed_file_in_order(self):
        good = self.file("good.bin", b"good")
        missing = self.folder / "missing.bin"
        folder = self.folder / "a-folder"
        folder.mkdir()
        for n, (order, status) in enumerate((([good, missing, folder], "input"),
                                             ([folder, good], "input"))):
            with self.subTest(order=[p.name for p in order]):
                out = self.folder / f"out{n}"
                out.mkdir()
                run = self.run_program("encrypt-file", "--output-dir", out, *order)
                self.assertEqual(run.returncode, STATUS[status])
                self.assertEqual(len(run.stderr.splitlines()), len(order) - 1)
                self.assertTrue((out / "good.bin.korin").exists())
        cipher = self.encrypted_file("c.korin", b"text")
        out = self.folder / "out0"
        run = self.run_program("decrypt-file", "--output-dir", out, cipher, missing,
                               key=OTHER_KEY)
        self.assertEqual(run.returncode, STATUS["checksum"])
        run = self.run_program("decrypt-file", "--output-dir", out, missing, cipher,
                               key=OTHER_KEY)
        self.assertEqual(run.returncode, STATUS["input"])

    def test_inputs_that_cannot_name_their_outputs(self):
        one, two = self.folder / "a", self.folder / "b"
        one.mkdir()
        two.mkdir()
        same = [self.file("a/x.bin", b"1"), self.file("b/x.bin", b"2")]
        cases = [(same, b"would both be written"), (["-"], b"must name a file")]
        for inputs, words in cases:
            with self.subTest(inputs=inputs):
                run = self.run_program("encrypt-file", "--output-dir", self.folder, *inputs)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(words, run.stderr)
        run = self.run_program("encrypt-file", "--output-dir", self.folder / "none", same[0])
        self.assertEqual(run.returncode, STATUS["output"])

class TerminalSession:
    """The program with a pseudo-terminal as its controlling terminal.

    `on_terminal` names the standard streams connected to the terminal; the
    others are pipes (standard input is then empty)."""

    def __init__(self, args, env, on_terminal=("stdin", "stdout", "stderr"), executable=PROGRAM,
                 pass_fds=()):
        self.master, slave = os.openpty()
        streams = {name: (slave if name in on_terminal else subprocess.PIPE)
                   for name in ("stdin", "stdout", "stderr")}
        if "stdin" not in on_terminal:
            streams["stdin"] = subprocess.DEVNULL
        self.process = subprocess.Popen(
            [executable, *map(str, args)], env=env, start_new_session=True, pass_fds=pass_fds,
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


# Runs the program in a process group of its own in the foreground of the
# terminal, under this leader of the session, as a shell would: only then does
# a stop signal stop it (the group of a session leader is orphaned). Writes the
# program's process id to the descriptor given first.
JOB_CONTROL_LEADER = """
import os, sys
report, program = int(sys.argv[1]), sys.argv[2:]
ready, go = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(go)
    os.close(report)
    os.read(ready, 1)
    os.execv(program[0], program)
os.setpgid(pid, pid)
terminal = os.open("/dev/tty", os.O_RDWR)
os.tcsetpgrp(terminal, pid)
os.write(report, str(pid).encode())
os.close(report)
os.write(go, b"x")
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 0xff)
"""


class JobControlSession(TerminalSession):
    def __init__(self, args, env):
        report, write_end = os.pipe()
        super().__init__(["-c", JOB_CONTROL_LEADER, write_end, PROGRAM, *args], env,
                         executable=sys.executable, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(report, "rb") as pid:
            self.program_pid = int(pid.read())

    def program_state(self):
        with open(f"/proc/{self.program_pid}/stat") as status:
            return status.read().rsplit(")", 1)[1].split()[0]


class TerminalTest(ProgramTest):
    def session(self, args, key=None, **options):
        session = TerminalSession(args, environment(key), **options)
        self.addCleanup(session.close)
        return session

    def test_encryption_asks_twice_and_stops_when_the_answers_differ(self):
        plain = self.file("plain", b"content")
        out = self.folder / "out"
        for second, status in ((KEY, "ok"), (OTHER_KEY, "key")):
            for args in (["encrypt", "typed at the prompt"], ["encrypt-file", plain, out]):
                with self.subTest(args=args[0], same=second == KEY):
                    out.unlink(missing_ok=True)
                    session = self.session(args, on_terminal=("stdin", "stderr"))
                    self.assertTrue(session.read_until(b"Key: "), session.seen)
                    self.assertFalse(session.echo_is_on())
                    session.type(KEY.encode() + b"\n")
                    self.assertTrue(session.read_until(b"Key again: "), session.seen)
                    session.type(second.encode() + b"\n")
                    code, stdout, _ = session.finish()
                    self.assertEqual(code, STATUS[status], session.seen)
                    self.assertNotIn(KEY.encode(), session.seen)
                    self.assertTrue(session.echo_is_on())
                    if status == "key":
                        self.assertIn(b"the two keys typed differ", session.seen)
                        self.assertEqual(stdout, b"")
                        self.assertFalse(out.exists())
                    elif args[0] == "encrypt":
                        run = self.run_program("decrypt", stdout.decode().strip())
                        self.assertEqual(run.stdout, b"typed at the prompt\n")
                    else:
                        self.assertEqual(stat.S_IMODE(out.stat().st_mode) & 0o600, 0o600)

    def test_decryption_and_compare_ask_once(self):
        cipher = self.encrypt("asked once")
        for args, expected in ((["decrypt", cipher], b"asked once\n"),
                               (["compare", cipher, "ASKED ONCE"], b"equal\n")):
            with self.subTest(command=args[0]):
                session = self.session(args, on_terminal=("stdin", "stderr"))
                self.assertTrue(session.read_until(b"Key: "))
                session.type(KEY.encode() + b"\n")
                code, stdout, _ = session.finish()
                self.assertEqual((code, stdout), (0, expected), session.seen)
                self.assertNotIn(b"again", session.seen)

    def test_text_then_prompt_from_the_terminal_with_a_hint(self):
        # The text is read before the key is asked for.
        session = self.session(["encrypt"], on_terminal=("stdin", "stderr"))
        self.assertTrue(session.read_until(b"end it with Ctrl-D"), session.seen)
        session.type(b"typed text\n\x04")
        self.assertTrue(session.read_until(b"Key: "))
        session.type(KEY.encode() + b"\n")
        self.assertTrue(session.read_until(b"Key again: "))
        session.type(KEY.encode() + b"\n")
        code, stdout, _ = session.finish()
        self.assertEqual(code, 0, session.seen)
        self.assertNotIn(KEY.encode(), session.seen)
        self.assertEqual(self.run_program("decrypt", stdout.decode().strip()).stdout,
                         b"typed text\n")

    def test_end_of_input_at_the_prompt(self):
        session = self.session(["encrypt", "text"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"\x04")
        code, _, _ = session.finish()
        self.assertEqual(code, STATUS["key"])
        self.assertIn(b"no key", session.seen)
        self.assertTrue(session.echo_is_on())

    # Sent by kill, each as if from elsewhere: those users and programs send,
    # the faults of the program's own code, and the limits and timers.
    ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                      signal.SIGALRM, signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2,
                      signal.SIGABRT, signal.SIGBUS, signal.SIGSEGV, signal.SIGSYS,
                      signal.SIGTRAP, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM,
                      signal.SIGPROF)

    def test_echo_comes_back_whatever_signal_ends_or_stops_the_prompt(self):
        for signal_number in self.ENDING_SIGNALS:
            with self.subTest(signal=signal_number.name):
                session = self.session(["decrypt", "00" * 8])
                self.assertTrue(session.read_until(b"Key: "))
                self.assertFalse(session.echo_is_on())
                session.process.send_signal(signal_number)
                self.assertEqual(session.process.wait(timeout=30), -signal_number)
                self.assertTrue(session.echo_is_on())
        cipher = self.encrypt("after a stop")
        session = JobControlSession(["decrypt", cipher], environment(None))
        self.addCleanup(session.close)
        self.assertTrue(session.read_until(b"Key: "))
        self.assertFalse(session.echo_is_on())
        os.kill(session.program_pid, signal.SIGTSTP)
        self.assertTrue(wait_for(lambda: session.program_state() == "T"))
        self.assertTrue(session.echo_is_on())
        session.seen = b""
        os.kill(session.program_pid, signal.SIGCONT)
        self.assertTrue(session.read_until(b"Key: "))  # asked again, without echo
        self.assertFalse(session.echo_is_on())
        session.type(KEY.encode() + b"\n")
        code, _, _ = session.finish()
        self.assertEqual(code, 0, session.seen)
        self.assertIn(b"after a stop", session.seen)
        self.assertNotIn(KEY.encode(), session.seen)

    def test_short_key_at_the_prompt_leaves_the_output_alone(self):
        plain = self.file("plain", b"content")
        session = self.session(["decrypt-file", plain, self.folder / "out"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"four\n")
        code, _, _ = session.finish()
        self.assertEqual(code, STATUS["key"])
        self.assertIn(b"key shorter than 5 bytes", session.seen)
        self.assertFalse((self.folder / "out").exists())

    def progress_frames(self, args, on_terminal=("stderr",)):
        session = self.session(args, key=KEY, on_terminal=on_terminal)
        code, _, stderr = session.finish()
        self.assertEqual(code, 0, session.seen + stderr)
        return (session.seen + stderr).decode()  # the terminal, or standard error's pipe

    def test_large_files_show_progress_in_input_bytes(self):
        data = os.urandom(1 << 20) * 6  # 6 MiB, above the 4 MiB from which progress shows
        plain = self.file("large.bin", data)
        cipher, back = self.folder / "large.enc", self.folder / "large.out"
        for command, source, target, verb in (("encrypt-file", plain, cipher, "encrypting"),
                                              ("decrypt-file", cipher, back, "decrypting")):
            with self.subTest(command=command):
                shown = self.progress_frames([command, source, target])
                frames = PROGRESS.findall(shown)
                self.assertGreaterEqual(len(frames), 2, shown)
                self.assertTrue(all(frame[0] == verb for frame in frames))
                percents = [int(frame[3]) for frame in frames]
                self.assertEqual(percents, sorted(percents))
                self.assertEqual(percents[-1], 100)
                total = round(source.stat().st_size / (1 << 20), 1)
                self.assertTrue(all(float(frame[5]) == total for frame in frames), shown)
                self.assertEqual(float(frames[-1][4]), total)
                self.assertTrue(shown.endswith("\n"), repr(shown[-40:]))
        self.assertEqual(back.read_bytes(), data)

    def test_a_batch_counts_files(self):
        sources = [self.file(f"f{i}", os.urandom(1000)) for i in range(3)]
        out = self.folder / "out"
        out.mkdir()
        shown = self.progress_frames(["encrypt-file", "--output-dir", out, *sources])
        frames = PROGRESS.findall(shown)
        self.assertTrue(frames, shown)
        self.assertEqual(frames[-1][1:4], ("3", "3", "100"))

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
                shown = self.progress_frames(["encrypt-file", *extra, source, self.folder / "out"],
                                             on_terminal=on_terminal)
                self.assertNotIn("encrypting", shown)
                self.assertEqual((self.folder / "out").stat().st_size,
                                 6 + 2 * source.stat().st_size)


class EncodingTest(ProgramTest):
    """--encoding from a UTF-8 locale: the two legacy vectors of Windows-1252."""

    VECTORS = [("Schlüssel", "9d034d01bdbfa31cdf082d31e39fc2392e", "Grüße aus Köln"),
               ("Müller-Kennwort", "700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba",
                "Straße 5, Zürich – Büro")]

    def run_in(self, locale, *args, key=KEY, **options):
        return self.run_program(*args, env=environment(key, LC_ALL=locale), **options)

    def test_the_windows_1252_vectors(self):
        for key, cipher, plain in self.VECTORS:
            with self.subTest(plain=plain):
                run = self.run_in("C.UTF-8", "decrypt", "--encoding", "WINDOWS-1252", cipher,
                                  key=key)
                self.assertEqual((run.returncode, run.stdout), (0, plain.encode() + b"\n"),
                                 run.stderr)
                # The bytes as they are: the key in UTF-8 does not fit.
                self.assertEqual(self.run_in("C.UTF-8", "decrypt", cipher, key=key).returncode,
                                 STATUS["checksum"])
                # A key file is the legacy host's bytes as they are...
                legacy = self.file("legacy.key", key.encode("cp1252"))
                run = self.run_in("C.UTF-8", "decrypt", "--encoding", "WINDOWS-1252",
                                  "--key-file", legacy, cipher, key=None)
                self.assertEqual(run.stdout, plain.encode() + b"\n", run.stderr)
                # ...or text, in the encoding named.
                typed = self.file("typed.key", key.encode() + b"\n")
                run = self.run_in("C.UTF-8", "decrypt", "--encoding", "WINDOWS-1252",
                                  "--key-file", typed, "--key-file-encoding", "locale", cipher,
                                  key=None)
                self.assertEqual(run.stdout, plain.encode() + b"\n", run.stderr)
                ascii_upper = "".join(c.upper() if c.isascii() else c for c in plain)
                run = self.run_in("C.UTF-8", "compare", "--encoding", "WINDOWS-1252", cipher,
                                  ascii_upper, key=key)
                self.assertEqual(run.stdout, b"equal\n", run.stderr)

    def test_encrypted_texts_hold_the_encodings_bytes(self):
        run = self.run_in("C.UTF-8", "encrypt", "--encoding", "CP850", "-", stdin="Grüße".encode())
        self.assertEqual(run.returncode, 0, run.stderr)
        plain = self.run_program("decrypt", run.stdout.decode().strip()).stdout
        self.assertEqual(plain, "Grüße\n".encode("cp850"))

    def test_what_cannot_be_converted(self):
        # 0x81 is no character of Windows-1252.
        raw = self.run_program("encrypt", stdin=b"a\x81b").stdout.decode().strip()
        ascii_cipher = self.encrypt("plain")
        cases = [
            (["encrypt", "--encoding", "WINDOWS-1252", "Grüße ő"], "C.UTF-8", KEY,
             b"character 7 of argument 1"),
            (["decrypt", "--encoding", "WINDOWS-1252", raw], "C.UTF-8", KEY,
             b"byte 2 of the decrypted text"),
            (["decrypt", "--encoding", "WINDOWS-1252", ascii_cipher], "C.UTF-8", "Kő" + KEY,
             b"character 2 of the key"),
            (["decrypt", "--encoding", "NO-SUCH-CODE-PAGE", ascii_cipher], "C.UTF-8", KEY,
             b"'NO-SUCH-CODE-PAGE' is unknown"),
            # The C locale is ASCII: a byte beyond it is refused, not guessed at.
            (["decrypt", "--encoding", "WINDOWS-1252", self.VECTORS[0][1]], "C", "Schlüssel",
             b"the locale's encoding is ASCII"),
        ]
        for args, locale, key, words in cases:
            with self.subTest(args=args[:2], words=words):
                run = self.run_in(locale, *args, key=key, secrets=[key])
                self.assertEqual(run.returncode, STATUS["usage"], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")
        # In the C locale, ASCII converts as it is.
        run = self.run_in("C", "decrypt", "--encoding", "WINDOWS-1252", ascii_cipher)
        self.assertEqual(run.stdout, b"plain\n", run.stderr)


class VerifiedStreamTest(ProgramTest):
    DATA = os.urandom(300_000)

    def damaged(self):
        cipher = self.encrypted_file("data.korin", self.DATA)
        text = bytearray(cipher.read_bytes())
        text[-3] = ord("0") if text[-3] != ord("0") else ord("1")  # its last bytes only
        bad = self.file("bad.korin", bytes(text))
        return cipher, bad

    def test_nothing_reaches_a_stream_before_the_checksum_matched(self):
        cipher, bad = self.damaged()
        cases = [(f"decrypt-file {bad} -", 0, "checksum"),
                 (f"cat {bad} | korin decrypt-file - -", 0, "checksum"),
                 (f"decrypt-file {cipher} - --key-file /dev/null", 0, "key"),
                 (f"decrypt-file --unverified {bad} -", len(self.DATA), "checksum"),
                 (f"decrypt-file {cipher} -", len(self.DATA), "ok"),
                 (f"cat {cipher} | korin decrypt-file - -", len(self.DATA), "ok")]
        for line, count, status in cases:
            with self.subTest(line=line):
                if not line.startswith("cat"):
                    line = "korin " + line
                script = f'korin() {{ "$KORIN" "$@"; }}; set -o pipefail; {line} | wc -c'
                run = subprocess.run(["bash", "-c", script], capture_output=True, timeout=60,
                                     env=environment(KORIN=PROGRAM), start_new_session=True)
                self.assertEqual(run.stdout.strip(), str(count).encode(), run.stderr)
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
        run = self.run_program("decrypt-file", bad, "-")
        self.assertIn(b"nothing was written to standard output", run.stderr)

    def test_unverified_streams_before_the_input_ends(self):
        cipher = self.encrypted_file("data.korin", self.DATA).read_bytes()
        for unverified in (True, False):
            with self.subTest(unverified=unverified):
                process = subprocess.Popen(
                    [PROGRAM, "decrypt-file", *(["--unverified"] if unverified else []), "-",
                     "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=environment(), start_new_session=True)
                self.addCleanup(process.kill)
                # Less than a pipe holds comes out of it: nothing waits on the reader.
                process.stdin.write(cipher[:60_000])
                process.stdin.flush()
                early = select.select([process.stdout], [], [], 1)[0]
                self.assertEqual(bool(early), unverified)
                stdout, stderr = process.communicate(cipher[60_000:], timeout=60)
                self.assertEqual((process.returncode, stdout), (0, self.DATA), stderr)


class ConventionsTest(ProgramTest):
    def terminal_run(self, args, on_terminal):
        session = TerminalSession(args, environment(), on_terminal=on_terminal)
        self.addCleanup(session.close)
        return session.finish(60), session.seen

    def test_conventions(self):
        plain = self.file("report.pdf", b"%PDF\x00\x01binary")
        cipher = self.encrypted_file("report.pdf.korin", plain.read_bytes())
        (self.folder / "report.pdf.korin.plain").unlink()
        sub = self.folder / "sub"
        sub.mkdir()
        self.encrypted_file("sub/notes.txt.korin", b"notes")
        (sub / "notes.txt.korin.plain").unlink()
        fresh = self.file("sub/fresh.txt", b"fresh")
        out = self.folder / "out"
        out.mkdir()
        (out / "report.pdf").write_bytes(b"kept")
        cases = [
            # (what, arguments, status, words on standard error, then a check)
            ("decrypt-file FILE.korin writes FILE",
             ["decrypt-file", sub / "notes.txt.korin"], "ok", b"",
             lambda: (sub / "notes.txt").read_bytes() == b"notes"),
            ("encrypt-file FILE writes FILE.korin",
             ["encrypt-file", fresh], "ok", b"",
             lambda: (sub / "fresh.txt.korin").stat().st_size == 6 + 2 * 5),
            ("a derived FILE.korin that exists is kept",
             ["encrypt-file", plain], "output", b"exists; it was left alone (--force",
             lambda: self.run_program("decrypt-file", cipher, "-").stdout == plain.read_bytes()),
            ("a derived output in --output-dir that exists is kept",
             ["decrypt-file", "-o", out, cipher], "output", b"exists",
             lambda: (out / "report.pdf").read_bytes() == b"kept"),
            ("--force replaces it",
             ["decrypt-file", "-f", "-o", out, cipher], "ok", b"",
             lambda: (out / "report.pdf").read_bytes() == plain.read_bytes()),
            ("an OUTPUT named on the command line is replaced",
             ["decrypt-file", cipher, out / "report.pdf"], "ok", b"", lambda: True),
            ("decrypt of a file name suggests decrypt-file",
             ["decrypt", cipher], "usage", b"decrypt-file FILE OUTPUT' decrypts a file", None),
            ("compare of a file name suggests decrypt-file",
             ["compare", cipher, "x"], "usage", b"names a file, not a cipher text", None),
            ("an unknown command lists the commands",
             ["frobnicate"], "usage", b"encrypt, decrypt, compare, encrypt-file, decrypt-file, "
             b"rekey, inspect, version", None),
            ("a missing INPUT before the key",
             ["decrypt-file", self.folder / "none.korin", "o"], "input", b"No such file", None),
            ("a folder INPUT before the key",
             ["encrypt-file", sub, "o"], "input", b"it is a folder", None),
            ("-k is --key-file", ["decrypt", "-k", self.folder / "none.key", self.encrypt("x")],
             "key",
             b"cannot read the key file 'none.key'", None),
            ("-j and -o", ["encrypt-file", "-j", "2", "-o", out, sub / "notes.txt"], "ok", b"",
             lambda: (out / "notes.txt.korin").exists()),
            ("--verbose sums the batch up", ["encrypt-file", "--verbose", "-f", "-o", out,
                                             sub / "notes.txt", self.folder / "none"], "input",
             b"1 file done, 1 failed, 5 bytes in ", None),
        ]
        for what, args, status, words, check in cases:
            with self.subTest(what):
                # No key anywhere for the cases that fail before the key is read.
                key = None if status in ("input", "usage") and "--verbose" not in args else KEY
                run = self.run_program(*args, key=key, secrets=["frobnicate"])
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                self.assertIn(words, run.stderr)
                if not words:
                    self.assertEqual(run.stderr, b"")
                if check:
                    self.assertTrue(check())
        # -h and -V as --help and --version.
        self.assertEqual(self.run_program("-V").stdout, self.run_program("--version").stdout)
        self.assertEqual(self.run_program("rekey", "-h").stdout,
                         self.run_program("rekey", "--help").stdout)
        # A short key is not even read while the input is missing.
        run = self.run_program("decrypt-file", self.folder / "none.korin", "o", key="abc")
        self.assertEqual(run.returncode, STATUS["input"], run.stderr)

    def test_binary_never_goes_to_a_terminal(self):
        cipher = self.encrypted_file("data.korin", b"\x00\x01binary\xff")
        (code, stdout, _), seen = self.terminal_run(["decrypt-file", cipher, "-"], ("stdout",))
        self.assertEqual(code, STATUS["usage"])
        self.assertNotIn(b"binary\xff", seen)
        (code, _, _), seen = self.terminal_run(["decrypt-file", cipher, "/dev/tty"], ())
        self.assertEqual(code, STATUS["usage"])
        self.assertNotIn(b"binary\xff", seen)
        (code, _, stderr), seen = self.terminal_run(["decrypt-file", "--force", cipher, "-"],
                                                    ("stdout",))
        self.assertEqual(code, 0, stderr)
        self.assertIn(b"binary\xff", seen)
        # Cipher texts are text: encrypt-file into a terminal is fine.
        (code, _, stderr), seen = self.terminal_run(
            ["encrypt-file", self.file("p", b"\x00"), "-"], ("stdout",))
        self.assertEqual(code, 0, stderr)

    def test_a_batch_on_a_terminal_ends_with_a_summary_line(self):
        sources = [self.file(f"s{i}", b"x" * 100) for i in range(3)]
        out = self.folder / "out"
        out.mkdir()
        (code, _, _), seen = self.terminal_run(
            ["encrypt-file", "--no-progress", "-o", out, *sources], ("stderr",))
        self.assertEqual(code, 0, seen)
        self.assertRegex(seen, rb"encrypt-file: 3 files done, 0 failed, 300 bytes in \d+\.\d\d s")
        run = self.run_program("encrypt-file", "-f", "-o", out, *sources)
        self.assertEqual(run.stderr, b"")


class CompletionTest(unittest.TestCase):
    SCRIPT = pathlib.Path(__file__).parents[2] / "programs" / "korin-encrypt.bash-completion"

    def complete(self, *words):
        script = (f'source "{self.SCRIPT}"; COMP_WORDS=(korin-encrypt "$@"); '
                  'COMP_CWORD=$(($# )); _korin_encrypt; printf "%s\\n" "${COMPREPLY[@]}"')
        run = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True,
                             timeout=60, check=True)
        return set(run.stdout.decode().split())

    def test_commands_and_each_commands_options_follow_the_help(self):
        self.assertEqual(self.complete("") - {"--help", "--version", "-h", "-V"},
                         set(HelpTest.COMMANDS))
        for command in HelpTest.COMMANDS:
            with self.subTest(command=command):
                helped = subprocess.run([PROGRAM, command, "--help"], capture_output=True,
                                        timeout=60).stdout.decode()
                options = set(re.findall(r"^ +(?:-\w, )?(--[\w-]+)", helped, re.M)) | {"--help"}
                self.assertEqual(self.complete(command, "--"), options)


if __name__ == "__main__":
    unittest.main()
