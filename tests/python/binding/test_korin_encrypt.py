"""The Python package against the built library.

Run with `python3 -m unittest` from CTest, which sets KORIN_ENCRYPT_LIBRARY
to the built library and puts the package on PYTHONPATH.
"""

import ctypes
import errno
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import korin_encrypt as korin

KEY = "a key of some length"
def damaged(cipher: str) -> str:
    """``cipher`` with its first data digit changed, which the checksum catches."""
    return cipher[:6] + ("1" if cipher[6] == "0" else "0") + cipher[7:]
CIPHER_PATTERN = re.compile(r"[0-9a-f]{6}(?:[0-9a-f]{2})*")


class TextTest(unittest.TestCase):
    def test_round_trips_over_key_lengths_and_all_nonzero_bytes(self):
        plain = bytes(range(1, 256))
        for length in (5, 6, 17, 255, 256, 300):
            key = bytes((i * 7 + 1) % 255 + 1 for i in range(length))
            with self.subTest(key_length=length):
                cipher = korin.encrypt(plain, key)
                self.assertIsInstance(cipher, str)
                self.assertEqual(len(cipher) + 1, korin.cipher_text_size(len(plain)))
                self.assertRegex(cipher, CIPHER_PATTERN)
                self.assertEqual(korin.decrypt(cipher, key), plain)

    def test_str_is_utf8_and_decrypt_can_decode(self):
        cipher = korin.encrypt("grüße", "schlüssel")
        self.assertEqual(len(cipher) + 1, korin.cipher_text_size(len("grüße".encode())))
        self.assertEqual(korin.decrypt(cipher, "schlüssel".encode()), "grüße".encode())
        self.assertEqual(korin.decrypt(cipher.encode(), "schlüssel", encoding="utf-8"), "grüße")
        self.assertEqual(korin.decrypt(bytearray(cipher.encode()), "schlüssel"),
                         "grüße".encode())

    def test_matches_ignores_ascii_case_only(self):
        cipher = korin.encrypt("Mixed Case Text", KEY)
        cases = [("Mixed Case Text", True), ("MIXED CASE TEXT", True), ("mixed case text", True),
                 ("Mixed Case Tex", False), ("Mixed Case Text!", False), ("", False)]
        for plain, expected in cases:
            with self.subTest(plain=plain):
                self.assertIs(korin.matches(cipher, plain, KEY), expected)
        umlaut = korin.encrypt("Ä", KEY)
        self.assertFalse(korin.matches(umlaut, "ä", KEY))

    def test_version(self):
        self.assertEqual(korin.version(), "1.05 22/08/2000 PQT")

    def test_wrong_types_are_type_errors(self):
        for call in (lambda: korin.encrypt(12, KEY), lambda: korin.decrypt("000000", None),
                     lambda: korin.matches("000000", 1.5, KEY)):
            with self.assertRaises(TypeError):
                call()


class FailureTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.plain_file = self.folder / "plain.bin"
        self.plain_file.write_bytes(b"\x00\x01binary\xff\r\n")
        self.cipher_file = self.folder / "plain.enc"
        korin.encrypt_file(self.plain_file, self.cipher_file, KEY)
        self.damaged_file = self.folder / "damaged.enc"
        self.damaged_file.write_text(damaged(self.cipher_file.read_text("ascii")), "ascii")

    def test_every_result_code_raises_with_its_operation_and_message(self):
        cipher = korin.encrypt("stored text", KEY)
        damaged_text = damaged(cipher)
        missing = self.folder / "missing"
        out = self.folder / "out"
        # (operation, call, code, words): TABLE is the table's message alone,
        # other words are those of korin_encrypt_safe's message for the
        # files, which the text must hold.
        TABLE = None
        cases = [
            ("encrypt", lambda: korin.encrypt("text", "four"), korin.ENCRYPT_KEY_TOO_SHORT, TABLE),
            ("encrypt", lambda: korin.encrypt("", KEY), korin.ENCRYPT_PLAIN_EMPTY, TABLE),
            ("decrypt", lambda: korin.decrypt(cipher, "four"), korin.DECRYPT_KEY_TOO_SHORT, TABLE),
            ("decrypt", lambda: korin.decrypt("", KEY), korin.DECRYPT_CIPHER_EMPTY, TABLE),
            ("decrypt", lambda: korin.decrypt(damaged_text, KEY), korin.DECRYPT_CHECKSUM_MISMATCH, TABLE),
            ("compare", lambda: korin.matches(cipher, "x", "four"), korin.DECRYPT_KEY_TOO_SHORT, TABLE),
            ("compare", lambda: korin.matches("", "x", KEY), korin.DECRYPT_CIPHER_EMPTY, TABLE),
            ("compare", lambda: korin.matches(damaged_text, "stored text", KEY),
             korin.DECRYPT_CHECKSUM_MISMATCH, TABLE),
            ("encrypt_file", lambda: korin.encrypt_file(missing, out, KEY),
             korin.FILE_INPUT_FAILED, "No such file or directory"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, missing / "x", KEY),
             korin.FILE_OUTPUT_FAILED, "cannot write"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, self.plain_file, KEY),
             korin.FILE_OUTPUT_FAILED, "is the input"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, out, "four"),
             korin.FILE_KEY_TOO_SHORT, TABLE),
            ("decrypt_file", lambda: korin.decrypt_file(missing, out, KEY),
             korin.FILE_INPUT_FAILED, "No such file or directory"),
            ("decrypt_file", lambda: korin.decrypt_file(self.cipher_file, missing / "x", KEY),
             korin.FILE_OUTPUT_FAILED, "cannot write"),
            ("decrypt_file", lambda: korin.decrypt_file(self.cipher_file, out, "four"),
             korin.FILE_KEY_TOO_SHORT, TABLE),
            ("decrypt_file", lambda: korin.decrypt_file(self.damaged_file, out, KEY),
             korin.FILE_CHECKSUM_MISMATCH, "checksum mismatch"),
        ]
        for operation, call, code, words in cases:
            with self.subTest(operation=operation, code=code, words=words):
                with self.assertRaises(korin.KorinError) as caught:
                    call()
                self.assertEqual(caught.exception.operation, operation)
                self.assertEqual(caught.exception.code, code)
                if words is TABLE:
                    self.assertEqual(str(caught.exception),
                                     f"{operation}: {korin.message(operation, code)} ({code})")
                else:
                    self.assertIn(words, caught.exception.message)
                    self.assertEqual(str(caught.exception),
                                     f"{operation}: {caught.exception.message} ({code})")
                # It survives the trip between processes with its type and code.
                copy = pickle.loads(pickle.dumps(caught.exception))
                self.assertIs(type(copy), type(caught.exception))
                self.assertEqual((copy.operation, copy.code, str(copy)),
                                 (operation, code, str(caught.exception)))

    def test_nul_bytes_are_refused_not_cut(self):
        cipher = korin.encrypt("text", KEY)
        out = self.folder / "out"
        cases = [
            ("encrypt", korin.EMBEDDED_NUL, lambda: korin.encrypt("before\0after", KEY)),
            ("encrypt", korin.EMBEDDED_NUL, lambda: korin.encrypt("text", "key\0with nul")),
            ("decrypt", korin.EMBEDDED_NUL,
             lambda: korin.decrypt(cipher + "\0" + "ff", KEY, lenient=True)),
            ("decrypt", korin.EMBEDDED_NUL, lambda: korin.decrypt(cipher, KEY + "\0")),
            ("compare", korin.EMBEDDED_NUL, lambda: korin.matches(cipher, "text\0more", KEY)),
            ("compare", korin.EMBEDDED_NUL, lambda: korin.matches(cipher, "text", KEY + "\0t")),
            ("encrypt_file", korin.EMBEDDED_NUL,
             lambda: korin.encrypt_file(self.plain_file, out, KEY + "\0x")),
            ("decrypt_file", korin.EMBEDDED_NUL,
             lambda: korin.decrypt_file(self.cipher_file, out, "\0" + KEY)),
            ("encrypt_file", korin.NUL_IN_PATH,
             lambda: korin.encrypt_file(self.plain_file, str(out) + "\0.x", KEY)),
            ("decrypt_file", korin.NUL_IN_PATH,
             lambda: korin.decrypt_file(b"in\0put", out, KEY)),
        ]
        for operation, code, call in cases:
            with self.subTest(operation=operation, code=code):
                with self.assertRaises(korin.KorinError) as caught:
                    call()
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(caught.exception.operation, operation)
                self.assertEqual(str(caught.exception),
                                 f"{operation}: {korin.message(operation, code)} ({code})")
        self.assertFalse(out.exists())

    def test_a_str_the_encoding_cannot_represent_raises_unicode_encode_error(self):
        unpaired = "\ud83d"  # a lone surrogate: no encoding takes it
        out = self.folder / "out"
        cipher = korin.encrypt("text", KEY)
        cases = [
            ("plain text", lambda: korin.encrypt("a" + unpaired, KEY)),
            ("key", lambda: korin.decrypt(cipher, "kkkk\ud800")),
            ("key", lambda: korin.encrypt_file(self.plain_file, out, "kkkk\ud800")),
            ("plain text", lambda: korin.matches(cipher, "x" + unpaired, KEY)),
            ("plain text", lambda: korin.encrypt("\u0101", KEY, encoding="cp1252")),
            ("key", lambda: korin.decrypt(cipher, "key \u0101", encoding="cp1252")),
            ("path", lambda: korin.encrypt_file(str(self.plain_file) + unpaired, out, KEY)),
            ("path", lambda: korin.decrypt_file(self.cipher_file, str(out) + unpaired, KEY)),
        ]
        for what, call in cases:
            with self.subTest(what=what):
                with self.assertRaises(UnicodeEncodeError) as caught:
                    call()
                self.assertIn(f"the {what} of", str(caught.exception))
        self.assertFalse(out.exists())

    def test_wrong_types_and_none_are_type_errors(self):
        out = self.folder / "out"
        cases = [lambda: korin.encrypt(None, KEY), lambda: korin.encrypt("x", None),
                 lambda: korin.decrypt(None, KEY), lambda: korin.matches("00" * 3, None, KEY),
                 lambda: korin.encrypt_file(None, out, KEY),
                 lambda: korin.decrypt_file(self.cipher_file, out, None)]
        for call in cases:
            with self.assertRaises(TypeError):
                call()
        self.assertFalse(out.exists())


