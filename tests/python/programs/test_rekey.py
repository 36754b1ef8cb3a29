"""korin-encrypt rekey as a user runs it: files rekeyed in place (a wrong key
or a damaged file leaves them as they were, a batch goes on past a failure),
the plain text never in a named file nor in $TMPDIR, cipher texts from
arguments and standard input, and the new key from each of its sources.

CTest sets KORIN_ENCRYPT_PROGRAM to the built program.
"""

import os
import pathlib
import stat
import subprocess
import threading
import unittest

from test_output_safety import Inotify
from harness import (CIPHER, KEY, OTHER_KEY, PROGRAM, STATUS, WORDS, ProgramTest, TerminalSession,
                     environment, system_words)

NEW_KEY = "a brand new key"


class RekeyTest(ProgramTest):
    def setUp(self):
        super().setUp()
        self.new_key_file = self.file("new.key", NEW_KEY.encode() + b"\n")
        self.new_key_file.chmod(0o600)

    def rekey(self, *args, key=KEY, **options):
        return self.run_program("rekey", "--new-key-file", self.new_key_file, *args, key=key,
                                secrets=[NEW_KEY], **options)

    def decrypts_to(self, cipher, key):
        """The plain bytes of the cipher-text file under `key`, or None when it fails."""
        run = self.run_program("decrypt-file", cipher, "-", key=key, secrets=[NEW_KEY])
        return run.stdout if run.returncode == 0 else None


