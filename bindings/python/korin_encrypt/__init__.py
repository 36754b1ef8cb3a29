"""korin_encrypt for Python: texts and files in the korin_encrypt format.

The package calls the library through its compiled module, which carries
the library inside it (``backend`` is then "extension"). Where that module
is missing or cannot load, or the environment variable KORIN_ENCRYPT_BACKEND
is "ctypes", it calls the shared library through ctypes (``backend`` is
"ctypes"); the library is then found, in this order, at the path in the
environment variable KORIN_ENCRYPT_LIBRARY, then inside this package's
folder (beside this __init__.py), then on the system's library path.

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
the call, and a str it cannot represent raises UnicodeEncodeError. Paths are
str, bytes or os.PathLike. A failure raises KorinError, whose ``code`` is the
library's result code (named below as in korin_encrypt.h, without the KORIN_
prefix) or one of EMBEDDED_NUL, NUL_IN_PATH, NOT_A_CIPHER_TEXT; where the
operating system refused a file it is also the matching OSError
(FileNotFoundError, PermissionError, ...) with ``filename`` and ``errno``.
The format is a legacy obfuscation, not modern cryptography.
"""

import ctypes
import ctypes.util
import errno
import functools
import os
import secrets
import stat
import struct
import sys
import threading
from pathlib import Path
from typing import Callable, Dict, Iterable, List, Optional, Tuple, Union, overload

from . import _messages

__version__ = "1.0.0.5"