class CipherTextTest(unittest.TestCase):
    def test_white_space_around_a_cipher_text_is_dropped(self):
        cipher = korin.encrypt("spaced", KEY)
        for given in (" " + cipher + "\n", "\t\r\n\v\f" + cipher + " \r\n",
                      (" " + cipher + "\n").encode(), cipher.upper()):
            with self.subTest(given=given):
                self.assertEqual(korin.decrypt(given, KEY), b"spaced")
                self.assertTrue(korin.matches(given, "SPACED", KEY))

    def test_what_is_not_a_cipher_text_is_refused_with_the_reason(self):
        cipher = korin.encrypt("well formed", KEY)
        cases = [
            ("N/A", "character 1 ('N') is not a hexadecimal digit"),
            ("zz", "character 1 ('z') is not a hexadecimal digit"),
            ("1a2b", "it is shorter than six characters"),
            (cipher + "0", "it has an odd number of characters"),
            (cipher[:8] + "g" + cipher[9:], "character 9 ('g') is not a hexadecimal digit"),
            ("12z", "character 3 ('z') is not a hexadecimal digit"),
            ("  12 34 56  ", "character 3 (byte 0x20) is not a hexadecimal digit"),
            # A str is its UTF-8 bytes, a lone surrogate its three.
            ("1404855d\u0135a5b1564", "character 9 (byte 0xc4) is not a hexadecimal digit"),
            ("140485\ud83d", "character 7 (byte 0xed) is not a hexadecimal digit"),
            (cipher[:6].encode() + b"\xc4\x85", "character 7 (byte 0xc4) is not a hexadecimal digit"),
            ("140485\x7f0", "character 7 (byte 0x7f) is not a hexadecimal digit"),
        ]
        calls = [("decrypt", lambda text: korin.decrypt(text, KEY)),
                 ("compare", lambda text: korin.matches(text, "well formed", KEY))]
        for text, reason in cases:
            for operation, call in calls:
                with self.subTest(text=text, operation=operation):
                    with self.assertRaises(korin.KorinError) as caught:
                        call(text)
                    self.assertEqual(caught.exception.code, korin.NOT_A_CIPHER_TEXT)
                    words = korin.message(operation, korin.NOT_A_CIPHER_TEXT)
                    self.assertEqual(caught.exception.message, words)
                    self.assertEqual(caught.exception.detail, reason)
                    self.assertEqual(str(caught.exception), f"{operation}: {words}: {reason} (102)")

    def test_empty_is_the_librarys_to_report(self):
        for text in ("", "  \r\n", b" "):
            with self.subTest(text=text):
                with self.assertRaises(korin.KorinError) as caught:
                    korin.decrypt(text, KEY)
                self.assertEqual(caught.exception.code, korin.DECRYPT_CIPHER_EMPTY)

    def test_strict_and_lenient_codes_of_what_korin_encrypt_safe_decides(self):
        # (name, text, strict, lenient): a code, or the plain text decoded.
        cipher = korin.encrypt("edge", KEY)
        cases = [
            ("NUL byte", cipher[:6] + "\0" + cipher[7:], korin.NOT_A_CIPHER_TEXT,
             korin.EMBEDDED_NUL),
            ("NUL byte in bytes", cipher.encode() + b"\0", korin.NOT_A_CIPHER_TEXT,
             korin.EMBEDDED_NUL),
            ("no-break space around", "\u00a0" + cipher, korin.NOT_A_CIPHER_TEXT, None),
            ("white space around", " \t" + cipher + "\r\n", b"edge", b"edge"),
        ]
        for name, text, strict, lenient in cases:
            for lenient_call, expected in ((False, strict), (True, lenient)):
                if expected is None:
                    continue
                with self.subTest(text=name, lenient=lenient_call):
                    if isinstance(expected, bytes):
                        self.assertEqual(korin.decrypt(text, KEY, lenient=lenient_call), expected)
                        self.assertTrue(korin.matches(text, "EDGE", KEY, lenient=lenient_call))
                        continue
                    for operation, call in (
                            ("decrypt", lambda: korin.decrypt(text, KEY, lenient=lenient_call)),
                            ("compare", lambda: korin.matches(text, "edge", KEY,
                                                              lenient=lenient_call))):
                        with self.assertRaises(korin.KorinError) as caught:
                            call()
                        self.assertEqual((caught.exception.operation, caught.exception.code),
                                         (operation, expected))

    def test_lenient_decodes_by_the_librarys_field_rules(self):
        for text in ("zz", "N/A", "zz0000", "00000", b"zz"):
            with self.subTest(text=text):
                self.assertEqual(korin.decrypt(text, KEY, lenient=True), b"")
                self.assertIsInstance(korin.matches(text, "", KEY, lenient=True), bool)
        cipher = korin.encrypt("lenient", KEY)
        self.assertEqual(korin.decrypt(" " + cipher + "\n", KEY, lenient=True), b"lenient")


