"""korin_encrypt for Python: texts and files in the korin_encrypt format.

The shared library is found, in this order, at the path in the environment
variable KORIN_ENCRYPT_LIBRARY, then inside this package's folder (beside
this __init__.py), then on the system's library path.

    >>> import korin_encrypt
    >>> stored = korin_encrypt.encrypt("secret text", key)
    >>> korin_encrypt.matches(stored, "SECRET TEXT", key)  # ignores ASCII case
    True
    >>> korin_encrypt.decrypt(stored, key)
    b'secret text'

Texts and keys are bytes or str (str is encoded as UTF-8); paths are str,
bytes or os.PathLike. A failure raises KorinError, whose ``code`` is the
library's result code (named below as in korin_encrypt.h, without the KORIN_
prefix); a str that cannot be encoded raises ValueError. The format is a legacy obfuscation, not modern
cryptography.
"""

import ctypes
import ctypes.util
import os
import struct
import sys
import threading
from pathlib import Path

__all__ = [
    "KorinError",
    "EMBEDDED_NUL",
    "NUL_IN_PATH",
    "LIBRARY_VARIABLE",
    "encrypt",
    "decrypt",
    "matches",
    "encrypt_file",
    "decrypt_file",
    "version",
    "library",
]

LIBRARY_VARIABLE = "KORIN_ENCRYPT_LIBRARY"

# The result codes and sizes of korin_encrypt.h, under its names less the
# KORIN_ prefix; a test compares them with the header.
OK = 0
ENCRYPT_KEY_TOO_SHORT = -3
ENCRYPT_PLAIN_EMPTY = -4
DECRYPT_KEY_TOO_SHORT = -1
DECRYPT_CIPHER_EMPTY = -2
DECRYPT_CHECKSUM_MISMATCH = -6
COMPARE_DIFFERENT = -5
FILE_INPUT_FAILED = -1
FILE_OUTPUT_FAILED = -2
FILE_KEY_TOO_SHORT = -3
FILE_CHECKSUM_MISMATCH = -6
MIN_KEY_LENGTH = 5
RESULT_TEXT_SIZE = 3
VERSION_TEXT_SIZE = 20


def cipher_text_size(n):
    """Bytes the output of encrypt needs for a plain text of n bytes."""
    return 6 + 2 * n + 1


def plain_text_size(length):
    """Bytes the output of decrypt needs for a cipher text of `length` characters."""
    return 1 if length < 7 else (length - 5) // 2 + 1


# Error codes of an argument the C interface cannot take, as the C++ API
# names them: a key or text holding a NUL byte (which the C interface would
# take as its end), and a path holding one. The library's own codes are -1 to -6.
EMBEDDED_NUL = 100
NUL_IN_PATH = 101

_KEY_TOO_SHORT = f"key shorter than {MIN_KEY_LENGTH} bytes"
_BAD_CHECKSUM = "checksum mismatch: wrong key or damaged cipher text"
_OUTPUT_FAILED = "output file cannot be written, or is the input file itself"

# What each result code means, per operation: the C++ API's table, which a
# test compares this with.
_MESSAGES = {
    "encrypt": {ENCRYPT_KEY_TOO_SHORT: _KEY_TOO_SHORT, ENCRYPT_PLAIN_EMPTY: "plain text empty"},
    "decrypt": {DECRYPT_KEY_TOO_SHORT: _KEY_TOO_SHORT, DECRYPT_CIPHER_EMPTY: "cipher text empty",
                DECRYPT_CHECKSUM_MISMATCH: _BAD_CHECKSUM},
    "compare": {DECRYPT_KEY_TOO_SHORT: _KEY_TOO_SHORT, DECRYPT_CIPHER_EMPTY: "cipher text empty",
                COMPARE_DIFFERENT: "texts differ", DECRYPT_CHECKSUM_MISMATCH: _BAD_CHECKSUM},
    "encrypt_file": {FILE_INPUT_FAILED: "input file cannot be opened or read, or changed while read",
                     FILE_OUTPUT_FAILED: _OUTPUT_FAILED, FILE_KEY_TOO_SHORT: _KEY_TOO_SHORT},
    "decrypt_file": {FILE_INPUT_FAILED: "input file cannot be opened or read",
                     FILE_OUTPUT_FAILED: _OUTPUT_FAILED, FILE_KEY_TOO_SHORT: _KEY_TOO_SHORT,
                     FILE_CHECKSUM_MISMATCH:
                         "checksum mismatch: wrong key, damaged or truncated cipher-text file"},
}
_ARGUMENT_MESSAGES = {EMBEDDED_NUL: "key or text holds a NUL byte",
                      NUL_IN_PATH: "path holds a NUL byte"}


def message(operation, code):
    """What ``operation`` means by result ``code``."""
    if code == OK:
        return "done"
    if code in _ARGUMENT_MESSAGES:
        return _ARGUMENT_MESSAGES[code]
    return _MESSAGES.get(operation, {}).get(code, f"unexpected result code {code}")


class KorinError(Exception):
    """A failed operation: ``operation`` names it, ``code`` is its result code."""

    def __init__(self, operation, code):
        self.operation = operation
        self.code = code
        self.message = message(operation, code)
        super().__init__(f"{operation}: {self.message} ({code})")

    def __reduce__(self):
        # Rebuilt from its operation and code, so that it keeps its type when
        # sent between processes (multiprocessing, distributed workers).
        return (KorinError, (self.operation, self.code))


# On 32-bit Windows the text family ("p" names) uses __stdcall, everything
# else __cdecl; elsewhere there is one convention.
_TEXT_FAMILY_STDCALL = sys.platform == "win32" and struct.calcsize("P") == 4


