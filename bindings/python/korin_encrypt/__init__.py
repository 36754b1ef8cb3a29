"""korin_encrypt for Python: texts and files in the korin_encrypt format.

Every operation is korin_encrypt_safe's, the library beside korin_encrypt
that carries its operations with the cipher-text check, the safe writing of
file outputs and the result messages. The package finds korin_encrypt at
the path in the environment variable KORIN_ENCRYPT_LIBRARY, then inside
this package's folder (beside this __init__.py), then on the system's
library path; and korin_encrypt_safe at the path in
KORIN_ENCRYPT_SAFE_LIBRARY, else beside the korin_encrypt it found, else on
the system's library path. The text calls go through the package's compiled
module, which opens that same file (``backend`` is then "extension"); where
that module is missing or cannot load, or the environment variable
KORIN_ENCRYPT_BACKEND is "ctypes", through ctypes (``backend`` is "ctypes").

    >>> import korin_encrypt
    >>> stored = korin_encrypt.encrypt("secret text", key)
    >>> korin_encrypt.matches(stored, "SECRET TEXT", key)  # ignores ASCII case
    True
    >>> korin_encrypt.decrypt(stored, key)
    b'secret text'
    >>> korin_encrypt.decrypt_many(column, key, encoding="utf-8", errors="none")
    ['first', None, 'third']

Texts and keys are bytes or str; a str is encoded in the call's
``encoding`` (UTF-8 unless told), which applies to the key and every text of
the call, and a str it cannot represent raises UnicodeEncodeError; a cipher
text given as str is always taken as its UTF-8 bytes. Paths are
str, bytes or os.PathLike. A failure raises KorinError, whose ``code`` is the
library's result code (named below as in korin_encrypt.h, without the KORIN_
prefix) or one of EMBEDDED_NUL, NUL_IN_PATH, NOT_A_CIPHER_TEXT; where the
operating system refused a file it is also the matching OSError
(FileNotFoundError, PermissionError, ...) with ``filename`` and ``errno``.
The format is a legacy obfuscation, not modern cryptography.
"""

import codecs
import ctypes
import ctypes.util
import errno
import functools
import os
import struct
import sys
import threading
import warnings
from pathlib import Path
from typing import (TYPE_CHECKING, Callable, Dict, Iterable, List, Optional, Tuple, Union,
                    overload)

__version__ = "1.0.0.5"

__all__ = [
    "KorinError",
    "EMBEDDED_NUL",
    "NUL_IN_PATH",
    "NOT_A_CIPHER_TEXT",
    "LIBRARY_VARIABLE",
    "SAFE_LIBRARY_VARIABLE",
    "BACKEND_VARIABLE",
    "backend",
    "encrypt",
    "decrypt",
    "matches",
    "encrypt_many",
    "decrypt_many",
    "encrypt_file",
    "decrypt_file",
    "message",
    "version",
    "library",
]

# A text or key: bytes, or str in the call's encoding.
Text = Union[str, bytes, bytearray, memoryview]
# A path as the os module takes it.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

LIBRARY_VARIABLE = "KORIN_ENCRYPT_LIBRARY"
SAFE_LIBRARY_VARIABLE = "KORIN_ENCRYPT_SAFE_LIBRARY"
BACKEND_VARIABLE = "KORIN_ENCRYPT_BACKEND"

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


def cipher_text_size(n: int) -> int:
    """Bytes the output of encrypt needs for a plain text of n bytes."""
    return 6 + 2 * n + 1


def plain_text_size(length: int) -> int:
    """Bytes the output of decrypt needs for a cipher text of `length` characters."""
    return 1 if length < 7 else (length - 5) // 2 + 1


# korin_encrypt_safe's codes of an argument refused before the library sees
# it: a key or text holding a NUL byte, a path holding one, a text given as
# a cipher text that is not 6 + 2n hexadecimal digits (strict). The
# library's own codes are -1 to -6.
EMBEDDED_NUL = 100
NUL_IN_PATH = 101
NOT_A_CIPHER_TEXT = 102