class EncodingTest(unittest.TestCase):
    VECTORS = [
        ("9d034d01bdbfa31cdf082d31e39fc2392e", "Schlüssel", "Grüße aus Köln"),
        ("700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba", "Müller-Kennwort",
         "Straße 5, Zürich \u2013 Büro"),
    ]

    def test_windows_1252_vectors(self):
        for cipher, key, plain in self.VECTORS:
            with self.subTest(plain=plain):
                self.assertEqual(korin.decrypt(cipher, key, "cp1252"), plain)
                self.assertEqual(korin.decrypt(cipher, key, encoding="windows-1252"), plain)
                ascii_upper = "".join(c.upper() if c.isascii() else c for c in plain)
                self.assertTrue(korin.matches(cipher, ascii_upper, key, encoding="cp1252"))
                self.assertEqual(korin.decrypt(korin.encrypt(plain, key, encoding="cp1252"),
                                               key, "cp1252"), plain)
                self.assertEqual(len(korin.encrypt(plain, key, encoding="cp1252")),
                                 6 + 2 * len(plain))
        with self.assertRaises(korin.KorinError) as caught:
            korin.decrypt(self.VECTORS[0][0], "Schlüssel", "utf-8")
        self.assertEqual(caught.exception.code, korin.DECRYPT_CHECKSUM_MISMATCH)

    def test_the_encoding_is_the_keys_for_files(self):
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        (folder / "plain").write_bytes(b"file text")
        korin.encrypt_file(folder / "plain", folder / "enc", "Schlüssel", encoding="cp1252")
        korin.decrypt_file(folder / "enc", folder / "out", "Schl\xfcssel".encode("latin-1"))
        self.assertEqual((folder / "out").read_bytes(), b"file text")
        with self.assertRaises(korin.KorinError):
            korin.decrypt_file(folder / "enc", folder / "bad", "Schlüssel")


class FileTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def test_binary_round_trip_with_every_kind_of_path(self):
        data = bytes(range(256)) * 40 + b"\x00\x00\r\n\r\x80"
        source = self.folder / "data.bin"
        source.write_bytes(data)
        paths = [
            (source, self.folder / "a.enc", self.folder / "a.out"),
            (str(source), str(self.folder / "b.enc"), str(self.folder / "b.out")),
            (os.fsencode(source), os.fsencode(self.folder / "c.enc"),
             os.fsencode(self.folder / "c.out")),
        ]
        for plain_path, cipher_path, out_path in paths:
            with self.subTest(kind=type(plain_path).__name__):
                korin.encrypt_file(plain_path, cipher_path, KEY)
                cipher = pathlib.Path(os.fsdecode(cipher_path)).read_bytes()
                self.assertEqual(len(cipher) + 1, korin.cipher_text_size(len(data)))
                self.assertRegex(cipher.decode("ascii"), CIPHER_PATTERN)
                korin.decrypt_file(cipher_path, out_path, KEY)
                self.assertEqual(pathlib.Path(os.fsdecode(out_path)).read_bytes(), data)

    def test_a_non_ascii_path(self):
        source = self.folder / "Grüße – 東京.txt"
        source.write_bytes(b"non-ASCII names")
        cipher = self.folder / "verschlüsselt.enc"
        korin.encrypt_file(source, cipher, KEY)
        korin.decrypt_file(str(cipher), os.fsencode(self.folder / "zurück.txt"), KEY)
        self.assertEqual((self.folder / "zurück.txt").read_bytes(), b"non-ASCII names")
        with self.assertRaises(FileNotFoundError) as caught:
            korin.decrypt_file(self.folder / "fehlt-ä", self.folder / "o", KEY)
        self.assertEqual(caught.exception.filename, str(self.folder / "fehlt-ä"))
        self.assertIn("fehlt-ä", str(caught.exception))

    @unittest.skipUnless(hasattr(os, "link"), "hard links")
    def test_an_output_with_other_hard_links_needs_force(self):
        source = self.folder / "plain"
        source.write_bytes(b"linked")
        out = self.folder / "out"
        out.write_bytes(b"shared content")
        os.link(out, self.folder / "other name")
        with self.assertRaises(korin.KorinError) as caught:
            korin.encrypt_file(source, out, KEY)
        self.assertEqual((caught.exception.code, caught.exception.errno),
                         (korin.FILE_OUTPUT_FAILED, errno.EMLINK))
        self.assertIn("hard links", str(caught.exception))
        self.assertEqual(out.read_bytes(), b"shared content")
        # Forced, the note that the other name keeps the old content is a warning.
        with self.assertWarnsRegex(UserWarning, "^encrypt_file: .*hard links"):
            korin.encrypt_file(source, out, KEY, force=True)
        self.assertEqual(korin.decrypt(out.read_text("ascii"), KEY), b"linked")
        self.assertEqual((self.folder / "other name").read_bytes(), b"shared content")

    def test_file_cipher_text_is_a_text_cipher_text(self):
        source = self.folder / "text.txt"
        source.write_bytes(b"same format for texts and files")
        korin.encrypt_file(source, self.folder / "text.enc", KEY)
        cipher = (self.folder / "text.enc").read_text("ascii")
        self.assertEqual(korin.decrypt(cipher, KEY), source.read_bytes())
        self.assertTrue(korin.matches(cipher, b"SAME FORMAT FOR TEXTS AND FILES", KEY))