__all__ = [
    "KorinError",
    "EMBEDDED_NUL",
    "NUL_IN_PATH",
    "NOT_A_CIPHER_TEXT",
    "LIBRARY_VARIABLE",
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

# The largest buffer the C interface's int32 sizes describe.
_LARGEST_BUFFER = 2**31 - 1


def cipher_text_size(n: int) -> int:
    """Bytes the output of encrypt needs for a plain text of n bytes."""
    return 6 + 2 * n + 1


def plain_text_size(length: int) -> int:
    """Bytes the output of decrypt needs for a cipher text of `length` characters."""
    return 1 if length < 7 else (length - 5) // 2 + 1


# Error codes of an argument refused before the library sees it, as the C++
# API names them: a key or text holding a NUL byte (which the C interface
# would take as its end), a path holding one, and a text given as a cipher
# text that is not 6 + 2n hexadecimal digits. The library's own codes are -1 to -6.
EMBEDDED_NUL = 100
NUL_IN_PATH = 101
NOT_A_CIPHER_TEXT = 102

# What each result code means, per operation: the C++ API's table, which the
# build writes into _messages.py.
_MESSAGES: Dict[str, Dict[int, str]] = _messages.MESSAGES
# An argument's NUL byte reads the same whatever the operation.
_ARGUMENT_MESSAGES = {EMBEDDED_NUL: _MESSAGES["encrypt"][EMBEDDED_NUL],
                      NUL_IN_PATH: _MESSAGES["encrypt_file"][NUL_IN_PATH]}


def message(operation: str, code: int) -> str:
    """What ``operation`` means by result ``code``."""
    if code == OK:
        return _messages.DONE
    if code in _ARGUMENT_MESSAGES:
        return _ARGUMENT_MESSAGES[code]
    return _MESSAGES.get(operation, {}).get(code, f"{_messages.UNEXPECTED} {code}")


def messages() -> Dict[Tuple[str, int], str]:
    """Every message of the table, by operation and code."""
    return {(operation, code): text
            for operation, codes in _MESSAGES.items() for code, text in codes.items()}


class KorinError(Exception):
    """A failed operation: ``operation`` names it, ``code`` is its result code,
    ``message`` the code's meaning and ``detail`` what it adds, if anything
    (why a text is not a cipher text)."""

    def __init__(self, operation: str, code: int, detail: Optional[str] = None) -> None:
        self.operation = operation
        self.code = code
        self.message = message(operation, code)
        self.detail = detail
        text = self.message if detail is None else f"{self.message}: {detail}"
        super().__init__(f"{operation}: {text} ({code})")

    def __reduce__(self):
        # Rebuilt from its operation and code, so that it keeps its type when
        # sent between processes (multiprocessing, distributed workers).
        return (KorinError, (self.operation, self.code, self.detail))


class KorinOSError(KorinError, OSError):
    """A file operation the operating system refused: also an OSError, with
    ``errno``, ``strerror`` and ``filename``; the subclasses below are also
    the matching OSError subclass."""

    def __init__(self, operation: str, code: int, error_number: int, filename: object,
                 doing: str) -> None:
        OSError.__init__(self, error_number, os.strerror(error_number), filename)
        self.operation = operation
        self.code = code
        self.message = message(operation, code)
        self.detail = None
        self.doing = doing
        self._text = (f"{operation}: {doing} {os.fsdecode(filename)!r}: "
                      f"{os.strerror(error_number)} ({code})")

    def __str__(self) -> str:
        return self._text

    def __reduce__(self):
        return (_os_error, (self.operation, self.code, self.errno, self.filename, self.doing))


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


def _os_error(operation: str, code: int, error_number: int, filename: object,
              doing: str) -> KorinOSError:
    kind = _OS_ERRORS.get(error_number, KorinOSError)
    return kind(operation, code, error_number, filename, doing)


# On 32-bit Windows the text family ("p" names) uses __stdcall, everything
# else __cdecl; elsewhere there is one convention.
_TEXT_FAMILY_STDCALL = sys.platform == "win32" and struct.calcsize("P") == 4


def _library_names() -> list:
    if sys.platform == "win32":
        return ["korin_encrypt.dll"]
    if sys.platform == "darwin":
        return ["libkorin_encrypt.1.dylib", "libkorin_encrypt.dylib"]
    return ["libkorin_encrypt.so.1", "libkorin_encrypt.so"]


class Library:
    """The loaded shared library: its eleven functions, with their types."""

    _OPERATIONS = ("encrypt", "decrypt", "compare", "encryptf", "decryptf")

    def __init__(self, path: Union[str, Path]) -> None:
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


def _load() -> "Library":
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


def library() -> Library:
    """The loaded library, loading it on the first call."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = _load()
        return _loaded


class _CtypesCalls:
    """The library's calls through ctypes, in the compiled module's form: a
    text call given arguments the package has checked (``largest`` None,
    ``checked`` true) returns the result or the library's result code; not
    checked, it leaves them to the package (None). A bulk call makes each
    item's single call."""

    @staticmethod
    def encrypt(plain: bytes, key: bytes, largest: Optional[int]) -> Union[str, int, None]:
        if largest is not None:
            return None
        output = ctypes.create_string_buffer(cipher_text_size(len(plain)))
        result = ctypes.c_int32()
        code = library().encrypt(plain, output, key, ctypes.byref(result))
        return output.value.decode("ascii") if code == OK else code

    @staticmethod
    def decrypt(cipher: bytes, key: bytes, largest: Optional[int]) -> Union[bytes, int, None]:
        if largest is not None:
            return None
        output = ctypes.create_string_buffer(plain_text_size(len(cipher)))
        result = ctypes.c_int32()
        code = library().decrypt(cipher, output, key, ctypes.byref(result))
        return output.value if code == OK else code

    @staticmethod
    def compare(cipher: bytes, plain: bytes, key: bytes, checked: bool) -> Optional[int]:
        if not checked:
            return None
        result = ctypes.c_int32()
        return library().compare(cipher, plain, key, ctypes.byref(result))

    @staticmethod
    def encryptf(source: bytes, target: bytes, key: bytes) -> int:
        result = ctypes.c_int32()
        return library().encryptf(source, target, key, ctypes.byref(result))

    @staticmethod
    def decryptf(source: bytes, target: bytes, key: bytes) -> int:
        result = ctypes.c_int32()
        return library().decryptf(source, target, key, ctypes.byref(result))

    @staticmethod
    def version() -> str:
        text = ctypes.create_string_buffer(VERSION_TEXT_SIZE)
        library().encrypt_version(text)
        return text.value.decode("ascii")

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


def _encoded(operation: str, value: str, what: str, encoding: str) -> bytes:
    try:
        return value.encode(encoding)
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError(error.encoding, error.object, error.start, error.end,
                                 f"{error.reason} (the {what} of {operation})") from None


def _bytes(operation: str, value: Text, what: str, encoding: Optional[str]) -> bytes:
    if isinstance(value, str):
        value = _encoded(operation, value, what, encoding or "utf-8")
    elif isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    elif not isinstance(value, bytes):
        raise TypeError(f"{operation}: {what} must be bytes or str, not {type(value).__name__}")
    if b"\0" in value:
        raise KorinError(operation, EMBEDDED_NUL)
    return value


_WHITE_SPACE = " \t\r\n\v\f"
_HEX_DIGITS = frozenset("0123456789abcdefABCDEF")
_HEADER_DIGITS = cipher_text_size(0) - 1


def _shown(character: Union[str, int]) -> str:
    value = character if isinstance(character, int) else ord(character)
    if 0x20 < value < 0x7F:
        return f"'{chr(value)}'"
    if isinstance(character, str) and value > 0x7F:
        return f"U+{value:04X}"
    return f"byte 0x{value:02x}"


def _cipher_text_fault(text: Union[str, bytes]) -> Optional[str]:
    """Why ``text`` is not 6 + 2n hexadecimal digits, in the program's words."""
    for position, character in enumerate(text, 1):
        if (chr(character) if isinstance(character, int) else character) not in _HEX_DIGITS:
            return f"character {position} ({_shown(character)}) is not a hexadecimal digit"
    if len(text) < _HEADER_DIGITS:
        return "it is shorter than six characters"
    if len(text) % 2 != 0:
        return "it has an odd number of characters"
    return None


def _cipher(operation: str, value: Text, encoding: Optional[str], lenient: bool) -> bytes:
    """A cipher text for the library: white space around it dropped and,
    unless ``lenient``, refused unless it is 6 + 2n hexadecimal digits. An
    empty one is the library's to report."""
    if isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    if isinstance(value, str):
        if "\0" in value:
            raise KorinError(operation, EMBEDDED_NUL)
        value = value.strip(_WHITE_SPACE)
    elif isinstance(value, bytes):
        if b"\0" in value:
            raise KorinError(operation, EMBEDDED_NUL)
        value = value.strip(_WHITE_SPACE.encode("ascii"))
    else:
        raise TypeError(f"{operation}: cipher text must be bytes or str, "
                        f"not {type(value).__name__}")
    if not lenient and value:
        fault = _cipher_text_fault(value)
        if fault is not None:
            raise KorinError(operation, NOT_A_CIPHER_TEXT, fault)
        # Nothing but hexadecimal digits: the same in any encoding.
        encoding = "ascii"
    return _bytes(operation, value, "cipher text", encoding)


def _key(operation: str, value: Text, encoding: Optional[str]) -> bytes:
    return _bytes(operation, value, "key", encoding)


def _path(operation: str, value: PathLike) -> bytes:
    """A path as the library opens it."""
    if sys.platform == "win32":
        # The library opens paths in the ANSI code page.
        text = os.fsdecode(value)
        if "\0" in text:
            raise KorinError(operation, NUL_IN_PATH)
        encoded = _encoded(operation, text, "path", "mbcs")
    else:
        try:
            encoded = os.fsencode(value)
        except UnicodeEncodeError as error:
            raise UnicodeEncodeError(error.encoding, error.object, error.start, error.end,
                                     f"{error.reason} (the path of {operation})") from None
    if b"\0" in encoded:
        raise KorinError(operation, NUL_IN_PATH)
    return encoded


def _check(operation: str, code: int) -> None:
    if code != OK:
        raise KorinError(operation, code)


def _creation_mask() -> int:
    """The process's file-creation mask, read without changing it where the
    system tells it (Linux), else by setting and restoring it."""
    try:
        with open("/proc/self/status", "rb") as status:
            for line in status:
                if line.startswith(b"Umask:"):
                    return int(line.split()[1], 8) & 0o777
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


_O_TMPFILE = getattr(os, "O_TMPFILE", 0o20200000) if sys.platform.startswith("linux") else 0
_AT_FDCWD = -100
_AT_SYMLINK_FOLLOW = 0x400
_libc = None


def _link_descriptor(descriptor: int, name: bytes) -> None:
    """Gives the file of no name open as ``descriptor`` the name ``name``
    (linkat of /proc/self/fd/N, following that link)."""
    global _libc
    if _libc is None:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.linkat.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                ctypes.c_int]
        libc.linkat.restype = ctypes.c_int
        _libc = libc
    if _libc.linkat(_AT_FDCWD, b"/proc/self/fd/%d" % descriptor, _AT_FDCWD, name,
                    _AT_SYMLINK_FOLLOW) != 0:
        number = ctypes.get_errno()
        raise OSError(number, os.strerror(number), os.fsdecode(name))