# korin_encrypt_safe's numbers of the operations, its flags and sizes.
_OPERATION_NUMBERS = {"encrypt": 0, "decrypt": 1, "compare": 2, "encrypt_file": 3,
                      "decrypt_file": 4}
_LENIENT = 1
_FORCE = 1
_REASON_SIZE = 96
_MESSAGE_SIZE = 512


def message(operation: str, code: int) -> str:
    """What ``operation`` means by result ``code``, in korin_encrypt_safe's words."""
    number = _OPERATION_NUMBERS.get(operation)
    text = None if number is None else library().result_message(number, code)
    if text is None and code == NUL_IN_PATH:
        # An argument's NUL byte reads the same whatever the operation;
        # korin_encrypt_safe words this one for the file operations only.
        text = library().result_message(_OPERATION_NUMBERS["encrypt_file"], code)
    return f"unexpected result code {code}" if text is None else text.decode("utf-8")


def messages() -> Dict[Tuple[str, int], str]:
    """Every message of korin_encrypt_safe's table, by operation and code."""
    lib = library()
    table = {}
    for operation, number in _OPERATION_NUMBERS.items():
        for code in list(range(-6, 1)) + [EMBEDDED_NUL, NUL_IN_PATH, NOT_A_CIPHER_TEXT]:
            text = lib.result_message(number, code)
            if text is not None:
                table[(operation, code)] = text.decode("utf-8")
    return table


class KorinError(Exception):
    """A failed operation: ``operation`` names it, ``code`` is its result code,
    ``message`` what happened in korin_encrypt_safe's words and ``detail``
    what it adds, if anything (why a text is not a cipher text)."""

    def __init__(self, operation: str, code: int, detail: Optional[str] = None,
                 text: Optional[str] = None) -> None:
        self.operation = operation
        self.code = code
        self.message = message(operation, code) if text is None else text
        self.detail = detail
        shown = self.message if detail is None else f"{self.message}: {detail}"
        super().__init__(f"{operation}: {shown} ({code})")

    def __reduce__(self):
        # Rebuilt from its parts, so that it keeps its type when sent between
        # processes (multiprocessing, distributed workers).
        return (KorinError, (self.operation, self.code, self.detail, self.message))


class KorinOSError(KorinError, OSError):
    """A file operation the operating system refused: also an OSError, with
    ``errno``, ``strerror`` and ``filename`` (the input for FILE_INPUT_FAILED,
    else the output); the subclasses below are also the matching OSError
    subclass. Its text is korin_encrypt_safe's message."""

    def __init__(self, operation: str, code: int, error_number: int, filename: object,
                 text: str) -> None:
        if sys.platform == "win32":
            # The system's error is GetLastError()'s number.
            OSError.__init__(self, _WINDOWS_ERRORS.get(error_number, errno.EIO),
                             ctypes.FormatError(error_number), filename, None, error_number)
        else:
            OSError.__init__(self, error_number, os.strerror(error_number), filename)
        self.operation = operation
        self.code = code
        self.message = text
        self.detail = None
        self.system_error = error_number
        self.doing = "cannot read" if code == FILE_INPUT_FAILED else "cannot write"
        self._text = f"{operation}: {text} ({code})"

    def __str__(self) -> str:
        return self._text

    def __reduce__(self):
        return (_os_error, (self.operation, self.code, self.system_error, self.filename,
                            self.message))


class KorinFileNotFoundError(KorinOSError, FileNotFoundError):
    pass


class KorinPermissionError(KorinOSError, PermissionError):
    pass


class KorinIsADirectoryError(KorinOSError, IsADirectoryError):
    pass


class KorinNotADirectoryError(KorinOSError, NotADirectoryError):
    pass


class KorinFileExistsError(KorinOSError, FileExistsError):
    pass


