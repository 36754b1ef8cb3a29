"""encrypt_many and decrypt_many against the single calls, and which way to
the library the package took.

CTest runs this suite once through ctypes and once through the compiled
module, and names the backend each run must use in
KORIN_ENCRYPT_EXPECTED_BACKEND.
"""

import codecs
import os
import unittest

import korin_encrypt as korin

KEY = "a key of some length"
def damaged(cipher: str) -> str:
    """``cipher`` with its first data digit changed, which the checksum catches."""
    return cipher[:6] + ("1" if cipher[6] == "0" else "0") + cipher[7:]


def outcome(call):
    """What a call gives: ("value", result) or ("error", type, text, code)."""
    try:
        return ("value", call())
    except Exception as error:  # compared, not handled
        return ("error", type(error), str(error), getattr(error, "code", None))


class BackendTest(unittest.TestCase):
    def test_the_expected_backend_is_in_use(self):
        expected = os.environ.get("KORIN_ENCRYPT_EXPECTED_BACKEND")
        if expected is None:
            self.assertIn(korin.backend, ("extension", "ctypes"))
        else:
            self.assertEqual(korin.backend, expected)


class BulkResultTest(unittest.TestCase):
    TEXTS = ["x", "short", "grüße aus köln", "日本語のテキスト", "a" * 64, "b" * 300, "c" * 5000,
             b"bytes \x01\xfe\xff", bytes(range(1, 256))]

    def test_results_are_those_of_the_single_calls(self):
        ciphers = korin.encrypt_many(self.TEXTS, KEY)
        self.assertEqual([korin.decrypt(c, KEY) for c in ciphers],
                         [t.encode() if isinstance(t, str) else t for t in self.TEXTS])
        given_forms = [
            ("str", ciphers),
            ("bytes", [c.encode() for c in ciphers]),
            ("upper case", [c.upper() for c in ciphers]),
            ("white space around", [f" \t{c}\r\n" for c in ciphers]),
            ("bytes with white space", [f"{c}\n".encode() for c in ciphers]),
        ]
        for name, column in given_forms:
            for kind in (list, tuple, iter):
                with self.subTest(form=name, kind=kind.__name__):
                    self.assertEqual(korin.decrypt_many(kind(column), KEY),
                                     [korin.decrypt(c, KEY) for c in column])

    def test_encodings_as_in_the_single_calls(self):
        texts = ["grüße", "façade", "plain"]
        for encoding in (None, "utf-8", "latin-1", "cp1252"):
            with self.subTest(encoding=encoding):
                ciphers = korin.encrypt_many(texts, "schlüssel", encoding=encoding)
                self.assertEqual(
                    [korin.decrypt(c, "schlüssel", encoding or "utf-8") for c in ciphers], texts)
                self.assertEqual(korin.decrypt_many(ciphers, "schlüssel", encoding),
                                 [korin.decrypt(c, "schlüssel", encoding) for c in ciphers])

    def test_many_texts_of_mixed_lengths_over_threads_equal_the_serial_results(self):
        # Neighbours of different lengths share an output area and are worked
        # by different threads: each result must be its own text, whole.
        texts = [f"{i}:" + "é" * (i % 97) + "z" * (i % 13) for i in range(40_000)]
        ciphers = korin.encrypt_many(texts, KEY)
        self.assertEqual([korin.decrypt(c, KEY, "utf-8") for c in ciphers[::997]], texts[::997])
        self.assertEqual(korin.decrypt_many(ciphers, KEY, "utf-8"), texts)
        self.assertEqual(korin.decrypt_many(ciphers, KEY, "utf-8", errors="none"), texts)
        column = list(ciphers)
        column[12_345] = damaged(korin.encrypt("other", KEY))
        results = korin.decrypt_many(column, KEY, "utf-8", errors="none")
        self.assertIsNone(results[12_345])
        self.assertEqual(results[:12_345] + results[12_346:], texts[:12_345] + texts[12_346:])

    def test_empty_input(self):
        self.assertEqual(korin.encrypt_many([], KEY), [])
        self.assertEqual(korin.decrypt_many([], KEY), [])