class OutputSafetyTest(unittest.TestCase):
    """An existing output is replaced only by a complete result (written by
    korin_encrypt_safe; the shared output-safety table tries its ways)."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.plain = self.folder / "plain.bin"
        self.plain.write_bytes(b"plain \x00 bytes")
        self.cipher = self.folder / "plain.enc"
        korin.encrypt_file(self.plain, self.cipher, KEY)
        self.damaged = self.folder / "damaged.enc"
        self.damaged.write_text(damaged(self.cipher.read_text("ascii")), "ascii")
        self.out = self.folder / "out"

    def names(self):
        return sorted(p.name for p in self.folder.iterdir())

    def test_a_failure_leaves_the_output_as_it_was_and_no_temporary_file(self):
        cases = [
            ("decrypt_file damaged", lambda: korin.decrypt_file(self.damaged, self.out, KEY)),
            ("decrypt_file short key", lambda: korin.decrypt_file(self.cipher, self.out, "four")),
            ("decrypt_file missing input",
             lambda: korin.decrypt_file(self.folder / "missing", self.out, KEY)),
            ("decrypt_file folder as input", lambda: korin.decrypt_file(self.folder, self.out, KEY)),
            ("encrypt_file short key", lambda: korin.encrypt_file(self.plain, self.out, "four")),
            ("encrypt_file missing input",
             lambda: korin.encrypt_file(self.folder / "missing", self.out, KEY)),
        ]
        for name, call in cases:
            for existing in (True, False):
                with self.subTest(case=name, existing=existing):
                    if existing:
                        self.out.write_bytes(b"previous content")
                    elif self.out.exists():
                        self.out.unlink()
                    before = self.names()
                    with self.assertRaises(korin.KorinError):
                        call()
                    self.assertEqual(self.names(), before)
                    if existing:
                        self.assertEqual(self.out.read_bytes(), b"previous content")

    def test_success_replaces_and_names_nothing_else(self):
        for existing in (True, False):
            with self.subTest(existing=existing):
                if existing:
                    self.out.write_bytes(b"previous content, longer than the result")
                elif self.out.exists():
                    self.out.unlink()
                korin.decrypt_file(self.cipher, self.out, KEY)
                self.assertEqual(self.out.read_bytes(), self.plain.read_bytes())
                self.assertEqual(self.names(), ["damaged.enc", "out", "plain.bin", "plain.enc"])

    def test_an_output_in_the_current_folder(self):
        previous = os.getcwd()
        os.chdir(self.folder)
        self.addCleanup(os.chdir, previous)
        korin.decrypt_file("plain.enc", "here", KEY)
        korin.decrypt_file("plain.enc", "here", KEY)
        self.assertEqual(pathlib.Path("here").read_bytes(), self.plain.read_bytes())
        self.assertEqual(self.names(), ["damaged.enc", "here", "plain.bin", "plain.enc"])

    def test_an_output_that_is_the_input_is_refused_untouched(self):
        link = self.folder / "link.enc"
        link.symlink_to(self.cipher)
        content = self.cipher.read_bytes()
        for output in (self.cipher, link):
            with self.subTest(output=output.name):
                with self.assertRaises(korin.KorinError) as caught:
                    korin.decrypt_file(self.cipher, output, KEY)
                self.assertEqual(caught.exception.code, korin.FILE_OUTPUT_FAILED)
                self.assertEqual(self.cipher.read_bytes(), content)
        self.assertEqual(self.names(), ["damaged.enc", "link.enc", "plain.bin", "plain.enc"])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "FIFOs are POSIX's")
    def test_outputs_that_are_not_regular_files_are_written_directly(self):
        korin.encrypt_file(self.plain, os.devnull, KEY)
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        korin.encrypt_file(self.plain, fifo, KEY)
        reader.join(timeout=30)
        self.assertEqual(korin.decrypt(received[0], KEY), self.plain.read_bytes().replace(b"\0", b""))
        self.assertEqual(self.names(), ["damaged.enc", "fifo", "plain.bin", "plain.enc"])


@unittest.skipIf(sys.platform == "win32", "permission bits are POSIX's")
class OutputModeTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.plain = self.folder / "plain.txt"
        self.plain.write_bytes(b"mode test")
        self.cipher = self.folder / "plain.enc"
        self.out = self.folder / "plain.out"

    def mode(self, path):
        return os.stat(path).st_mode & 0o7777

    def test_new_outputs(self):
        mask = os.umask(0o027)
        try:
            korin.encrypt_file(self.plain, self.cipher, KEY)
            korin.decrypt_file(self.cipher, self.out, KEY)
        finally:
            os.umask(mask)
        self.assertEqual(self.mode(self.cipher), 0o640)  # 0666 less the mask
        self.assertEqual(self.mode(self.out), 0o600)  # the owner's only

    def test_a_replaced_output_the_caller_owns_keeps_its_bits_less_special_ones(self):
        korin.encrypt_file(self.plain, self.cipher, KEY)
        cases = [(0o644, 0o644), (0o640, 0o640), (0o604, 0o604), (0o4755, 0o755),
                 (0o3770, 0o770)]
        for before, after in cases:
            with self.subTest(mode=oct(before)):
                self.out.write_bytes(b"old")
                os.chmod(self.out, before)
                korin.decrypt_file(self.cipher, self.out, KEY)
                self.assertEqual(self.out.read_bytes(), b"mode test")
                self.assertEqual(self.mode(self.out), after)

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                         "only root can give a file to another owner")
    def test_an_output_of_another_owner_lends_no_mode(self):
        # Root replacing a user's file gives it back to that user, with the
        # mode of a new plain text.
        korin.encrypt_file(self.plain, self.cipher, KEY)
        self.out.write_bytes(b"theirs")
        os.chmod(self.out, 0o644)
        os.chown(self.out, 65534, 65534)
        korin.decrypt_file(self.cipher, self.out, KEY)
        self.assertEqual(self.mode(self.out), 0o600)
        self.assertEqual(os.stat(self.out).st_uid, 65534)


class SystemErrorTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.plain = self.folder / "plain"
        self.plain.write_bytes(b"text")

    def test_the_os_error_names_the_file_and_the_reason(self):
        missing = self.folder / "missing"
        cases = [
            ("decrypt_file", lambda: korin.decrypt_file(missing, self.folder / "o", KEY),
             FileNotFoundError, errno.ENOENT, missing, korin.FILE_INPUT_FAILED, "cannot read"),
            ("encrypt_file", lambda: korin.encrypt_file(str(missing), self.folder / "o", KEY),
             FileNotFoundError, errno.ENOENT, str(missing), korin.FILE_INPUT_FAILED,
             "cannot read"),
            ("encrypt_file", lambda: korin.encrypt_file(self.folder, self.folder / "o", KEY),
             IsADirectoryError, errno.EISDIR, self.folder, korin.FILE_INPUT_FAILED,
             "cannot read"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain, missing / "o", KEY),
             FileNotFoundError, errno.ENOENT, missing / "o", korin.FILE_OUTPUT_FAILED,
             "cannot write"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain, self.folder, KEY),
             IsADirectoryError, errno.EISDIR, self.folder, korin.FILE_OUTPUT_FAILED,
             "cannot write"),
            ("decrypt_file", lambda: korin.decrypt_file(self.plain, self.plain / "o", KEY),
             NotADirectoryError, errno.ENOTDIR, self.plain / "o", korin.FILE_OUTPUT_FAILED,
             "cannot write"),
        ]
        for operation, call, kind, number, path, code, doing in cases:
            what = "input" if code == korin.FILE_INPUT_FAILED else "output"
            with self.subTest(operation=operation, kind=kind.__name__, path=str(path)):
                with self.assertRaises(kind) as caught:
                    call()
                error = caught.exception
                self.assertIsInstance(error, korin.KorinError)
                self.assertEqual((error.operation, error.code), (operation, code))
                self.assertEqual((error.errno, error.filename), (number, os.fspath(path)))
                self.assertTrue(error.message.startswith(f"{doing} the {what} "
                                                         f"'{os.fspath(path)}'"), error.message)
                self.assertEqual(str(error), f"{operation}: {error.message} ({code})")
                copy = pickle.loads(pickle.dumps(error))
                self.assertIs(type(copy), type(error))
                self.assertEqual((copy.errno, copy.filename, str(copy)),
                                 (number, os.fspath(path), str(error)))
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["plain"])


class PackageTest(unittest.TestCase):
    def test_version_is_the_projects(self):
        here = pathlib.Path(__file__).resolve().parent
        project = (here.parents[2] / "CMakeLists.txt").read_text()
        self.assertEqual(re.search(r"project\(korin_encrypt VERSION (\S+)", project)[1],
                         korin.__version__)
        # The distribution's version is __version__ itself.
        package = (here.parents[2] / "bindings" / "python" / "pyproject.toml").read_text()
        self.assertRegex(package, r'(?m)^version = \{ attr = "korin_encrypt\.__version__" \}$')

    def test_typed(self):
        self.assertTrue((pathlib.Path(korin.__file__).parent / "py.typed").is_file())
        for name in korin.__all__:
            value = getattr(korin, name)
            if callable(value) and not isinstance(value, type):
                with self.subTest(function=name):
                    self.assertIn("return", value.__annotations__)


class TextFamilyTest(unittest.TestCase):
    """The raw text-family functions, bound with their own calling convention."""

    def test_result_texts(self):
        lib = korin.library()
        output = ctypes.create_string_buffer(64)
        cases = [
            (lib.pencrypt, b"", KEY.encode(), b"-4\x00"),
            (lib.pencrypt, b"text", b"four", b"-3\x00"),
            (lib.pdecrypt, b"", KEY.encode(), b"-2\x00"),
            (lib.pdecrypt, b"01", KEY.encode(), b"-6\x00"),
            (lib.pdecrypt, b"00", KEY.encode(), b"0\x00\xaa"),
        ]
        for function, text, key, expected in cases:
            with self.subTest(function=function.__name__, text=text, key=key):
                result = ctypes.create_string_buffer(b"\xaa\xaa\xaa", 3)
                function(text, output, key, result)
                self.assertEqual(result.raw, expected)
        result = ctypes.create_string_buffer(3)
        lib.pcompare(korin.encrypt("x", KEY).encode(), b"y", KEY.encode(), result)
        self.assertEqual(result.value, b"-5")


class LocationTest(unittest.TestCase):
    """Where the package finds the library, each in a fresh interpreter."""

    PROBE = "import korin_encrypt as k; print(k.library().path); print(k.version())"

    def setUp(self):
        self.built = pathlib.Path(os.environ[korin.LIBRARY_VARIABLE]).resolve()
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.package = self.folder / "korin_encrypt"
        shutil.copytree(pathlib.Path(korin.__file__).parent, self.package,
                        ignore=shutil.ignore_patterns("__pycache__"))

    def run_probe(self, extra="", **environment):
        env = {k: v for k, v in os.environ.items()
               if k not in (korin.LIBRARY_VARIABLE, "LD_LIBRARY_PATH", "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = str(self.folder)
        return subprocess.run([sys.executable, "-c", self.PROBE + extra], env=env,
                              cwd=self.folder, capture_output=True, text=True, timeout=60)

    def test_environment_variable_wins(self):
        shutil.copy(self.built, self.package / "libkorin_encrypt.so.1")
        run = self.run_probe(**{korin.LIBRARY_VARIABLE: str(self.built)})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [str(self.built), "1.05 22/08/2000 PQT"])

    @unittest.skipUnless(sys.platform.startswith("linux"), "library file names of Linux")
    def test_korin_encrypt_safe_beside_korin_encrypt_or_by_its_variable(self):
        safe = pathlib.Path(os.environ[korin.SAFE_LIBRARY_VARIABLE]).resolve()
        shutil.copy(self.built, self.package / "libkorin_encrypt.so.1")
        shutil.copy(safe, self.package / "libkorin_encrypt_safe.so.1")
        probe = ("; print(k.library().safe_path); "
                 "print(k.decrypt(k.encrypt('found', 'a key!'), 'a key!'))")
        beside = self.run_probe(extra=probe, **{korin.SAFE_LIBRARY_VARIABLE: ""})
        self.assertEqual(beside.returncode, 0, beside.stderr)
        self.assertEqual(beside.stdout.splitlines()[2:],
                         [str((self.package / "libkorin_encrypt_safe.so.1").resolve()),
                          "b'found'"])
        named = self.run_probe(extra=probe, **{korin.SAFE_LIBRARY_VARIABLE: str(safe)})
        self.assertEqual(named.returncode, 0, named.stderr)
        self.assertEqual(named.stdout.splitlines()[2], str(safe))

    def test_unloadable_environment_variable_names_itself(self):
        run = self.run_probe(**{korin.LIBRARY_VARIABLE: str(self.folder / "none.so")})
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(korin.LIBRARY_VARIABLE, run.stderr)

    @unittest.skipUnless(sys.platform.startswith("linux"), "library file names of Linux")
    def test_next_to_the_package(self):
        shutil.copy(self.built, self.package / "libkorin_encrypt.so.1")
        run = self.run_probe()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0],
                         str((self.package / "libkorin_encrypt.so.1").resolve()))

    @unittest.skipUnless(sys.platform.startswith("linux"), "LD_LIBRARY_PATH is Linux's")
    def test_on_the_library_path(self):
        library_folder = self.folder / "lib"
        library_folder.mkdir()
        shutil.copy(self.built, library_folder / "libkorin_encrypt.so.1")
        # The file the dynamic linker mapped, which the name the package
        # loads by does not tell.
        mapped = ("; print(next(line.split()[-1] for line in open('/proc/self/maps')"
                  " if 'libkorin_encrypt.so' in line))")
        run = self.run_probe(LD_LIBRARY_PATH=str(library_folder), extra=mapped)
        self.assertEqual(run.returncode, 0, run.stderr)
        copy = (library_folder / "libkorin_encrypt.so.1").resolve()
        self.assertEqual(run.stdout.splitlines()[1:], ["1.05 22/08/2000 PQT", str(copy)])
        # Without the folder, a copy installed on the system's library path
        # (the project's own Debian package) is found, or none is.
        installed = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True,
                                   check=True).stdout
        missing = self.run_probe(extra=mapped)
        if "libkorin_encrypt.so.1 " in installed:
            self.assertEqual(missing.returncode, 0, missing.stderr)
            self.assertNotIn(str(self.folder.resolve()), missing.stdout)
        else:
            self.assertNotEqual(missing.returncode, 0)
            self.assertIn("was not found", missing.stderr)


if __name__ == "__main__":
    unittest.main()