_OS_ERRORS = {errno.ENOENT: KorinFileNotFoundError, errno.EACCES: KorinPermissionError,
              errno.EPERM: KorinPermissionError, errno.EISDIR: KorinIsADirectoryError,
              errno.ENOTDIR: KorinNotADirectoryError, errno.EEXIST: KorinFileExistsError}
# Windows' errors (file or path not found, access denied, file exists) as errno.
_WINDOWS_ERRORS = {2: errno.ENOENT, 3: errno.ENOENT, 5: errno.EACCES, 80: errno.EEXIST,
                   183: errno.EEXIST, 267: errno.ENOTDIR}


def _os_error(operation: str, code: int, error_number: int, filename: object,
              text: str) -> KorinOSError:
    number = _WINDOWS_ERRORS.get(error_number, 0) if sys.platform == "win32" else error_number
    kind = _OS_ERRORS.get(number, KorinOSError)
    return kind(operation, code, error_number, filename, text)


# On 32-bit Windows the text family ("p" names) uses __stdcall, everything
# else __cdecl; elsewhere there is one convention.
_TEXT_FAMILY_STDCALL = sys.platform == "win32" and struct.calcsize("P") == 4


def _library_names(name: str = "korin_encrypt") -> list:
    if sys.platform == "win32":
        return [name + ".dll"]
    if sys.platform == "darwin":
        return [f"lib{name}.1.dylib", f"lib{name}.dylib"]
    return [f"lib{name}.so.1", f"lib{name}.so"]


def _bind_safe(handle: ctypes.CDLL, target: object) -> None:
    """korin_encrypt_safe's functions (all __cdecl) onto ``target``."""
    text, size, int32 = ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32
    size_out = ctypes.POINTER(ctypes.c_size_t)
    signatures = {
        "encrypt_text": ("korin_safe_encrypt", [text, size, text, size, text, size, size_out]),
        "decrypt_text": ("korin_safe_decrypt", [text, size, text, size, ctypes.c_uint, text, size,
                                                size_out, text, size]),
        "compare_text": ("korin_safe_compare", [text, size, text, size, text, size,
                                                ctypes.c_uint, text, size]),
        "encrypt_file": ("korin_safe_encrypt_file", [text, size, text, size, text, size,
                                                     ctypes.c_uint, ctypes.POINTER(ctypes.c_int),
                                                     text, size]),
        "decrypt_file": ("korin_safe_decrypt_file", [text, size, text, size, text, size,
                                                     ctypes.c_uint, ctypes.POINTER(ctypes.c_int),
                                                     text, size]),
    }
    for attribute, (name, arguments) in signatures.items():
        function = getattr(handle, name)
        function.argtypes = arguments
        function.restype = int32
        setattr(target, attribute, function)
    target.result_message = handle.korin_safe_result_message
    target.result_message.argtypes = [ctypes.c_int, int32]
    target.result_message.restype = ctypes.c_char_p
    target.safe_version = handle.korin_safe_version
    target.safe_version.argtypes = []
    target.safe_version.restype = ctypes.c_char_p


class Library:
    """The loaded libraries: korin_encrypt's eleven functions, with their
    types, and korin_encrypt_safe's (``safe_path`` is the file of that one),
    through which every operation of the package goes."""

    _OPERATIONS = ("encrypt", "decrypt", "compare", "encryptf", "decryptf")

    def __init__(self, path: Union[str, Path], safe_path: Union[str, Path]) -> None:
        self.path = str(path)
        self.safe_path = str(safe_path)
        _bind_safe(ctypes.CDLL(self.safe_path), self)
        integer_family = ctypes.CDLL(self.path)
        text_family = ctypes.WinDLL(self.path) if _TEXT_FAMILY_STDCALL else integer_family
        int32 = ctypes.c_int32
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
        # decrypt's common call: korin_safe_decrypt with no argument types,
        # given objects of its exact C types (no conversion of each); for a
        # short text with the interpreter's lock held (as PyDLL calls), whose
        # release would cost more than the work.
        self.decrypt_as_typed = ctypes.CDLL(self.safe_path)["korin_safe_decrypt"]
        self.decrypt_as_typed.restype = int32
        self.decrypt_locked = ctypes.PyDLL(self.safe_path)["korin_safe_decrypt"]
        self.decrypt_locked.restype = int32
        self.encrypt_version = integer_family.encrypt_version
        self.encrypt_version.argtypes = [ctypes.c_char_p]
        self.encrypt_version.restype = None


