"""decrypt as it is called. Under the compiled module, decrypt is its copy
of the package's function, which makes the common call itself and hands
every other one over: each call form must give exactly what the package's
function (its __wrapped__) gives. Both ways work on a buffer each thread
keeps up to a size, and release the interpreter's lock from another: the
sizes on both sides of each round-trip, on several threads at once.
"""

import concurrent.futures
import inspect
import pickle
import unittest

import korin_encrypt as korin

KEY = "a key of some length"
CIPHER = korin.encrypt("Grüße", KEY)
CP1252_CIPHER = korin.encrypt("Grüße", "Schlüssel", encoding="cp1252")


class Shouting(str):
    """A str whose own encode gives other bytes, which the package's
    function uses where an encoding is named."""

    def encode(self, *arguments):
        return str.upper(self).encode(*arguments)


def keywords(**given):
    # Names built at run time, not interned as the compiler's are.
    return {"".join(list(name)): value for name, value in given.items()}


# (label, arguments, keyword arguments, the value or the exception's type)
CALLS = [
    ("str", (CIPHER, KEY), {}, "Grüße".encode()),
    ("bytes", (CIPHER.encode(), KEY.encode()), {}, "Grüße".encode()),
    ("encoding by position", (CIPHER, KEY, "utf-8"), {}, "Grüße"),
    ("encoding by keyword", (CIPHER, KEY), {"encoding": "UTF8"}, "Grüße"),
    ("encoding None", (CIPHER, KEY, None), {}, "Grüße".encode()),
    ("cp1252", (CP1252_CIPHER, "Schlüssel", "cp1252"), {}, "Grüße"),
    ("cp1252 key as bytes", (CP1252_CIPHER, "Schlüssel".encode("cp1252"), "cp1252"), {}, "Grüße"),
    ("all by keyword", (), keywords(cipher=CIPHER, key=KEY, encoding="utf-8", lenient=False),
     "Grüße"),
    ("lenient", (" " + CIPHER + "\n", KEY), {"lenient": True}, "Grüße".encode()),
    ("lenient not a bool", ("zz", KEY), {"lenient": 1}, b""),
    ("strict not a bool", ("zz", KEY), {"lenient": []}, korin.KorinError),
    ("bytearray key", (CIPHER, bytearray(KEY.encode())), {}, "Grüße".encode()),
    ("memoryview cipher with encoding", (memoryview(CIPHER.encode()), KEY, "utf-8"), {}, "Grüße"),
    ("str subclass key with encoding", (CIPHER, Shouting(KEY), "cp1252"), {}, korin.KorinError),
    ("not a cipher text", ("zz", KEY), {}, korin.KorinError),
    ("NUL in a lenient cipher text", (CIPHER + "\0", KEY), {"lenient": True}, korin.KorinError),
    ("short key", (CIPHER, "four", "utf-8"), {}, korin.KorinError),
    ("plain text UTF-8 cannot decode", (korin.encrypt(b"\xff", KEY), KEY, "utf-8"), {},
     UnicodeDecodeError),
    ("plain text the encoding cannot decode", (CIPHER, KEY, "ascii"), {}, UnicodeDecodeError),
    ("key the encoding cannot represent", (CIPHER, "clé " + KEY, "ascii"), {},
     UnicodeEncodeError),
    ("lone surrogate in a key", (CIPHER, "kkkk\ud800"), {}, UnicodeEncodeError),
    ("lone surrogate in a cipher text", (CIPHER + "\ud800", KEY), {}, korin.KorinError),
    ("unknown encoding", (CIPHER, KEY, "no-such-encoding"), {}, LookupError),
    ("encoding as bytes", (CIPHER, KEY, b"utf-8"), {}, TypeError),
    ("key None", (CIPHER, None), {}, TypeError),
    ("missing key", (CIPHER,), {}, TypeError),
    ("lenient by position", (CIPHER, KEY, None, True), {}, TypeError),
    ("unknown keyword", (CIPHER, KEY), {"colour": 1}, TypeError),
    ("encoding twice", (CIPHER, KEY, "utf-8"), {"encoding": "utf-8"}, TypeError),
    ("cipher twice", (CIPHER, KEY), {"cipher": CIPHER}, TypeError),
]