class BulkFailureTest(unittest.TestCase):
    def setUp(self):
        self.good = korin.encrypt("good", KEY)
        self.other = korin.encrypt("other", KEY)

    def failing_items(self):
        """Items decrypt refuses with a KorinError, by name."""
        return {
            "wrong checksum": damaged(korin.encrypt("text", KEY)),
            "not hexadecimal": "00zz00",
            "odd length": self.good[:-1],
            "shorter than the header": "00",
            "empty": "",
            "white space only": " \n",
            "NUL byte": self.good[:4] + "\0" + self.good[5:],
            "non-ASCII str": "ü" * 8,
            "lone surrogate": "\ud800" * 8,
            "damaged bytes": damaged(self.good).encode(),
        }

    def test_a_failed_item_raises_as_decrypt_does_or_gives_none(self):
        for name, item in self.failing_items().items():
            column = [self.good, item, self.other]
            with self.subTest(item=name):
                single = outcome(lambda: korin.decrypt(item, KEY))
                self.assertEqual(single[0], "error")
                self.assertEqual(outcome(lambda: korin.decrypt_many(column, KEY)), single)
                self.assertEqual(korin.decrypt_many(column, KEY, errors="none"),
                                 [b"good", None, b"other"])

    def test_the_first_failed_item_is_the_one_raised(self):
        # A checksum mismatch found by the library comes before a text that
        # is no cipher text, whatever step finds each.
        column = [self.good, damaged(korin.encrypt("text", KEY)), "00zz00"]
        with self.assertRaises(korin.KorinError) as raised:
            korin.decrypt_many(column, KEY)
        self.assertEqual(raised.exception.code, korin.DECRYPT_CHECKSUM_MISMATCH)

    def test_other_items_go_as_in_decrypt(self):
        cases = [("bytearray", bytearray(self.good.encode()), ("value", b"good")),
                 ("memoryview", memoryview(self.good.encode()), ("value", b"good")),
                 ("None", None, None), ("int", 12, None)]
        for name, item, expected in cases:
            with self.subTest(item=name):
                single = outcome(lambda: korin.decrypt(item, KEY))
                if expected is not None:
                    self.assertEqual(single, expected)
                for errors in ("raise", "none"):
                    many = outcome(lambda: korin.decrypt_many([self.good, item], KEY,
                                                              errors=errors))
                    if single[0] == "value":
                        self.assertEqual(many, ("value", [b"good", single[1]]))
                    else:
                        self.assertEqual(many, single)  # a TypeError is never None

    def test_a_text_the_encoding_cannot_decode_raises_either_way(self):
        column = [korin.encrypt("fine", KEY), korin.encrypt(b"\xff\xfe", KEY)]
        single = outcome(lambda: korin.decrypt(column[1], KEY, "utf-8"))
        self.assertIs(single[1], UnicodeDecodeError)
        for errors in ("raise", "none"):
            with self.subTest(errors=errors):
                self.assertEqual(outcome(lambda: korin.decrypt_many(column, KEY, "utf-8",
                                                                    errors=errors)), single)

    def test_refused_calls(self):
        cases = [
            (lambda: korin.decrypt_many([self.good], "four"), korin.KorinError),
            (lambda: korin.decrypt_many([self.good], "four", errors="none"), korin.KorinError),
            (lambda: korin.encrypt_many(["x"], "four"), korin.KorinError),
            (lambda: korin.decrypt_many([self.good], KEY, errors="ignore"), ValueError),
            (lambda: korin.decrypt_many(self.good, KEY), TypeError),
            (lambda: korin.encrypt_many("text", KEY), TypeError),
            (lambda: korin.decrypt_many([self.good], None), TypeError),
        ]
        for call, error in cases:
            with self.subTest(error=error.__name__):
                with self.assertRaises(error):
                    call()

    def test_a_failed_text_raises_as_encrypt_does(self):
        cases = {"empty": "", "NUL byte": "a\0b", "lone surrogate": "\ud800",
                 "not encodable": "ü", "None": None}
        for name, item in cases.items():
            with self.subTest(item=name):
                single = outcome(lambda: korin.encrypt(item, KEY, encoding="ascii"))
                self.assertEqual(single[0], "error")
                self.assertEqual(
                    outcome(lambda: korin.encrypt_many(["fine", item], KEY, encoding="ascii")),
                    single)


@unittest.skipUnless(korin.backend == "extension",
                     "the compiled module's bulk calls; ctypes loops in Python")
class ListChangedDuringTheCallTest(unittest.TestCase):
    def test_a_list_shortened_by_an_encoding_raises(self):
        # The module takes the items from the list as it goes; an encoding
        # that empties the list on its first use leaves no item to take.
        column = ["first", "second", "third"]

        def encode(text, errors="strict"):
            column.clear()
            return text.encode("utf-8", errors), len(text)

        def search(name):
            if name != "korin_test_emptying":
                return None
            return codecs.CodecInfo(encode, lambda data, errors="strict": (data.decode(), len(data)),
                                    name=name)

        codecs.register(search)
        self.addCleanup(codecs.unregister, search)
        with self.assertRaisesRegex(RuntimeError, "changed size"):
            korin.encrypt_many(column, KEY.encode(), encoding="korin_test_emptying")


class ColumnTypesTest(unittest.TestCase):
    """NumPy object arrays and pandas Series, where they are installed."""

    def setUp(self):
        self.texts = [f"row {i} ü" for i in range(100)]
        self.ciphers = korin.encrypt_many(self.texts, KEY)

    def test_numpy_object_array(self):
        try:
            import numpy
        except ImportError:
            self.skipTest("NumPy is not installed")
        column = numpy.array(self.ciphers, dtype=object)
        self.assertEqual(korin.decrypt_many(column, KEY, "utf-8"), self.texts)
        self.assertEqual(korin.decrypt_many(numpy.array(self.ciphers), KEY, "utf-8"), self.texts)
        encrypted = korin.encrypt_many(numpy.array(self.texts, dtype=object), KEY)
        self.assertEqual(korin.decrypt_many(encrypted, KEY, "utf-8"), self.texts)

    def test_pandas_series(self):
        try:
            import pandas
        except ImportError:
            self.skipTest("pandas is not installed")
        series = pandas.Series(self.ciphers, index=range(1000, 1100))
        self.assertEqual(korin.decrypt_many(series, KEY, "utf-8"), self.texts)
        encrypted = korin.encrypt_many(pandas.Series(self.texts), KEY)
        self.assertEqual(korin.decrypt_many(encrypted, KEY, "utf-8"), self.texts)


if __name__ == "__main__":
    unittest.main()