def _library_names():
    if sys.platform == "win32":
        return ["korin_encrypt.dll"]
    if sys.platform == "darwin":
        return ["libkorin_encrypt.1.dylib", "libkorin_encrypt.dylib"]
    return ["libkorin_encrypt.so.1", "libkorin_encrypt.so"]


class Library:
    """The loaded shared library: its eleven functions, with their types."""

    _OPERATIONS = ("encrypt", "decrypt", "compare", "encryptf", "decryptf")

    def __init__(self, path):
        self.path = str(path)
        integer_family = ctypes.CDLL(self.path)
        text_family = ctypes.WinDLL(self.path) if _TEXT_FAMILY_STDCALL else integer_family
        strings = [ctypes.c_char_p] * 3  # buffers written by the call are passed as arrays
        for name in self._OPERATIONS:
            function = getattr(integer_family, name)
            function.argtypes = strings + [ctypes.POINTER(ctypes.c_int32)]
            function.restype = ctypes.c_int32
            setattr(self, name, function)
            function = getattr(text_family, "p" + name)
            function.argtypes = strings + [ctypes.c_char_p]
            function.restype = None
            setattr(self, "p" + name, function)
        self.encrypt_version = integer_family.encrypt_version
        self.encrypt_version.argtypes = [ctypes.c_char_p]
        self.encrypt_version.restype = None


_loaded = None
_loading = threading.Lock()


def _load():
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        try:
            return Library(explicit)
        except OSError as error:
            raise OSError(f"{LIBRARY_VARIABLE}={explicit!r} cannot be loaded: {error}") from None
    here = Path(__file__).resolve().parent
    for name in _library_names():
        if (here / name).is_file():
            return Library(here / name)
    tried = []
    for name in _library_names() + [ctypes.util.find_library("korin_encrypt")]:
        if not name:
            continue
        try:
            return Library(name)
        except OSError as error:
            tried.append(str(error))
    raise OSError("the korin_encrypt library was not found: set " + LIBRARY_VARIABLE +
                  f", put it in the package folder {here}, or install it on the library path (" +
                  "; ".join(tried) + ")")


def library():
    """The loaded library, loading it on the first call."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = _load()
        return _loaded


def _bytes(operation, value, what):
    if isinstance(value, str):
        try:
            value = value.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"{operation}: the {what} cannot be encoded as UTF-8 "
                             f"(character {error.start + 1})") from None
    elif isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    elif not isinstance(value, bytes):
        raise TypeError(f"{operation}: {what} must be bytes or str, not {type(value).__name__}")
    if b"\0" in value:
        raise KorinError(operation, EMBEDDED_NUL)
    return value


def _path(operation, value):
    try:
        if sys.platform == "win32":
            # The library opens paths in the ANSI code page.
            encoded = os.fsdecode(value).encode("mbcs")
        else:
            encoded = os.fsencode(value)
    except UnicodeError as error:
        raise ValueError(f"{operation}: the path cannot be encoded for the file system "
                         f"({error.reason})") from None
    if b"\0" in encoded:
        raise KorinError(operation, NUL_IN_PATH)
    return encoded


def _check(operation, code):
    if code != OK:
        raise KorinError(operation, code)


def encrypt(plain, key):
    """The cipher text of ``plain``: 6 + 2n lowercase hexadecimal digits, as str."""
    plain = _bytes("encrypt", plain, "plain text")
    key = _bytes("encrypt", key, "key")
    output = ctypes.create_string_buffer(cipher_text_size(len(plain)))
    result = ctypes.c_int32()
    _check("encrypt", library().encrypt(plain, output, key, ctypes.byref(result)))
    return output.value.decode("ascii")


def decrypt(cipher, key, encoding=None):
    """The text that ``cipher`` holds, as bytes, or as str in ``encoding``.

    Bytes that decode to zero are not part of a text.
    """
    cipher = _bytes("decrypt", cipher, "cipher text")
    key = _bytes("decrypt", key, "key")
    output = ctypes.create_string_buffer(plain_text_size(len(cipher)))
    result = ctypes.c_int32()
    _check("decrypt", library().decrypt(cipher, output, key, ctypes.byref(result)))
    return output.value if encoding is None else output.value.decode(encoding)


def matches(cipher, plain, key):
    """Whether ``cipher`` holds ``plain``, ignoring the case of ASCII letters.

    A wrong key or a damaged cipher text raises KorinError rather than
    answering False.
    """
    cipher = _bytes("compare", cipher, "cipher text")
    plain = _bytes("compare", plain, "plain text")
    key = _bytes("compare", key, "key")
    result = ctypes.c_int32()
    code = library().compare(cipher, plain, key, ctypes.byref(result))
    if code == COMPARE_DIFFERENT:
        return False
    _check("compare", code)
    return True


def encrypt_file(input_path, output_path, key):
    """Encrypts the file ``input_path`` into the cipher-text file ``output_path``."""
    source = _path("encrypt_file", input_path)
    target = _path("encrypt_file", output_path)
    key = _bytes("encrypt_file", key, "key")
    result = ctypes.c_int32()
    _check("encrypt_file", library().encryptf(source, target, key, ctypes.byref(result)))


def decrypt_file(input_path, output_path, key):
    """Decrypts the cipher-text file ``input_path`` into ``output_path``.

    After a failure the output file is left empty.
    """
    source = _path("decrypt_file", input_path)
    target = _path("decrypt_file", output_path)
    key = _bytes("decrypt_file", key, "key")
    result = ctypes.c_int32()
    _check("decrypt_file", library().decryptf(source, target, key, ctypes.byref(result)))


def version():
    """The library's version text, "1.05 22/08/2000 PQT"."""
    text = ctypes.create_string_buffer(VERSION_TEXT_SIZE)
    library().encrypt_version(text)
    return text.value.decode("ascii")