def outcome(function, arguments, keyword_arguments):
    """What a call gives: ("value", result) or ("error", type, text, code)."""
    try:
        return ("value", function(*arguments, **keyword_arguments))
    except Exception as error:  # compared, not handled
        return ("error", type(error), str(error), getattr(error, "code", None))


class CallFormTest(unittest.TestCase):
    def test_each_form_as_the_packages_function_gives_it(self):
        python = getattr(korin.decrypt, "__wrapped__", None)
        self.assertEqual(python is not None, korin.backend == "extension")
        for label, arguments, keyword_arguments, expected in CALLS:
            with self.subTest(call=label):
                found = outcome(korin.decrypt, arguments, keyword_arguments)
                if isinstance(expected, type):
                    self.assertEqual(found[:2], ("error", expected), found)
                else:
                    self.assertEqual(found, ("value", expected))
                if python is not None:
                    self.assertEqual(found, outcome(python, arguments, keyword_arguments))

    def test_signature_help_and_pickling_are_the_functions(self):
        parameters = inspect.signature(korin.decrypt).parameters
        self.assertEqual([(p.name, p.kind, p.default) for p in parameters.values()],
                         [("cipher", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect._empty),
                          ("key", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect._empty),
                          ("encoding", inspect.Parameter.POSITIONAL_OR_KEYWORD, None),
                          ("lenient", inspect.Parameter.KEYWORD_ONLY, False)])
        self.assertEqual((korin.decrypt.__module__, korin.decrypt.__qualname__),
                         ("korin_encrypt", "decrypt"))
        self.assertTrue(korin.decrypt.__doc__.startswith("The text that ``cipher`` holds"))
        self.assertIs(pickle.loads(pickle.dumps(korin.decrypt)), korin.decrypt)

        class Holder:
            decrypt = korin.decrypt

        # Bound to an instance, as the function is.
        self.assertIs(Holder.decrypt, korin.decrypt)
        self.assertIs(Holder().decrypt.__func__, korin.decrypt)


# Plain-text sizes on both sides of the limits of the package's decryption:
# the first size of ctypes' kept output, the interpreter's lock released
# (the compiled module), the largest output a thread keeps.
LIMIT_SIZES = [1, 1022, 1023, 1024, 32766, 32767, 32768, (4 << 20) - 2, (4 << 20) - 1, 4 << 20]


def text_of(size: int) -> str:
    return ("Grüße, " * (size // 8 + 1)).encode()[:size].decode("utf-8", "ignore").ljust(size, "x")


class SizeLimitTest(unittest.TestCase):
    def test_sizes_on_both_sides_of_each_limit_round_trip(self):
        ciphers = {size: korin.encrypt(text_of(size), KEY) for size in LIMIT_SIZES}
        for size in LIMIT_SIZES + LIMIT_SIZES[::-1]:  # growing and shrinking
            with self.subTest(size=size):
                plain = text_of(size)
                self.assertEqual(korin.decrypt(ciphers[size], KEY, "utf-8"), plain)
                self.assertEqual(korin.decrypt(ciphers[size].encode(), KEY), plain.encode())

    def test_threads_keep_their_own_outputs(self):
        sizes = [1023, 1024, 32767, 32768, 70000] * 8
        ciphers = [korin.encrypt(text_of(size), KEY) for size in sizes]

        def decrypt_all(offset):
            # Each thread goes through the sizes in another order.
            order = ciphers[offset:] + ciphers[:offset]
            return [korin.decrypt(cipher, KEY, "utf-8") for cipher in order * 5]

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(decrypt_all, range(0, 40, 10)))
        for offset, found in zip(range(0, 40, 10), results):
            order = sizes[offset:] + sizes[:offset]
            self.assertEqual(found, [text_of(size) for size in order * 5])


if __name__ == "__main__":
    unittest.main()
