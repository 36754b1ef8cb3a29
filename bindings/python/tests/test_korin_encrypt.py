"""The Python package against the built library.

Run with `python3 -m unittest` from CTest, which sets KORIN_ENCRYPT_LIBRARY
to the built library and puts the package on PYTHONPATH.
"""

import ctypes
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import korin_encrypt as korin

KEY = "a key of some length"
# Every byte one more than KEY's: each decoded byte is off by one, so the
# checksum of a text of fewer than 256 bytes cannot match by chance.
WRONG_KEY = "".join(chr(ord(c) + 1) for c in KEY)
CIPHER_PATTERN = re.compile(r"[0-9a-f]{6}(?:[0-9a-f]{2})*")


class TextTest(unittest.TestCase):
    def test_round_trips_over_key_lengths_and_all_nonzero_bytes(self):
        plain = bytes(range(1, 256))
        for length in (5, 6, 17, 255, 256, 300):
            key = bytes((i * 7 + 1) % 255 + 1 for i in range(length))
            with self.subTest(key_length=length):
                cipher = korin.encrypt(plain, key)
                self.assertIsInstance(cipher, str)
                self.assertEqual(len(cipher), 6 + 2 * len(plain))
                self.assertRegex(cipher, CIPHER_PATTERN)
                self.assertEqual(korin.decrypt(cipher, key), plain)

    def test_str_is_utf8_and_decrypt_can_decode(self):
        cipher = korin.encrypt("grüße", "schlüssel")
        self.assertEqual(len(cipher), 6 + 2 * len("grüße".encode()))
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
        for call in (lambda: korin.encrypt(12, KEY), lambda: korin.decrypt("00", None),
                     lambda: korin.matches("00", 1.5, KEY)):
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

    def test_every_result_code_raises_with_its_operation_and_message(self):
        cipher = korin.encrypt("stored text", KEY)
        damaged = cipher[:-1] + ("0" if cipher[-1] != "0" else "1")
        missing = self.folder / "missing"
        out = self.folder / "out"
        cases = [
            ("encrypt", lambda: korin.encrypt("text", "four"), korin.ENCRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"),
            ("encrypt", lambda: korin.encrypt("", KEY), korin.ENCRYPT_PLAIN_EMPTY, "plain text empty"),
            ("decrypt", lambda: korin.decrypt(cipher, "four"), korin.DECRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"),
            ("decrypt", lambda: korin.decrypt("", KEY), korin.DECRYPT_CIPHER_EMPTY, "cipher text empty"),
            ("decrypt", lambda: korin.decrypt(damaged, KEY), korin.DECRYPT_CHECKSUM_MISMATCH, "wrong key or damaged"),
            ("decrypt", lambda: korin.decrypt(cipher, WRONG_KEY), korin.DECRYPT_CHECKSUM_MISMATCH, "checksum mismatch"),
            ("compare", lambda: korin.matches(cipher, "x", "four"), korin.DECRYPT_KEY_TOO_SHORT, "key shorter"),
            ("compare", lambda: korin.matches("", "x", KEY), korin.DECRYPT_CIPHER_EMPTY, "cipher text empty"),
            ("compare", lambda: korin.matches(damaged, "stored text", KEY),
             korin.DECRYPT_CHECKSUM_MISMATCH, "checksum"),
            ("encrypt_file", lambda: korin.encrypt_file(missing, out, KEY),
             korin.FILE_INPUT_FAILED, "input file"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, missing / "x", KEY),
             korin.FILE_OUTPUT_FAILED,
             "output file"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, self.plain_file, KEY),
             korin.FILE_OUTPUT_FAILED, "is the input file itself"),
            ("encrypt_file", lambda: korin.encrypt_file(self.plain_file, out, "four"),
             korin.FILE_KEY_TOO_SHORT,
             "key shorter"),
            ("decrypt_file", lambda: korin.decrypt_file(missing, out, KEY),
             korin.FILE_INPUT_FAILED, "input file"),
            ("decrypt_file", lambda: korin.decrypt_file(self.cipher_file, missing / "x", KEY),
             korin.FILE_OUTPUT_FAILED, "output file"),
            ("decrypt_file", lambda: korin.decrypt_file(self.cipher_file, out, "four"),
             korin.FILE_KEY_TOO_SHORT,
             "key shorter"),
            ("decrypt_file", lambda: korin.decrypt_file(self.cipher_file, out, WRONG_KEY),
             korin.FILE_CHECKSUM_MISMATCH,
             "checksum mismatch"),
        ]
        for operation, call, code, words in cases:
            with self.subTest(operation=operation, code=code, words=words):
                with self.assertRaises(korin.KorinError) as caught:
                    call()
                self.assertEqual(caught.exception.operation, operation)
                self.assertEqual(caught.exception.code, code)
                self.assertIn(words, str(caught.exception))
                # It survives the trip between processes with its type and code.
                copy = pickle.loads(pickle.dumps(caught.exception))
                self.assertIsInstance(copy, korin.KorinError)
                self.assertEqual((copy.operation, copy.code, str(copy)),
                                 (operation, code, str(caught.exception)))

    def test_nul_bytes_are_refused_not_cut(self):
        cipher = korin.encrypt("text", KEY)
        out = self.folder / "out"
        cases = [
            ("encrypt", korin.EMBEDDED_NUL, lambda: korin.encrypt("before\0after", KEY)),
            ("encrypt", korin.EMBEDDED_NUL, lambda: korin.encrypt("text", "key\0with nul")),
            ("decrypt", korin.EMBEDDED_NUL, lambda: korin.decrypt(cipher + "\0" + "ff", KEY)),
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
                words = "path holds a NUL byte" if code == korin.NUL_IN_PATH else "key or text"
                self.assertIn(words, str(caught.exception))
        self.assertFalse(out.exists())

    def test_a_str_that_cannot_be_encoded_is_a_value_error(self):
        unpaired = "\ud800"  # a lone surrogate: no encoding takes it
        out = self.folder / "out"
        cases = [
            ("plain text", lambda: korin.encrypt("a" + unpaired, KEY)),
            ("key", lambda: korin.decrypt("00" * 4, KEY + unpaired)),
            ("cipher text", lambda: korin.matches(unpaired, "x", KEY)),
            ("path", lambda: korin.encrypt_file(str(self.plain_file) + unpaired, out, KEY)),
            ("path", lambda: korin.decrypt_file(self.cipher_file, str(out) + unpaired, KEY)),
        ]
        for what, call in cases:
            with self.subTest(what=what):
                with self.assertRaises(ValueError) as caught:
                    call()
                self.assertNotIsInstance(caught.exception, UnicodeError)
                self.assertIn(what, str(caught.exception))
        self.assertFalse(out.exists())

    def test_failed_decryption_leaves_the_output_empty(self):
        out = self.folder / "out"
        out.write_bytes(b"old content")
        with self.assertRaises(korin.KorinError):
            korin.decrypt_file(self.cipher_file, out, WRONG_KEY)
        self.assertEqual(out.read_bytes(), b"")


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
                self.assertEqual(len(cipher), 6 + 2 * len(data))
                self.assertRegex(cipher.decode("ascii"), CIPHER_PATTERN)
                korin.decrypt_file(cipher_path, out_path, KEY)
                self.assertEqual(pathlib.Path(os.fsdecode(out_path)).read_bytes(), data)

    def test_file_cipher_text_is_a_text_cipher_text(self):
        source = self.folder / "text.txt"
        source.write_bytes(b"same format for texts and files")
        korin.encrypt_file(source, self.folder / "text.enc", KEY)
        cipher = (self.folder / "text.enc").read_text("ascii")
        self.assertEqual(korin.decrypt(cipher, KEY), source.read_bytes())
        self.assertTrue(korin.matches(cipher, b"SAME FORMAT FOR TEXTS AND FILES", KEY))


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

    def run_probe(self, **environment):
        env = {k: v for k, v in os.environ.items()
               if k not in (korin.LIBRARY_VARIABLE, "LD_LIBRARY_PATH", "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = str(self.folder)
        return subprocess.run([sys.executable, "-c", self.PROBE], env=env, cwd=self.folder,
                              capture_output=True, text=True, timeout=60)

    def test_environment_variable_wins(self):
        shutil.copy(self.built, self.package / "libkorin_encrypt.so.1")
        run = self.run_probe(**{korin.LIBRARY_VARIABLE: str(self.built)})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [str(self.built), "1.05 22/08/2000 PQT"])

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
        run = self.run_probe(LD_LIBRARY_PATH=str(library_folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[1], "1.05 22/08/2000 PQT")
        missing = self.run_probe()
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("was not found", missing.stderr)


if __name__ == "__main__":
    unittest.main()