class RekeyFileTest(RekeyTest):
    # Sizes on both sides of a pipe's buffer (64 KiB of plain text). None
    # shorter than 16 bytes: a wrong key that passes the 8-bit checksum (one
    # in 256) gives the plain text back only if it is that short.
    SIZES = [16, 1000, 65535, 65536, 200_000]

    def cipher_files(self, count, folder=None, wrong_key=None):
        """Cipher-text files of random plain texts; with `wrong_key`, only
        ones whose checksum it fails (one in 256 would match by chance)."""
        relative = (folder or self.folder).relative_to(self.folder)
        plains = {}
        for i in range(count):
            name = str(relative / f"f{i:02}.korin")
            while True:
                plain = os.urandom(self.SIZES[i % len(self.SIZES)] + i)
                path = self.encrypted_file(name, plain)
                (self.folder / (name + ".plain")).unlink()
                if wrong_key is None or self.decrypts_to(path, wrong_key) is None:
                    break
            plains[path] = plain
        return plains

    def test_a_wrong_key_leaves_every_file_byte_identical(self):
        plains = self.cipher_files(6, wrong_key=OTHER_KEY)
        before = {path: (path.read_bytes(), os.stat(path).st_ino) for path in plains}
        run = self.rekey("--jobs", "3", *plains, key=OTHER_KEY)
        self.assertEqual(run.returncode, STATUS["checksum"], run.stderr)
        self.assertEqual(len(run.stderr.splitlines()), len(plains))
        self.assertIn(b"is unchanged", run.stderr)
        self.assertEqual({path: (path.read_bytes(), os.stat(path).st_ino) for path in plains},
                         before)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                         sorted([p.name for p in plains] + ["new.key"]))

    def test_a_damaged_file_in_a_batch_of_20_is_left_alone_and_the_rest_rekeyed(self):
        batch = self.folder / "batch"
        batch.mkdir()
        plains = self.cipher_files(20, batch)
        damaged = sorted(plains)[7]
        text = bytearray(damaged.read_bytes())
        text[10] = ord("0") if text[10] != ord("0") else ord("1")
        damaged.write_bytes(bytes(text))
        modes = {path: 0o600 + (i % 3) * 0o040 for i, path in enumerate(sorted(plains))}
        for path, mode in modes.items():
            path.chmod(mode)
        run = self.rekey("--jobs", "4", *sorted(plains))
        self.assertEqual(run.returncode, STATUS["checksum"], run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn(str(damaged).encode(), lines[0])
        self.assertEqual(damaged.read_bytes(), bytes(text))
        for path, plain in plains.items():
            if path == damaged:
                continue
            with self.subTest(file=path.name):
                self.assertRegex(path.read_bytes() + b"\n", CIPHER)
                # The old key fails (or, one time in 256, gives other bytes).
                self.assertNotEqual(self.decrypts_to(path, KEY), plain)
                self.assertEqual(self.decrypts_to(path, NEW_KEY), plain)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), modes[path])
        self.assertEqual(self.leftovers(batch), [])

    def test_files_that_cannot_be_rekeyed(self):
        cipher = self.encrypted_file("one.korin", b"one")
        linked = self.folder / "linked.korin"
        os.link(cipher, linked)
        folder = self.folder / "folder"
        folder.mkdir()
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        cases = [([linked], "output", b"hard links"),
                 ([folder], "input", b"it is a folder"),
                 ([fifo], "input", b"no regular file"),
                 ([self.folder / "missing"], "input", system_words(b"No such file")),
                 ([cipher, linked], "usage", b"would both be written"),
                 ([cipher, "-"], "usage", b"- is for cipher texts alone")]
        content = cipher.read_bytes()
        for inputs, status, words in cases:
            with self.subTest(inputs=[str(p) for p in inputs]):
                run = self.rekey(*inputs)
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(cipher.read_bytes(), content)
        run = self.rekey("--force", linked)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.decrypts_to(linked, NEW_KEY), b"one")
        self.assertEqual(self.decrypts_to(cipher, KEY), b"one")  # the other name keeps the old

    def test_a_bad_new_key_touches_no_file(self):
        cipher = self.encrypted_file("one.korin", b"one")
        content = cipher.read_bytes()
        short = self.file("short.key", b"abc\n")
        cases = [(["--new-key-file", short], b"the new key: " + WORDS["key too short"]),
                 (["--new-key-env", "KORIN_UNSET_VARIABLE"], b"KORIN_UNSET_VARIABLE is not set"),
                 ([], b"no new key")]
        for options, words in cases:
            with self.subTest(options=options):
                run = self.run_program("rekey", *options, cipher)
                self.assertEqual(run.returncode, STATUS["key"], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(cipher.read_bytes(), content)

    def test_no_named_file_and_nothing_in_tmpdir_holds_the_plain_text(self):
        """Every name the program creates in the folder is a temporary that
        is renamed over a FILE (a cipher text under the new key); $TMPDIR sees
        no name, and the program holds no file in it, nor anonymous memory."""
        work = self.folder / "work"
        temporary = self.folder / "tmp"
        work.mkdir()
        temporary.mkdir()
        plains = {self.encrypted_file("work/big.korin", os.urandom(30_000_000)): None}
        plains.update(self.cipher_files(8, work))
        for path in work.glob("*.plain"):
            path.unlink()
        watches = [Inotify(work), Inotify(temporary)]
        for watch in watches:
            self.addCleanup(watch.close)
        process = subprocess.Popen(
            [PROGRAM, "rekey", "--jobs", "3", "--new-key-env", "NEW", *sorted(plains)],
            env=environment(NEW=NEW_KEY, TMPDIR=str(temporary)), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        held = set()
        while process.poll() is None:
            for fd in pathlib.Path(f"/proc/{process.pid}/fd").glob("*"):
                try:
                    held.add(os.readlink(fd))
                except OSError:
                    pass
        _, stderr = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertTrue(any(t.startswith("pipe:") for t in held), held)  # the plain text's way
        self.assertEqual([t for t in held if t.startswith(str(temporary)) or "memfd" in t], [])
        self.assertEqual(watches[1].events(), [])
        events = watches[0].events()
        created = {name for mask, _, name in events if mask & Inotify.IN_CREATE}
        moved_from = {cookie: name for mask, cookie, name in events if mask & Inotify.IN_MOVED_FROM}
        moved_to = {moved_from.get(cookie): name for mask, cookie, name in events
                    if mask & Inotify.IN_MOVED_TO}
        self.assertEqual(created, set(moved_to), events)
        self.assertEqual(set(moved_to.values()), {p.name for p in plains})
        for path in plains:
            self.assertRegex(path.read_bytes() + b"\n", CIPHER)


class RekeyTextTest(RekeyTest):
    def test_cipher_texts_from_arguments(self):
        texts = ["first text", "zweiter Text"]
        ciphers = [self.encrypt(text) for text in texts]
        run = self.rekey(*ciphers)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        for line, text in zip(lines, texts):
            self.assertEqual(self.run_program("decrypt", line, key=NEW_KEY).stdout,
                             text.encode() + b"\n")
            self.assertNotEqual(self.run_program("decrypt", line).stdout, text.encode() + b"\n")

    def test_standard_input_line_by_line_keeps_the_lines_in_step(self):
        good = self.encrypt("good text")
        wrong_key = self.encrypt("other key", key=OTHER_KEY)
        while self.run_program("decrypt", wrong_key).returncode != STATUS["checksum"]:
            wrong_key = self.encrypt("other key", key=OTHER_KEY)  # a chance match of the checksum
        lines = [good, "", "not hex", wrong_key, good.upper() + "\r"]
        run = self.rekey("-", stdin="\n".join(lines).encode() + b"\n")
        self.assertEqual(run.returncode, STATUS["checksum"], run.stderr)
        out = run.stdout.decode().split("\n")
        self.assertEqual(out[-1], "")
        out = out[:-1]
        self.assertEqual([bool(line) for line in out], [True, False, False, False, True])
        for line in (out[0], out[4]):
            self.assertEqual(self.run_program("decrypt", line, key=NEW_KEY).stdout,
                             b"good text\n")
        self.assertEqual([line.split(b": ")[2] for line in run.stderr.splitlines()],
                         [b"line 3", b"line 4"])

    def test_files_and_texts_do_not_mix(self):
        cipher = self.encrypt("text")
        path = self.encrypted_file("f.korin", b"file")
        run = self.rekey(cipher, path)
        self.assertEqual(run.returncode, STATUS["usage"])
        self.assertIn(b"either files or cipher texts", run.stderr)

    def test_the_new_key_at_the_prompt(self):
        cipher = self.encrypt("prompted")
        for second, status in ((NEW_KEY, "ok"), (OTHER_KEY, "key")):
            with self.subTest(same=second == NEW_KEY):
                session = TerminalSession(["rekey", cipher], environment(KEY),
                                          on_terminal=("stdin", "stderr"))
                self.addCleanup(session.close)
                self.assertTrue(session.read_until(b"New key: "), session.seen)
                session.type(NEW_KEY.encode() + b"\n")
                self.assertTrue(session.read_until(b"New key again: "), session.seen)
                session.type(second.encode() + b"\n")
                code, stdout, _ = session.finish()
                self.assertEqual(code, STATUS[status], session.seen)
                self.assertNotIn(NEW_KEY.encode(), session.seen)
                if status == "ok":
                    self.assertEqual(self.run_program("decrypt", stdout.decode().strip(),
                                                      key=NEW_KEY).stdout, b"prompted\n")

    def test_a_windows_1252_cipher_text_under_a_new_key(self):
        old = "9d034d01bdbfa31cdf082d31e39fc2392e"
        new_key = "Neuer Schlüssel"
        env = environment("Schlüssel", NEW=new_key, LC_ALL="C.UTF-8")
        run = self.run_program("rekey", "--encoding", "WINDOWS-1252", "--new-key-env", "NEW", old,
                               env=env, secrets=[new_key])
        self.assertEqual(run.returncode, 0, run.stderr)
        rekeyed = run.stdout.decode().strip()
        # The new key, too, went to the library in Windows-1252 bytes.
        key_file = self.file("legacy.key", new_key.encode("cp1252"))
        run = self.run_program("decrypt", "--key-file", key_file, rekeyed, key=None)
        self.assertEqual(run.stdout, "Grüße aus Köln\n".encode("cp1252"))


if __name__ == "__main__":
    unittest.main()