def _open_unnamed(folder: bytes) -> int:
    """A file of no name in ``folder``, open for writing, mode 0600."""
    return os.open(folder, _O_TMPFILE | os.O_RDWR | os.O_CLOEXEC, 0o600)


def _temporary_name(target: bytes) -> bytes:
    folder, name = os.path.split(target)
    return os.path.join(folder, b"." + name + b"." + secrets.token_hex(8).encode("ascii") +
                        b".tmp")


def _native(value: PathLike) -> Union[str, bytes]:
    """A path as the os module takes it here."""
    return os.fsdecode(value) if sys.platform == "win32" else os.fsencode(value)


def _file_operation(operation: str, function: Callable[..., int], input_path: PathLike,
                    output_path: PathLike, key: Text, encoding: Optional[str],
                    plain_output: bool) -> None:
    """Runs the library's file operation so that an existing output is
    replaced only by a complete result and nothing named is left after a
    failure: a regular (or absent) output is written into a file of no name
    (Linux O_TMPFILE) that gets its name after success, or else into an
    exclusively created temporary file renamed over it. Any other kind of
    output (a FIFO, a device) is written directly."""
    source = _path(operation, input_path)
    target = _path(operation, output_path)
    key = _key(operation, key, encoding)
    source_native, target_native = _native(input_path), _native(output_path)
    shown_source, shown_target = os.fspath(input_path), os.fspath(output_path)

    def cannot_write(error: OSError) -> KorinOSError:
        return _os_error(operation, FILE_OUTPUT_FAILED, error.errno or errno.EIO, shown_target,
                         "cannot write")

    def run(library_path: bytes) -> None:
        code = function(source, library_path, key)
        if code == FILE_INPUT_FAILED:
            # The system's reason, where it tells one.
            try:
                descriptor = os.open(source_native, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
            except OSError as error:
                raise _os_error(operation, code, error.errno, shown_source,
                                "cannot read") from None
            try:
                if stat.S_ISDIR(os.fstat(descriptor).st_mode):
                    raise _os_error(operation, code, errno.EISDIR, shown_source, "cannot read")
            finally:
                os.close(descriptor)
        if code == FILE_OUTPUT_FAILED and os.path.isdir(target_native):
            raise _os_error(operation, code, errno.EISDIR, shown_target, "cannot write")
        _check(operation, code)

    existing = None
    try:
        existing = os.stat(target_native)
    except (OSError, ValueError):
        pass
    if existing is not None:
        try:
            same = os.path.samestat(os.stat(source_native), existing)
        except (OSError, ValueError):
            same = False
        if same:
            raise KorinError(operation, FILE_OUTPUT_FAILED)
        if not stat.S_ISREG(existing.st_mode):
            run(target)
            return
    # An output the caller owns keeps its permission bits (less setuid,
    # setgid, sticky); else a plain text is the owner's only.
    if existing is not None and sys.platform != "win32" and existing.st_uid == os.geteuid():
        mode = existing.st_mode & 0o777
    else:
        mode = 0o600 if plain_output else 0o666 & ~_creation_mask()

    if _O_TMPFILE:
        folder = os.path.dirname(target) or b"."
        try:
            descriptor = _open_unnamed(folder)
        except OSError as error:
            if error.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
                raise cannot_write(error) from None
        else:
            try:
                run(b"/proc/self/fd/%d" % descriptor)
                try:
                    os.fchmod(descriptor, mode)
                    os.fsync(descriptor)
                    if existing is None:
                        try:
                            _link_descriptor(descriptor, target)
                            return
                        except FileExistsError:
                            pass
                    while True:
                        temporary = _temporary_name(target)
                        try:
                            _link_descriptor(descriptor, temporary)
                            break
                        except FileExistsError:
                            continue
                    try:
                        os.replace(temporary, target)
                    except BaseException:
                        os.unlink(temporary)
                        raise
                except OSError as error:
                    raise cannot_write(error) from None
            finally:
                os.close(descriptor)
            return

    # A temporary file of a name no one else has, in the output's folder.
    target_bytes = os.fsencode(target_native)
    while True:
        temporary = os.fsdecode(_temporary_name(target_bytes)) if sys.platform == "win32" \
            else _temporary_name(target_bytes)
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL |
                                 getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0),
                                 0o600)
            break
        except FileExistsError:
            continue
        except OSError as error:
            raise cannot_write(error) from None
    try:
        made = os.fstat(descriptor)
        os.close(descriptor)
        run(_path(operation, temporary))
        try:
            # The library wrote by name: it must still be the file made here.
            now = os.lstat(temporary)
            if not (stat.S_ISREG(now.st_mode) and os.path.samestat(now, made)):
                temporary = None  # not ours to remove
                raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), shown_target)
            descriptor = os.open(temporary, os.O_RDWR | getattr(os, "O_NOFOLLOW", 0))
            try:
                if sys.platform != "win32":
                    os.fchmod(descriptor, mode)
                os.fsync(descriptor)
            finally:
                os.close(descriptor)
            os.replace(temporary, target_native)
            temporary = None
        except OSError as error:
            raise cannot_write(error) from None
    finally:
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def encrypt(plain: Text, key: Text, *, encoding: Optional[str] = None) -> str:
    """The cipher text of ``plain``: 6 + 2n lowercase hexadecimal digits, as str."""
    result = _calls.encrypt(plain, key, _LARGEST_BUFFER) if encoding is None else None
    if result is None:
        plain = _bytes("encrypt", plain, "plain text", encoding)
        key = _key("encrypt", key, encoding)
        if cipher_text_size(len(plain)) > _LARGEST_BUFFER:
            raise OverflowError(f"encrypt: a text of {len(plain)} bytes is too long: its cipher "
                                f"text would not fit the library's sizes")
        result = _calls.encrypt(plain, key, None)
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
    result = None
    if not lenient and (encoding is None or encoding == "utf-8"):
        result = _calls.decrypt(cipher, key, _LARGEST_BUFFER)
    if result is None:
        cipher = _cipher("decrypt", cipher, encoding, lenient)
        key = _key("decrypt", key, encoding)
        if len(cipher) > _LARGEST_BUFFER:
            raise OverflowError(f"decrypt: a cipher text of {len(cipher)} characters is too "
                                f"long for the library's sizes")
        result = _calls.decrypt(cipher, key, None)
    if result.__class__ is not bytes:
        raise KorinError("decrypt", result)
    return result if encoding is None else result.decode(encoding)


