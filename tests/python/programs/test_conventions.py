"""korin-encrypt's command-line conventions: binary never to a terminal,
derived output names, hints for mistaken commands, short options, summaries."""


import unittest

from harness import KEY, STATUS, environment, ProgramTest, TerminalSession, system_words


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
             ["decrypt-file", self.folder / "none.korin", "o"], "input",
             b"cannot read the input '%s': " % bytes(self.folder / "none.korin") +
             system_words(b"No such file"), None),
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


if __name__ == "__main__":
    unittest.main()