_loaded = None
_loading = threading.Lock()


def _find_library() -> str:
    """The korin_encrypt to load: its path, or a name for the system's loader."""
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        try:
            ctypes.CDLL(explicit)
        except OSError as error:
            raise OSError(f"{LIBRARY_VARIABLE}={explicit!r} cannot be loaded: {error}") from None
        return explicit
    here = Path(__file__).resolve().parent
    for name in _library_names():
        if (here / name).is_file():
            return str(here / name)
    tried = []
    for name in _library_names() + [ctypes.util.find_library("korin_encrypt")]:
        if not name:
            continue
        try:
            ctypes.CDLL(name)
            return name
        except OSError as error:
            tried.append(str(error))
    raise OSError("the korin_encrypt library was not found: set " + LIBRARY_VARIABLE +
                  f", put it in the package folder {here}, or install it on the library path (" +
                  "; ".join(tried) + ")")


def _find_safe_library(beside: str) -> str:
    """The korin_encrypt_safe to load: the file KORIN_ENCRYPT_SAFE_LIBRARY
    names, else the one in the folder of korin_encrypt, else a name for the
    system's loader."""
    explicit = os.environ.get(SAFE_LIBRARY_VARIABLE)
    if explicit:
        return explicit
    folder = os.path.dirname(beside)
    names = _library_names("korin_encrypt_safe")
    if folder:
        for name in names:
            if os.path.isfile(os.path.join(folder, name)):
                return os.path.join(folder, name)
    tried = []
    for name in names + [ctypes.util.find_library("korin_encrypt_safe")]:
        if not name:
            continue
        try:
            ctypes.CDLL(name)
            return name
        except OSError as error:
            tried.append(str(error))
    raise OSError("the korin_encrypt_safe library was not found: set " + SAFE_LIBRARY_VARIABLE +
                  f", put it beside {beside}, or install it on the library path (" +
                  "; ".join(tried) + ")")


def _load() -> "Library":
    path = _find_library()
    safe_path = _find_safe_library(path)
    try:
        loaded = Library(path, safe_path)
    except (OSError, AttributeError) as error:
        raise OSError(f"korin_encrypt_safe {safe_path!r} cannot be loaded: {error}") from None
    if _calls is not _CtypesCalls:
        _calls.attach(loaded.safe_path)
    return loaded


