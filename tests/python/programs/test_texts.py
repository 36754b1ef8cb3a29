"""korin-encrypt's text commands: encrypt, decrypt, compare and inspect as a user
runs them, and texts in legacy code pages through --encoding."""

import os
import re
import subprocess
import unittest

from harness import PROGRAM, KEY, OTHER_KEY, CIPHER, STATUS, WINDOWS, environment, ProgramTest, WORDS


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
            ("zzzz", "checksum", WORDS["not a cipher text"] + b": character 1 ('z') is not a hexadecimal"),
            ("00", "checksum", WORDS["not a cipher text"] + b": it is shorter than six characters"),
            (cipher + "0", "checksum", WORDS["not a cipher text"] + b": it has an odd number of characters"),
            (cipher[:8] + " " + cipher[8:], "checksum", b"character 9 (byte 0x20)"),
            (cipher[:-2] + "g0", "checksum", b"character %d ('g')" % (len(cipher) - 1)),
            ("   ", "input", WORDS["cipher empty"]),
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
                self.assertIn(WORDS["not a cipher text"], strict.stderr)
                lenient = self.run_program("decrypt", "--lenient", loose)
                # The library's own answer: its checksum, not the format check.
                self.assertNotIn(WORDS["not a cipher text"], lenient.stderr)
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
            (["encrypt", ""], b"", "input", WORDS["plain empty"]),
            (["encrypt"], b"", "input", WORDS["plain empty"]),
            (["encrypt"], b"a\0b", "input", b"NUL byte"),
            (["decrypt", ""], b"", "input", WORDS["cipher empty"]),
            (["decrypt", damaged], b"", "checksum", WORDS["checksum mismatch"]),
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
            (["decrypt", "--encoding", "WINDOWS-1252", ascii_cipher], "C.UTF-8", "Kő" + KEY,
             b"character 2 of the key"),
            (["decrypt", "--encoding", "NO-SUCH-CODE-PAGE", ascii_cipher], "C.UTF-8", KEY,
             b"'NO-SUCH-CODE-PAGE' is unknown"),
            # A suffix that transliterates or drops characters would make
            # "Schl\u00fcssel1" and "Schlussel1" one key.
            (["encrypt", "--encoding", "ASCII//TRANSLIT", "plain"], "C.UTF-8", "Schlüssel1",
             b"'ASCII//TRANSLIT' carries the suffix '//TRANSLIT'"),
            (["decrypt", "--encoding", "WINDOWS-1252//IGNORE", ascii_cipher], "C.UTF-8", KEY,
             b"name the encoding alone, as 'WINDOWS-1252'"),
            (["decrypt", "--key-file-encoding", "UTF-8//TRANSLIT", "--key-file", "/dev/null",
              ascii_cipher], "C.UTF-8", None, b"'UTF-8//TRANSLIT' carries the suffix"),
        ]
        # Windows's code page 1252 gives 0x81 a control character, and the
        # program's own texts are UTF-8 there whatever the locale.
        if not WINDOWS:
            cases += [
                (["decrypt", "--encoding", "WINDOWS-1252", raw], "C.UTF-8", KEY,
                 b"byte 2 of the decrypted text"),
                # The C locale is ASCII: a byte beyond it is refused, not guessed at.
                (["decrypt", "--encoding", "WINDOWS-1252", self.VECTORS[0][1]], "C", "Schlüssel",
                 b"the locale's encoding is ASCII"),
            ]
        for args, locale, key, words in cases:
            with self.subTest(args=args[:2], words=words):
                run = self.run_in(locale, *args, key=key, secrets=[key] if key else [])
                self.assertEqual(run.returncode, STATUS["usage"], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")
        # In the C locale, ASCII converts as it is.
        run = self.run_in("C", "decrypt", "--encoding", "WINDOWS-1252", ascii_cipher)
        self.assertEqual(run.stdout, b"plain\n", run.stderr)


if __name__ == "__main__":
    unittest.main()
