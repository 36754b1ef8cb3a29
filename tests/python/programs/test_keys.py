"""Every source of korin-encrypt's key: key files, KORIN_KEY and their faults."""


import unittest

from harness import KEY, OTHER_KEY, STATUS, ProgramTest, WORDS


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
            ("short environment key", [], "four", WORDS["key too short"]),
            ("empty environment key", [], "", b"KORIN_KEY is set but empty"),
            ("short key file", ["--key-file", short_file], None, WORDS["key too short"]),
            ("empty key file", ["--key-file", empty_file], None, WORDS["key too short"]),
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
        # The limit counts the key, not its line end.
        for ending in [b"", b"\n", b"\r\n", b"\r"]:
            with self.subTest(ending=ending):
                key_file = self.file("key", b"k" * 4096 + ending)
                key_file.chmod(0o600)
                cipher = self.run_program("encrypt", "--key-file", key_file, "x", key=None)
                self.assertEqual(cipher.returncode, 0, cipher.stderr)
                back = self.run_program("decrypt", cipher.stdout.decode().strip(), key="k" * 4096)
                self.assertEqual(back.stdout, b"x\n")
        for content in [b"k" * 4097, b"k" * 4097 + b"\r\n", b"k" * 4096 + b"\r\r\n"]:
            with self.subTest(content=content[-3:], length=len(content)):
                key_file = self.file("key", content)
                key_file.chmod(0o600)
                run = self.run_program("encrypt", "--key-file", key_file, "x", key=None)
                self.assertEqual(run.returncode, STATUS["key"], run.stderr)
                self.assertIn(b"longer than 4 KiB", run.stderr)


if __name__ == "__main__":
    unittest.main()