def library() -> Library:
    """The loaded library, loading it on the first call."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = _load()
        return _loaded


# The names of UTF-8 under which decrypt's common call decodes its result
# itself; any other goes through codecs.
_UTF8_NAMES = ("utf-8", "utf8", "UTF-8")

# The decryption of the thread, kept from call to call.
_kept = threading.local()

# A thread keeps the output of its decryptions for plain texts up to this
# size; a larger one gets an output of its own, whose cost is small beside
# the work.
_KEPT_MOST = 4 << 20
# From this output size on, ctypes releases the interpreter's lock while the
# library decrypts, as the compiled module does.
_UNLOCKED_FROM = 32 * 1024


class _KeptDecryption:
    """A decryption's output, wiped after each call (its first bytes, from
    ``zeros`` where it is kept), and its arguments of type size_t, for the
    ctypes call; ``busy`` while a call works on it (a signal handler's call
    on the same thread takes one of its own)."""

    __slots__ = ("capacity", "output", "view", "zeros", "lengths", "cipher_length", "key_length",
                 "output_size", "plain_length_value", "plain_length", "no_reason", "busy")

    def __init__(self, capacity: int = 1024, kept: bool = True) -> None:
        self.capacity = capacity
        self.output = ctypes.create_string_buffer(capacity)
        self.view = memoryview(self.output).cast("B")
        # One call's own output is wiped by memset, with no zeros made for it.
        self.zeros = memoryview(bytes(capacity)) if kept else None
        self.lengths = (-1, -1)  # the cipher text's and key's that the next two hold
        self.cipher_length = ctypes.c_size_t()
        self.key_length = ctypes.c_size_t()
        self.output_size = ctypes.c_size_t()
        self.plain_length_value = ctypes.c_size_t()
        self.plain_length = ctypes.byref(self.plain_length_value)
        self.no_reason = ctypes.c_size_t(0)
        self.busy = False

    def for_size(self, size: int) -> "_KeptDecryption":
        """The thread's kept output grown for ``size`` bytes, or, busy or too
        large to keep, one of its own for this call."""
        if self.busy or size > _KEPT_MOST:
            return _KeptDecryption(size, kept=False)
        grown = _KeptDecryption(min(max(size, 2 * self.capacity), _KEPT_MOST))
        _kept.decryption = grown
        return grown


class _CtypesCalls:
    """The text calls through ctypes, in the compiled module's form: bytes
    arguments give the result or the library's failure, any other type None
    (the package converts it and calls again). A bulk call makes each item's
    single call."""

    @staticmethod
    def encrypt(plain: bytes, key: bytes) -> Union[str, int, None]:
        if plain.__class__ is not bytes or key.__class__ is not bytes:
            return None
        size = cipher_text_size(len(plain))
        output = ctypes.create_string_buffer(size)
        length = ctypes.c_size_t()
        code = _loaded.encrypt_text(plain, len(plain), key, len(key), output, size,
                                    ctypes.byref(length))
        return output.raw[:length.value].decode("ascii") if code == OK else code

    @staticmethod
    def decrypt(cipher: Text, key: Text, encoding: Optional[str],
                lenient: object) -> Union[bytes, str, Tuple[int, str], None]:
        lib = _loaded
        if lib is None or (encoding is not None and (encoding.__class__ is not str or
                                                     encoding not in _UTF8_NAMES)):
            return None
        if cipher.__class__ is str:
            cipher = cipher.encode("utf-8", "surrogatepass")
        elif cipher.__class__ is not bytes:
            return None
        if key.__class__ is str:
            try:
                key = key.encode()
            except UnicodeEncodeError:
                return None
        elif key.__class__ is not bytes:
            return None
        try:
            kept = _kept.decryption
        except AttributeError:
            kept = _kept.decryption = _KeptDecryption()
        length = len(cipher)
        size = 1 if length < 7 else (length - 5) // 2 + 1  # plain_text_size(length)
        if kept.busy or size > kept.capacity:
            kept = kept.for_size(size)
        kept.busy = True
        try:
            # The size_t arguments, set where they change.
            if length != kept.lengths[0]:
                kept.cipher_length.value = length
                kept.output_size.value = size
            if len(key) != kept.lengths[1]:
                kept.key_length.value = len(key)
            kept.lengths = (length, len(key))
            flags = _LENIENT if lenient else 0
            call = lib.decrypt_locked if size < _UNLOCKED_FROM else lib.decrypt_as_typed
            code = call(cipher, kept.cipher_length, key, kept.key_length, flags, kept.output,
                        kept.output_size, kept.plain_length, None, kept.no_reason)
            plain = kept.output[:kept.plain_length_value.value] if code == OK else None
        finally:
            if kept.zeros is not None:
                kept.view[:size] = kept.zeros[:size]
            else:
                ctypes.memset(kept.output, 0, size)
            kept.busy = False
        if plain is None:
            # The failure again, for its reason: the library decides alike.
            output = ctypes.create_string_buffer(size)
            reason = ctypes.create_string_buffer(_REASON_SIZE)
            code = lib.decrypt_text(cipher, len(cipher), key, len(key), flags, output, size,
                                    ctypes.byref(ctypes.c_size_t()), reason, _REASON_SIZE)
            ctypes.memset(output, 0, size)
            return code, reason.value.decode("utf-8", "replace")
        return plain if encoding is None else plain.decode()

    @staticmethod
    def compare(cipher: bytes, plain: bytes, key: bytes,
                flags: int) -> Optional[Tuple[int, str]]:
        if cipher.__class__ is not bytes or plain.__class__ is not bytes or \
                key.__class__ is not bytes:
            return None
        reason = ctypes.create_string_buffer(_REASON_SIZE)
        code = _loaded.compare_text(cipher, len(cipher), plain, len(plain), key, len(key), flags,
                                    reason, _REASON_SIZE)
        return code, reason.value.decode("utf-8", "replace")

    @staticmethod
    def encrypt_many(texts: list, key: bytes, encoding: Optional[str],
                     single: Callable) -> list:
        return [single(text) for text in texts]

    @staticmethod
    def decrypt_many(ciphers: list, key: bytes, encoding: Optional[str], failed_as_none: bool,
                     single: Callable) -> list:
        return [single(cipher) for cipher in ciphers]


def _compiled_calls():
    """The compiled module, unless it cannot load or ctypes is asked for."""
    if os.environ.get(BACKEND_VARIABLE) == "ctypes":
        return None
    try:
        from . import _native
    except ImportError:
        return None
    return _native


_calls = _compiled_calls() or _CtypesCalls
# How the package reaches the library: "extension" or "ctypes".
backend = "ctypes" if _calls is _CtypesCalls else "extension"
# decrypt's common call: str or bytes arguments, UTF-8 or no encoding.
_decrypt_as_given = _calls.decrypt


def _encoded(operation: str, value: str, what: str, encoding: str,
             errors: str = "strict") -> bytes:
    try:
        return value.encode(encoding, errors)
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError(error.encoding, error.object, error.start, error.end,
                                 f"{error.reason} (the {what} of {operation})") from None


def _bytes(operation: str, value: Text, what: str, encoding: Optional[str]) -> bytes:
    if isinstance(value, str):
        return _encoded(operation, value, what, encoding or "utf-8")
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    if not isinstance(value, bytes):
        raise TypeError(f"{operation}: {what} must be bytes or str, not {type(value).__name__}")
    return value


def _cipher(operation: str, value: Text) -> bytes:
    """A cipher text as its bytes: a str as UTF-8 whatever the call's
    encoding (a lone surrogate as its three bytes, which are no digits), so
    that korin_encrypt_safe decides on every character."""
    if isinstance(value, str):
        return _encoded(operation, value, "cipher text", "utf-8", "surrogatepass")
    return _bytes(operation, value, "cipher text", None)


def _key(operation: str, value: Text, encoding: Optional[str]) -> bytes:
    return _bytes(operation, value, "key", encoding)


@functools.lru_cache(maxsize=None)
def _is_utf8(encoding: Optional[str]) -> bool:
    return encoding is None or codecs.lookup(encoding).name == "utf-8"


def _path(operation: str, value: PathLike) -> bytes:
    """A path as korin_encrypt_safe takes it: the system's bytes, UTF-8 on
    Windows."""
    try:
        if sys.platform == "win32":
            return os.fsdecode(value).encode("utf-8")
        return os.fsencode(value)
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError(error.encoding, error.object, error.start, error.end,
                                 f"{error.reason} (the path of {operation})") from None


def _file_operation(operation: str, input_path: PathLike, output_path: PathLike, key: Text,
                    encoding: Optional[str], force: bool) -> None:
    """korin_encrypt_safe's file operation, which writes the output safely;
    its failure raised with its message, a note after success warned."""
    source = _path(operation, input_path)
    target = _path(operation, output_path)
    key = _key(operation, key, encoding)
    function = getattr(library(), operation)
    system_error = ctypes.c_int()
    text = ctypes.create_string_buffer(_MESSAGE_SIZE)
    code = function(source, len(source), target, len(target), key, len(key),
                    _FORCE if force else 0, ctypes.byref(system_error), text, _MESSAGE_SIZE)
    note = text.value.decode("utf-8", "replace")
    if code == OK:
        if note:
            warnings.warn(f"{operation}: {note}", UserWarning, stacklevel=3)
        return
    if not note:
        note = message(operation, code)
    if system_error.value:
        shown = input_path if code == FILE_INPUT_FAILED else output_path
        raise _os_error(operation, code, system_error.value, os.fspath(shown), note)
    raise KorinError(operation, code, text=note)


def _failed(operation: str, failure: Tuple[int, str]) -> KorinError:
    code, reason = failure
    return KorinError(operation, code, reason or None)


def encrypt(plain: Text, key: Text, *, encoding: Optional[str] = None) -> str:
    """The cipher text of ``plain``: 6 + 2n lowercase hexadecimal digits, as str."""
    if _loaded is None:
        library()
    result = _calls.encrypt(plain, key) if _is_utf8(encoding) else None
    if result is None:
        result = _calls.encrypt(_bytes("encrypt", plain, "plain text", encoding),
                                _key("encrypt", key, encoding))
    if result.__class__ is not str:
        raise KorinError("encrypt", result)
    return result


@overload
def decrypt(cipher: Text, key: Text, encoding: None = None, *, lenient: bool = False) -> bytes:
    ...


@overload
def decrypt(cipher: Text, key: Text, encoding: str, *, lenient: bool = False) -> str:
    ...


def decrypt(cipher: Text, key: Text, encoding: Optional[str] = None, *,
            lenient: bool = False) -> Union[bytes, str]:
    """The text that ``cipher`` holds: bytes, or str in ``encoding``, the
    encoding of a str key too (UTF-8 when none is named).

    White space around the cipher text is dropped; unless ``lenient``, one
    that is not 6 + 2n hexadecimal digits raises KorinError with code
    NOT_A_CIPHER_TEXT and the reason. Bytes that decode to zero are not part
    of a text.
    """
    result = _decrypt_as_given(cipher, key, encoding, lenient)
    if result is None:
        result = _decrypt_converted(cipher, key, encoding, lenient)
    if result.__class__ is tuple:
        raise _failed("decrypt", result)
    return result


def _decrypt_converted(cipher: Text, key: Text, encoding: Optional[str],
                       lenient: object) -> Union[bytes, str, Tuple[int, str]]:
    """decrypt of arguments its common call does not take as they are: each
    converted as decrypt documents, the result decoded through codecs."""
    if _loaded is None:
        library()
    if not _is_utf8(encoding):
        key = _key("decrypt", key, encoding)
    result = _calls.decrypt(_cipher("decrypt", cipher), _key("decrypt", key, encoding), None,
                            lenient)
    if result.__class__ is bytes and encoding is not None:
        return result.decode(encoding)
    return result


if not TYPE_CHECKING and backend == "extension":
    # decrypt becomes the compiled module's copy of it, which makes the
    # common call (str or bytes, UTF-8 or no encoding) with no Python frame
    # between and gives every other call, and every failure, to the function
    # above; the copy carries its name, help, signature and annotations.
    decrypt = functools.update_wrapper(_calls.bind_decrypt(decrypt), decrypt)


def matches(cipher: Text, plain: Text, key: Text, *, encoding: Optional[str] = None,
            lenient: bool = False) -> bool:
    """Whether ``cipher`` holds ``plain``, ignoring the case of ASCII letters.

    The cipher text is taken as by decrypt. A wrong key or a damaged cipher
    text raises KorinError rather than answering False.
    """
    if _loaded is None:
        library()
    flags = _LENIENT if lenient else 0
    result = _calls.compare(cipher, plain, key, flags) if _is_utf8(encoding) else None
    if result is None:
        result = _calls.compare(_cipher("compare", cipher),
                                _bytes("compare", plain, "plain text", encoding),
                                _key("compare", key, encoding), flags)
    if result[0] == COMPARE_DIFFERENT:
        return False
    if result[0] != OK:
        raise _failed("compare", result)
    return True


def _many(operation: str, items: Iterable, key: Text, encoding: Optional[str],
          key_too_short: int) -> Tuple[list, bytes]:
    """The items of a bulk call as a list, and its key, checked once."""
    if _loaded is None:
        library()
    if isinstance(items, (str, bytes, bytearray, memoryview)):
        raise TypeError(f"{operation}: an iterable of texts expected, not one "
                        f"{type(items).__name__}")
    key = _key(operation, key, encoding)
    if len(key) < MIN_KEY_LENGTH:
        raise KorinError(operation, key_too_short)
    return (items if type(items) is list else list(items)), key


def encrypt_many(texts: Iterable[Text], key: Text, *,
                 encoding: Optional[str] = None) -> List[str]:
    """The cipher text of each of ``texts`` (any iterable: a list, a NumPy
    array, a pandas Series), as encrypt gives it; the first text that fails
    raises as encrypt would. Large inputs are worked on several threads,
    without the interpreter's lock."""
    texts, key = _many("encrypt", texts, key, encoding, ENCRYPT_KEY_TOO_SHORT)
    single = functools.partial(encrypt, key=key, encoding=encoding)
    return _calls.encrypt_many(texts, key, encoding, single)