def matches(cipher: Text, plain: Text, key: Text, *, encoding: Optional[str] = None,
            lenient: bool = False) -> bool:
    """Whether ``cipher`` holds ``plain``, ignoring the case of ASCII letters.

    The cipher text is taken as by decrypt. A wrong key or a damaged cipher
    text raises KorinError rather than answering False.
    """
    code = None
    if not lenient and encoding is None:
        code = _calls.compare(cipher, plain, key, False)
    if code is None:
        cipher = _cipher("compare", cipher, encoding, lenient)
        plain = _bytes("compare", plain, "plain text", encoding)
        key = _key("compare", key, encoding)
        code = _calls.compare(cipher, plain, key, True)
    if code == COMPARE_DIFFERENT:
        return False
    _check("compare", code)
    return True


def _many(operation: str, items: Iterable, key: Text, encoding: Optional[str],
          key_too_short: int) -> Tuple[list, bytes]:
    """The items of a bulk call as a list, and its key, checked once."""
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
                 encoding: Optional[str] = None) -> None:
    """Encrypts the file ``input_path`` into the cipher-text file ``output_path``.

    An existing regular output is replaced only by the complete result,
    keeping its permission bits when the caller owns it; after a failure it
    is as it was, and no temporary file is left beside it. A missing or
    unreadable input raises the matching OSError subclass (also a KorinError).
    """
    _file_operation("encrypt_file", _calls.encryptf, input_path, output_path, key,
                    encoding, plain_output=False)


def decrypt_file(input_path: PathLike, output_path: PathLike, key: Text, *,
                 encoding: Optional[str] = None) -> None:
    """Decrypts the cipher-text file ``input_path`` into ``output_path``, as
    encrypt_file writes its output; a new output is the owner's only (0600).
    """
    _file_operation("decrypt_file", _calls.decryptf, input_path, output_path, key,
                    encoding, plain_output=True)


def version() -> str:
    """The library's version text, "1.05 22/08/2000 PQT"."""
    return _calls.version()