def decrypt_many(ciphers: Iterable[Text], key: Text, encoding: Optional[str] = None,
                 errors: str = "raise") -> list:
    """The text each of ``ciphers`` holds (any iterable: a list, a NumPy
    array, a pandas Series), as decrypt gives it. With ``errors="raise"`` the
    first cipher text that fails raises as decrypt would; with
    ``errors="none"`` a cipher text that fails with a KorinError (not a
    cipher text, wrong key, damaged) gives None. A key shorter than
    MIN_KEY_LENGTH raises either way. Large inputs are worked on several
    threads, without the interpreter's lock."""
    if errors not in ("raise", "none"):
        raise ValueError(f'decrypt_many: errors must be "raise" or "none", not {errors!r}')
    ciphers, key = _many("decrypt", ciphers, key, encoding, DECRYPT_KEY_TOO_SHORT)
    if errors == "none":
        def single(cipher: Text) -> Union[bytes, str, None]:
            try:
                return decrypt(cipher, key, encoding)
            except KorinError:
                return None
    else:
        single = functools.partial(decrypt, key=key, encoding=encoding)
    return _calls.decrypt_many(ciphers, key, encoding, errors == "none", single)


def encrypt_file(input_path: PathLike, output_path: PathLike, key: Text, *,
                 encoding: Optional[str] = None, force: bool = False) -> None:
    """Encrypts the file ``input_path`` into the cipher-text file ``output_path``.

    korin_encrypt_safe writes the output: an existing regular output is
    replaced only by the complete result, keeping its permission bits when
    the caller owns it; after a failure it is as it was, and nothing is left
    beside it; a file planted by another user is never written. An output
    with other hard links is refused unless ``force``. A missing or
    unreadable input raises the matching OSError subclass (also a
    KorinError); a note after success is a UserWarning.
    """
    _file_operation("encrypt_file", input_path, output_path, key, encoding, force)


def decrypt_file(input_path: PathLike, output_path: PathLike, key: Text, *,
                 encoding: Optional[str] = None, force: bool = False) -> None:
    """Decrypts the cipher-text file ``input_path`` into ``output_path``, as
    encrypt_file writes its output; a new output is the owner's only (0600).
    """
    _file_operation("decrypt_file", input_path, output_path, key, encoding, force)


def version() -> str:
    """The library's version text, "1.05 22/08/2000 PQT"."""
    text = ctypes.create_string_buffer(VERSION_TEXT_SIZE)
    library().encrypt_version(text)
    return text.value.decode("ascii")
