'use strict';
// korin-encrypt for Node.js: texts and files in the korin_encrypt format.
//
// Every operation is korin_encrypt_safe's, the library beside korin_encrypt
// that carries its operations with lengths for every text, key and path:
// the file named by the environment variable KORIN_ENCRYPT_SAFE_LIBRARY,
// else the one in the folder of the korin_encrypt library (see below), else
// it is loaded by name from the system's library search path. The text calls
// go through the package's compiled addon, which opens that same file
// (`backend` is then 'addon'): the file named by the environment variable
// KORIN_ENCRYPT_ADDON, else the package's own for this platform
// (prebuilds/<platform>-<arch>/korin_encrypt.node). Where it is missing or
// cannot load, or KORIN_ENCRYPT_BACKEND is 'koffi', they call the library
// through koffi (`backend` is 'koffi'); the file operations always do.
// korin_encrypt itself (library(), version()) is the file named by the
// environment variable KORIN_ENCRYPT_LIBRARY, else the package's own copy for
// this platform (prebuilds/<platform>-<arch>/), else it is loaded by name;
// both are loaded on first use. Keys and texts that are strings are encoded
// as UTF-8 unless another encoding is named, and that one encoding applies to
// the key and every text of a call; a string the encoding cannot represent is
// refused, never replaced. Buffers and Uint8Arrays go unchanged. A cipher
// text given as a string goes to the library as its UTF-8 bytes, and paths
// too. A failure throws KorinError, whose `code` is the library's result code
// and whose message is the library's. The format is a legacy obfuscation,
// not modern cryptography.

const { constants: bufferLimits, isUtf8 } = require('node:buffer');
const fs = require('node:fs');
const os = require('node:os');
const nodePath = require('node:path');
const util = require('node:util');
const koffi = require('koffi');

const LIBRARY_VARIABLE = 'KORIN_ENCRYPT_LIBRARY';
const SAFE_LIBRARY_VARIABLE = 'KORIN_ENCRYPT_SAFE_LIBRARY';
const ADDON_VARIABLE = 'KORIN_ENCRYPT_ADDON';
const BACKEND_VARIABLE = 'KORIN_ENCRYPT_BACKEND';

// The library's result codes. A value's meaning depends on the operation.
const codes = Object.freeze({
  OK: 0,
  ENCRYPT_KEY_TOO_SHORT: -3,
  ENCRYPT_PLAIN_EMPTY: -4,
  DECRYPT_KEY_TOO_SHORT: -1,
  DECRYPT_CIPHER_EMPTY: -2,
  DECRYPT_CHECKSUM_MISMATCH: -6,
  COMPARE_DIFFERENT: -5,
  FILE_INPUT_FAILED: -1,
  FILE_OUTPUT_FAILED: -2,
  FILE_KEY_TOO_SHORT: -3,
  FILE_CHECKSUM_MISMATCH: -6,
  // korin_encrypt_safe's: a key or text held a NUL byte.
  EMBEDDED_NUL: 100,
  // korin_encrypt_safe's: a path held a NUL byte.
  NUL_IN_PATH: 101,
  // korin_encrypt_safe's: a cipher text that is not 6 + 2n hexadecimal digits.
  NOT_A_CIPHER_TEXT: 102,
});

const sizes = Object.freeze({
  MIN_KEY_LENGTH: 5,
  RESULT_TEXT: 3,
  VERSION_TEXT: 20,
  // Bytes the output of encrypt needs for a plain text of n bytes.
  cipherText: (n) => 6 + 2 * n + 1,
  // Bytes the output of decrypt needs for a cipher text of length characters.
  plainText: (length) => (length < 7 ? 1 : Math.floor((length - 5) / 2) + 1),
});

// korin_encrypt_safe's numbers of the operations, for its messages, and its flags.
const OPERATIONS = Object.freeze({ encrypt: 0, decrypt: 1, compare: 2, encrypt_file: 3, decrypt_file: 4 });
const LENIENT = 1;
const FORCE = 1;
const REASON_SIZE = 96;
const MESSAGE_SIZE = 512;

// What `code` means for `operation`, in the library's words.
function resultText(operation, code) {
  return safeLibrary().resultMessage(OPERATIONS[operation], code) ?? `unexpected result code ${code}`;
}

// The message of each operation's result codes, the library's, read on
// first use.
const messageTables = {};
const messages = Object.freeze(Object.defineProperties({}, Object.fromEntries(Object.keys(OPERATIONS)
  .map((operation) => [operation, {
    enumerable: true,
    get() {
      if (messageTables[operation] === undefined) {
        const table = {};
        for (const code of new Set(Object.values(codes))) {
          const text = safeLibrary().resultMessage(OPERATIONS[operation], code);
          if (text !== null) table[code] = text;
        }
        messageTables[operation] = Object.freeze(table);
      }
      return messageTables[operation];
    },
  }]))));

// A failed operation: `operation` names it, `code` is its result code, and
// the message is the library's, after the operation's name. When the
// operating system refused a file, `path` says which one (the input for
// FILE_INPUT_FAILED, else the output), `systemError` is the system's error
// number (errno; GetLastError() on Windows), and on other systems than
// Windows `errno` and `systemCode` are Node's for it (-2, 'ENOENT').
class KorinError extends Error {
  constructor(operation, code, details) {
    const { reason, said, system } = details || {};
    const text = said || resultText(operation, code);
    super(reason ? `${operation}: ${text}: ${reason} (${code})` : `${operation}: ${text} (${code})`);
    this.name = 'KorinError';
    this.operation = operation;
    this.code = code;
    if (reason) this.reason = reason;
    if (system) {
      this.path = system.path;
      this.systemError = system.error;
      if (process.platform !== 'win32') {
        this.errno = -system.error;
        this.systemCode = util.getSystemErrorName(-system.error);
      }
    }
  }
}

// The compiled addon, bound to this module's errors; null where the text
// calls go through koffi. An addon that was asked for (by
// KORIN_ENCRYPT_BACKEND=addon or KORIN_ENCRYPT_ADDON) and cannot load is an
// error; the package's own that is missing or cannot load is not.
function loadAddon() {
  const chosen = process.env[BACKEND_VARIABLE] || '';
  if (chosen === 'koffi') return null;
  if (chosen !== '' && chosen !== 'addon') {
    throw new Error(`${BACKEND_VARIABLE} must be 'addon' or 'koffi', not '${chosen}'`);
  }
  const explicit = process.env[ADDON_VARIABLE];
  const file = explicit ||
    nodePath.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'korin_encrypt.node');
  try {
    const loaded = require(file);
    loaded.bind(KorinError, bufferLimits.MAX_STRING_LENGTH);
    return loaded;
  } catch (error) {
    if (!explicit && chosen !== 'addon') return null;
    throw new Error(`the addon ${file} cannot be loaded: ${error.message}`, { cause: error });
  }
}

const addon = loadAddon();
const backend = addon === null ? 'koffi' : 'addon';

// The file names of korin_encrypt and of korin_encrypt_safe on this system.
function libraryNames(stem) {
  if (process.platform === 'win32') return [`${stem}.dll`];
  if (process.platform === 'darwin') return [`lib${stem}.1.dylib`, `lib${stem}.dylib`];
  return [`lib${stem}.so.1`, `lib${stem}.so`];
}

// The first of `candidates` (files that exist, then names for the system's
// loader) that loads, bound by `bind`, with the reasons of those that did not.
function loadFirst(variable, candidates, bind, missing) {
  const explicit = process.env[variable];
  if (explicit) {
    try {
      return bind(explicit, koffi.load(explicit));
    } catch (error) {
      throw new Error(`${variable}=${explicit} cannot be loaded: ${error.message}`, { cause: error });
    }
  }
  const tried = [];
  for (const { file, byName } of candidates()) {
    if (!byName && !fs.existsSync(file)) continue;
    try {
      return bind(file, koffi.load(file));
    } catch (error) {
      tried.push(error.message);
    }
  }
  throw new Error(`${missing}: set ${variable} or install it on the system's library path (${tried.join('; ')})`);
}

function bindLibrary(path, handle) {
  // On 32-bit Windows the text family is __stdcall, the rest __cdecl; koffi
  // would apply __stdcall on every 32-bit x86 system, so it is named only there.
  const text = process.platform === 'win32' && process.arch === 'ia32' ? '__stdcall ' : '';
  const integer = (name, first = 'const uint8_t *') =>
    handle.func(`int32_t ${name}(${first}first, uint8_t *second, const uint8_t *key, int32_t *result)`);
  const textual = (name) =>
    handle.func(`void ${text}${name}(const uint8_t *first, uint8_t *second, const uint8_t *key, uint8_t *result_text)`);
  return Object.freeze({
    path,
    encrypt: integer('encrypt'),
    decrypt: integer('decrypt', 'const char *'),
    compare: integer('compare', 'const char *'),
    encryptf: integer('encryptf'),
    decryptf: integer('decryptf'),
    encrypt_version: handle.func('void encrypt_version(uint8_t *destination)'),
    pencrypt: textual('pencrypt'),
    pdecrypt: textual('pdecrypt'),
    pcompare: textual('pcompare'),
    pencryptf: textual('pencryptf'),
    pdecryptf: textual('pdecryptf'),
  });
}

let loaded = null;

// korin_encrypt's eleven functions, loaded on the first call.
function library() {
  if (loaded === null) {
    const packaged = nodePath.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`);
    loaded = loadFirst(LIBRARY_VARIABLE, () => [
      ...libraryNames('korin_encrypt').map((name) => ({ file: nodePath.join(packaged, name) })),
      ...libraryNames('korin_encrypt').map((name) => ({ file: name, byName: true })),
    ], bindLibrary, 'the korin_encrypt library was not found');
  }
  return loaded;
}

// korin_encrypt_safe's functions (all __cdecl, also on 32-bit Windows).
// Texts, keys and paths are bytes with their length.
function bindSafe(path, handle) {
  return Object.freeze({
    path,
    encrypt: handle.func('int32_t korin_safe_encrypt(const uint8_t *plain, size_t plain_length, ' +
      'const uint8_t *key, size_t key_length, uint8_t *output, size_t output_size, size_t *cipher_length)'),
    decrypt: handle.func('int32_t korin_safe_decrypt(const uint8_t *cipher, size_t cipher_length, ' +
      'const uint8_t *key, size_t key_length, unsigned int flags, uint8_t *output, size_t output_size, ' +
      'size_t *plain_length, uint8_t *reason, size_t reason_size)'),
    compare: handle.func('int32_t korin_safe_compare(const uint8_t *cipher, size_t cipher_length, ' +
      'const uint8_t *plain, size_t plain_length, const uint8_t *key, size_t key_length, unsigned int flags, ' +
      'uint8_t *reason, size_t reason_size)'),
    checkCipherText: handle.func('int32_t korin_safe_check_cipher_text(const uint8_t *text, size_t length, ' +
      'uint8_t *reason, size_t reason_size)'),
    encrypt_file: handle.func('int32_t korin_safe_encrypt_file(const uint8_t *input_path, size_t input_path_length, ' +
      'const uint8_t *output_path, size_t output_path_length, const uint8_t *key, size_t key_length, ' +
      'unsigned int flags, int *system_error, uint8_t *message, size_t message_size)'),
    decrypt_file: handle.func('int32_t korin_safe_decrypt_file(const uint8_t *input_path, size_t input_path_length, ' +
      'const uint8_t *output_path, size_t output_path_length, const uint8_t *key, size_t key_length, ' +
      'unsigned int flags, int *system_error, uint8_t *message, size_t message_size)'),
    resultMessage: addon !== null
      ? addon.resultMessage
      : handle.func('const char *korin_safe_result_message(int operation, int32_t code)'),
  });
}

let safeLoaded = null;

// korin_encrypt_safe, loaded on the first call; the addon opens the same file.
function safeLibrary() {
  if (safeLoaded === null) {
    const loadedSafe = loadFirst(SAFE_LIBRARY_VARIABLE, () => {
      const names = libraryNames('korin_encrypt_safe');
      const beside = library().path;
      if (nodePath.basename(beside) === beside) return names.map((name) => ({ file: name, byName: true }));
      const folder = nodePath.dirname(beside);
      return [...names.map((name) => ({ file: nodePath.join(folder, name) })),
        ...names.map((name) => ({ file: name, byName: true }))];
    }, bindSafe, 'the korin_encrypt_safe library was not found');
    if (addon !== null) addon.attach(loadedSafe.path);
    safeLoaded = loadedSafe;
  }
  return safeLoaded;
}

// ---------------------------------------------------------------- encodings

// Windows-1252's characters for the bytes 0x80 to 0x9f; the five bytes it
// leaves undefined stand for the C1 controls of the same value, as Windows
// itself maps them.
const WINDOWS_1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];
const WINDOWS_1252_BYTE = new Map(WINDOWS_1252_HIGH.map((unit, index) => [unit, 0x80 + index]));

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
// Whether a string holds no lone surrogate: String's own test where the
// runtime has it (Node.js 20 on), cheaper than the expression.
const wellFormed = typeof String.prototype.isWellFormed === 'function'
  ? (value) => value.isWellFormed()
  : (value) => !LONE_SURROGATE.test(value);

// The canonical name of an encoding, or a TypeError for one it does not know.
function encodingName(operation, encoding) {
  if (encoding === undefined || encoding === null) return 'utf8';
  const name = String(encoding).toLowerCase();
  switch (name) {
    case 'utf8': case 'utf-8': return 'utf8';
    case 'utf16le': case 'utf-16le': case 'ucs2': case 'ucs-2': return 'utf16le';
    case 'latin1': case 'binary': return 'latin1';
    case 'windows-1252': case 'cp1252': return 'windows-1252';
    case 'ascii': case 'hex': case 'base64': case 'base64url': case 'buffer': return name;
    default: throw new TypeError(`${operation}: unknown encoding '${encoding}'`);
  }
}

function cannotEncode(operation, encoding, what) {
  return new RangeError(`${operation}: the ${what} cannot be encoded in ${encoding}`);
}

// The bytes of the string `value` in `encoding`; a character the encoding
// cannot hold is a RangeError, never a replacement.
function encode(operation, value, encoding, what) {
  switch (encoding) {
    case 'utf8': case 'buffer': case 'utf16le': {
      if (!wellFormed(value)) {
        throw new RangeError(`${operation}: the ${what} holds a lone surrogate, which ${encoding === 'utf16le' ? 'UTF-16' : 'UTF-8'} cannot encode`);
      }
      return Buffer.from(value, encoding === 'utf16le' ? 'utf16le' : 'utf8');
    }
    case 'latin1':
      if (/[^\x00-\xff]/.test(value)) throw cannotEncode(operation, encoding, what);
      return Buffer.from(value, 'latin1');
    case 'ascii':
      if (/[^\x00-\x7f]/.test(value)) throw cannotEncode(operation, encoding, what);
      return Buffer.from(value, 'latin1');
    case 'windows-1252': {
      const bytes = Buffer.allocUnsafe(value.length);
      for (let i = 0; i < value.length; i += 1) {
        const unit = value.charCodeAt(i);
        const byte = unit < 0x80 || (unit >= 0xa0 && unit <= 0xff) ? unit : WINDOWS_1252_BYTE.get(unit);
        if (byte === undefined) throw cannotEncode(operation, encoding, what);
        bytes[i] = byte;
      }
      return bytes;
    }
    case 'hex':
      if (!/^(?:[0-9a-fA-F]{2})*$/.test(value)) throw new RangeError(`${operation}: the ${what} is not hexadecimal`);
      return Buffer.from(value, 'hex');
    case 'base64':
      if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}(?:==)?|[A-Za-z0-9+/]{3}=?)?$/.test(value)) {
        throw new RangeError(`${operation}: the ${what} is not base64`);
      }
      return Buffer.from(value, 'base64');
    case 'base64url':
      if (!/^[A-Za-z0-9_-]*$/.test(value) || value.length % 4 === 1) {
        throw new RangeError(`${operation}: the ${what} is not base64url`);
      }
      return Buffer.from(value, 'base64url');
    default:
      throw new TypeError(`${operation}: unknown encoding '${encoding}'`);
  }
}

// The string the bytes `bytes` are in `encoding`; bytes the encoding cannot
// read are a RangeError, never a replacement.
function decode(operation, bytes, encoding) {
  const invalid = () =>
    new RangeError(`${operation}: the decrypted text is not valid ${encoding}; ask for { encoding: 'buffer' } to have its bytes`);
  switch (encoding) {
    case 'utf8': {
      // A byte sequence UTF-8 cannot read decodes to U+FFFD; only a text
      // holding one needs the exact check.
      const text = bytes.toString('utf8');
      if (!text.includes('\ufffd')) return text;
      if (isUtf8 ? !isUtf8(bytes) : !Buffer.from(text, 'utf8').equals(bytes)) throw invalid();
      return text;
    }
    case 'utf16le':
      if (bytes.length % 2 !== 0) throw invalid();
      return bytes.toString('utf16le');
    case 'ascii':
      if (bytes.some((byte) => byte > 0x7f)) throw invalid();
      return bytes.toString('latin1');
    case 'windows-1252': {
      let text = '';
      for (let start = 0; start < bytes.length; start += 8192) {
        const units = Array.from(bytes.subarray(start, start + 8192),
          (byte) => (byte >= 0x80 && byte < 0xa0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte));
        text += String.fromCharCode(...units);
      }
      return text;
    }
    default:
      return bytes.toString(encoding);
  }
}

function typeName(value) {
  return value === null ? 'null' : typeof value;
}

// The bytes of a text or key in `encoding`, a copy; a TypeError for a value
// that is neither a string nor bytes.
function bytesOf(operation, value, encoding, what) {
  if (typeof value === 'string') return encode(operation, value, encoding, what);
  if (value instanceof Uint8Array) return Buffer.from(value);
  throw new TypeError(`${operation}: the ${what} must be a string, Buffer or Uint8Array, got ${typeName(value)}`);
}

function withTerminator(bytes) {
  return Buffer.concat([bytes, Buffer.alloc(1)]);
}

function untilTerminator(buffer) {
  const end = buffer.indexOf(0);
  return end < 0 ? buffer : buffer.subarray(0, end);
}

// ---------------------------------------------------------- reused buffers

// The text calls through koffi work in buffers they reuse, one set for each
// thread (a worker thread loads its own copy of this module), instead of
// allocating for each call: FIRST takes the plain text, SECOND the output or
// the compared plain text, KEY the key, CIPHER the cipher text's UTF-8. Each
// is a Buffer of an ArrayBuffer of its own, whose memory never moves, passed
// to koffi by its address, the cheapest argument koffi takes; it never
// leaves this module. They start with room for a text of INITIAL_TEXT bytes
// and grow to what a call needs, at any size, so that every size takes the
// same path; what a call put in them is wiped after it (the cipher text, no
// secret, is not). The file operations, which may run on a worker thread
// meanwhile, keep their own.
const INITIAL_TEXT = 256;
const FIRST = 0;
const SECOND = 1;
const KEY = 2;
const CIPHER = 3;

// A reused buffer of `size` bytes, and its address for koffi.
function nativeBuffer(size) {
  const bytes = Buffer.from(new ArrayBuffer(size));
  return { bytes, pointer: koffi.address(bytes), size };
}

const reused = [
  nativeBuffer(sizes.cipherText(INITIAL_TEXT)),
  nativeBuffer(sizes.cipherText(INITIAL_TEXT)),
  nativeBuffer(INITIAL_TEXT + 1),
  nativeBuffer(sizes.cipherText(INITIAL_TEXT)),
];
// What korin_safe_decrypt writes besides the text: its length (a size_t),
// and why a cipher text is not one.
const plainLength = nativeBuffer(8);
// The length is read as 32-bit words: a BigInt would be allocated anew.
const plainLengthWords = new Uint32Array(plainLength.bytes.buffer, plainLength.bytes.byteOffset, 2);
const [LOW_WORD, HIGH_WORD] = os.endianness() === 'LE' ? [0, 1] : [1, 0];
const SIZE_T_WORDS = koffi.sizeof('size_t') / 4;
function plainLengthValue() {
  if (SIZE_T_WORDS === 1) return plainLengthWords[0];
  return plainLengthWords[LOW_WORD] + plainLengthWords[HIGH_WORD] * 2 ** 32;
}
const reasonBuffer = nativeBuffer(REASON_SIZE);

// The reused buffer `slot` (FIRST, SECOND, KEY, CIPHER) with room for `size`
// bytes: one that is too small is wiped, and one twice as large or as large
// as asked takes its place.
function room(slot, size) {
  const buffer = reused[slot];
  if (buffer.size >= size) return buffer;
  fillBytes.call(buffer.bytes, 0);
  reused[slot] = nativeBuffer(Math.max(size, 2 * buffer.size));
  return reused[slot];
}

const utf8 = new TextEncoder();

// A string's UTF-8 in the reused buffer `slot`, as held() gives it: written
// into the buffer as it is, and where it did not fit whole with a byte to
// spare, wiped and written again into one grown to its length.
function encodeString(value, slot) {
  let buffer = reused[slot];
  let { read, written } = utf8.encodeInto(value, buffer.bytes);
  if (read < value.length || written === buffer.size) {
    fillBytes.call(buffer.bytes, 0, 0, written);
    buffer = room(slot, Buffer.byteLength(value, 'utf8') + 1);
    written = utf8.encodeInto(value, buffer.bytes).written;
  }
  return { buffer: buffer.bytes, pointer: buffer.pointer, length: written };
}

// A text or key in `encoding`, put in the reused buffer `slot`: its bytes
// are held.buffer's first held.length, passed to the library as
// argument(held); another encoding's bytes are a Buffer of their own.
function held(operation, value, encoding, what, slot) {
  if (typeof value === 'string' && encoding === 'utf8') {
    // As many bytes as units is ASCII; another string may hold a lone
    // surrogate, which encode() refuses.
    const text = encodeString(value, slot);
    if (text.length === value.length || wellFormed(value)) return text;
    wipe(text);
  }
  if (value instanceof Uint8Array) {
    const { bytes, pointer } = room(slot, value.length + 1);
    bytes.set(value, 0);
    return { buffer: bytes, pointer, length: value.length };
  }
  const bytes = bytesOf(operation, value, encoding, what);
  return { buffer: bytes, pointer: null, length: bytes.length };
}

function argument(text) {
  return text.pointer ?? text.buffer;
}

// A cipher text as korin_safe_decrypt and korin_safe_compare take it, in the
// reused buffer CIPHER: a string's UTF-8 (where a lone surrogate is U+FFFD's
// bytes), bytes as they are; `length` bytes at `pointer`.
function cipherArgument(operation, cipher) {
  if (typeof cipher === 'string') return encodeString(cipher, CIPHER);
  if (cipher instanceof Uint8Array) {
    const { bytes, pointer } = room(CIPHER, cipher.length + 1);
    bytes.set(cipher, 0);
    return { pointer, length: cipher.length };
  }
  throw new TypeError(`${operation}: the cipher text must be a string, Buffer or Uint8Array, got ${typeName(cipher)}`);
}

// TypedArray's own fill: Buffer's checks its arguments at some cost.
const fillBytes = Uint8Array.prototype.fill;

function wipe(text) {
  if (text !== undefined) fillBytes.call(text.buffer, 0, 0, text.length + 1);
}

function reasonText() {
  return untilTerminator(reasonBuffer.bytes).toString('utf8');
}

// The KorinError of a text call's `code`, with the library's reason for a
// text that is not a cipher text.
function textFailure(operation, code) {
  return new KorinError(operation, code, code === codes.NOT_A_CIPHER_TEXT ? { reason: reasonText() } : undefined);
}

function check(operation, code) {
  if (code !== codes.OK) throw textFailure(operation, code);
}

// `take()`, the key and texts of a call; where it throws (a wrong type, a
// string the encoding cannot hold), a strict cipher text that is not one is
// told instead, as the library tells it before anything about the key.
function cipherFirst(operation, cipher, lenient, take) {
  try {
    return take();
  } catch (error) {
    throw cipherFault(operation, cipher, lenient) ?? error;
  }
}

// The KorinError of a strict cipher text that is not one, else undefined.
function cipherFault(operation, cipher, lenient) {
  if (lenient) return undefined;
  const { pointer, length } = cipherArgument(operation, cipher);
  const code = safeLibrary().checkCipherText(pointer, length, reasonBuffer.pointer, REASON_SIZE);
  return code === codes.OK ? undefined : textFailure(operation, code);
}

// ------------------------------------------------------------------ addon

// The addon takes strings as UTF-8 and bytes as they are; in another
// encoding the package encodes the key and texts first. Its flags:
const AS_BYTES = 1;
const ADDON_LENIENT = 2;
function takesStrings(encoding) {
  return encoding === 'utf8' || encoding === 'buffer';
}

// `call` over the bytes of each [value, what] of `values` in `encoding`,
// which are wiped after.
function encodedCall(operation, encoding, values, call) {
  const bytes = [];
  try {
    for (const [value, what] of values) bytes.push(bytesOf(operation, value, encoding, what));
    return call(...bytes);
  } finally {
    for (const each of bytes) fillBytes.call(each, 0);
  }
}

function addonEncrypt(operation, plain, key, encoding) {
  safeLibrary();
  if (takesStrings(encoding)) return addon.encrypt(plain, key);
  return encodedCall(operation, encoding, [[plain, 'plain text'], [key, 'key']], addon.encrypt);
}

function addonDecrypt(operation, cipher, key, encoding, lenient) {
  safeLibrary();
  const lenientFlag = lenient ? ADDON_LENIENT : 0;
  if (takesStrings(encoding)) return addon.decrypt(cipher, key, (encoding === 'buffer' ? AS_BYTES : 0) | lenientFlag);
  const keyBytes = cipherFirst(operation, cipher, lenient, () => bytesOf(operation, key, encoding, 'key'));
  try {
    const plain = addon.decrypt(cipher, keyBytes, AS_BYTES | lenientFlag);
    try {
      return decode(operation, plain, encoding);
    } finally {
      fillBytes.call(plain, 0);
    }
  } finally {
    fillBytes.call(keyBytes, 0);
  }
}

function addonCompare(operation, cipher, plain, key, encoding, lenient) {
  safeLibrary();
  const flags = lenient ? ADDON_LENIENT : 0;
  if (takesStrings(encoding)) return addon.compare(cipher, plain, key, flags);
  const [plainBytes, keyBytes] = cipherFirst(operation, cipher, lenient,
    () => [bytesOf(operation, plain, encoding, 'plain text'), bytesOf(operation, key, encoding, 'key')]);
  try {
    return addon.compare(cipher, plainBytes, keyBytes, flags);
  } finally {
    fillBytes.call(plainBytes, 0);
    fillBytes.call(keyBytes, 0);
  }
}

// ------------------------------------------------------------------- texts

// korin_safe_encrypt and korin_safe_decrypt over a text and key already
// held, into the reused output buffer; every buffer that held a secret is
// wiped after.
function encryptHeld(operation, text, key) {
  let output;
  try {
    const n = text.length;
    const size = sizes.cipherText(n);
    if (size > bufferLimits.MAX_LENGTH || size - 1 > bufferLimits.MAX_STRING_LENGTH) {
      throw new RangeError(`${operation}: a plain text of ${n} bytes has a cipher text of ${size - 1} characters, ` +
        'longer than a string or the library can hold');
    }
    const { bytes, pointer } = room(SECOND, size);
    output = { buffer: bytes, length: size - 1 };
    check(operation, safeLibrary().encrypt(argument(text), n, argument(key), key.length, pointer, size, null));
    return output.buffer.toString('latin1', 0, size - 1);
  } finally {
    wipe(text);
    wipe(output);
  }
}

function decryptHeld(operation, cipher, key, encoding, lenient) {
  const size = sizes.plainText(cipher.length);
  const { bytes: buffer, pointer } = room(SECOND, size);
  check(operation, safeLibrary().decrypt(cipher.pointer, cipher.length, argument(key), key.length,
    lenient ? LENIENT : 0, pointer, size, plainLength.pointer, reasonBuffer.pointer, REASON_SIZE));
  const end = plainLengthValue();
  try {
    if (encoding === 'buffer') {
      const plain = Buffer.allocUnsafe(end);
      buffer.copy(plain, 0, 0, end);
      return plain;
    }
    if (encoding === 'utf8') {
      // The common case without a view of the output: a text holding no
      // U+FFFD was read whole (see decode).
      const text = buffer.toString('utf8', 0, end);
      if (!text.includes('\ufffd')) return text;
    }
    return decode(operation, buffer.subarray(0, end), encoding);
  } finally {
    fillBytes.call(buffer, 0, 0, end + 1);
  }
}

// The cipher text of `plain`: 6 + 2n lowercase hexadecimal digits.
function encrypt(plain, key, options) {
  const operation = 'encrypt';
  const encoding = encodingName(operation, options?.encoding);
  if (addon !== null) return addonEncrypt(operation, plain, key, encoding);
  let text;
  let keyBytes;
  try {
    text = held(operation, plain, encoding, 'plain text', FIRST);
    keyBytes = held(operation, key, encoding, 'key', KEY);
    return encryptHeld(operation, text, keyBytes);
  } finally {
    wipe(text);
    wipe(keyBytes);
  }
}

// The text that `cipher` holds, as a string in `options.encoding` (UTF-8), or
// as a Buffer with { encoding: 'buffer' }. Bytes that decode to zero are not
// part of it. White space around the cipher text is dropped; unless
// `options.lenient`, anything but 6 + 2n hexadecimal digits is refused with
// NOT_A_CIPHER_TEXT and the library's reason, while a lenient call decodes it
// by the library's field rules.
function decrypt(cipher, key, options) {
  const operation = 'decrypt';
  const encoding = encodingName(operation, options?.encoding);
  const lenient = Boolean(options?.lenient);
  if (addon !== null) return addonDecrypt(operation, cipher, key, encoding, lenient);
  const cipherText = cipherArgument(operation, cipher);
  let keyBytes;
  try {
    try {
      keyBytes = held(operation, key, encoding, 'key', KEY);
    } catch (error) {
      throw cipherFault(operation, cipher, lenient) ?? error;
    }
    return decryptHeld(operation, cipherText, keyBytes, encoding, lenient);
  } finally {
    wipe(keyBytes);
  }
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text throws rather than answering false.
function matches(cipher, plain, key, options) {
  const operation = 'compare';
  const encoding = encodingName(operation, options?.encoding);
  const lenient = Boolean(options?.lenient);
  if (addon !== null) return addonCompare(operation, cipher, plain, key, encoding, lenient);
  const cipherText = cipherArgument(operation, cipher);
  let plainBytes;
  let keyBytes;
  try {
    cipherFirst(operation, cipher, lenient, () => {
      plainBytes = held(operation, plain, encoding, 'plain text', SECOND);
      keyBytes = held(operation, key, encoding, 'key', KEY);
    });
    const code = safeLibrary().compare(cipherText.pointer, cipherText.length, argument(plainBytes), plainBytes.length,
      argument(keyBytes), keyBytes.length, lenient ? LENIENT : 0, reasonBuffer.pointer, REASON_SIZE);
    if (code === codes.COMPARE_DIFFERENT) return false;
    check(operation, code);
    return true;
  } finally {
    wipe(plainBytes);
    wipe(keyBytes);
  }
}

// ------------------------------------------------------------------ columns

// The items of a bulk call as an array: an array, or any other iterable but
// a string or bytes.
function items(operation, values, what) {
  if (Array.isArray(values)) return values;
  if (values === null || typeof values !== 'object' || values instanceof Uint8Array ||
      typeof values[Symbol.iterator] !== 'function') {
    throw new TypeError(`${operation}: the ${what} must be an array or another iterable of them, got ${typeName(values)}`);
  }
  return Array.from(values);
}

// The key of a bulk call, refused once for all of its items where the
// library would refuse it for each: a NUL byte, too short.
function bulkKey(operation, key, encoding, tooShort) {
  const keyBytes = held(operation, key, encoding, 'key', KEY);
  const code = keyBytes.buffer.subarray(0, keyBytes.length).includes(0) ? codes.EMBEDDED_NUL
    : keyBytes.length < sizes.MIN_KEY_LENGTH ? tooShort : codes.OK;
  if (code !== codes.OK) {
    wipe(keyBytes);
    throw new KorinError(operation, code);
  }
  return keyBytes;
}

// The cipher text of each of `texts`, as encrypt makes it; the first text
// that fails throws as encrypt would. A short key throws before any text.
function encryptMany(texts, key, options) {
  const operation = 'encrypt';
  const encoding = encodingName(operation, options?.encoding);
  const list = items(operation, texts, 'plain texts');
  const keyBytes = bulkKey(operation, key, encoding, codes.ENCRYPT_KEY_TOO_SHORT);
  try {
    if (addon !== null) {
      const keyView = keyBytes.buffer.subarray(0, keyBytes.length);
      return list.map((plain) => addonEncrypt(operation, plain, keyView, encoding));
    }
    return list.map((plain) => encryptHeld(operation, held(operation, plain, encoding, 'plain text', FIRST), keyBytes));
  } finally {
    wipe(keyBytes);
  }
}

// The text each of `ciphers` holds, as decrypt gives it. With
// { errors: 'throw' } (the default) the first cipher text that fails throws
// as decrypt would; with { errors: 'null' } one that fails with a KorinError
// (not a cipher text, wrong key, damaged) is null. A short key throws either
// way.
function decryptMany(ciphers, key, options) {
  const operation = 'decrypt';
  const encoding = encodingName(operation, options?.encoding);
  const lenient = Boolean(options?.lenient);
  const errors = options?.errors ?? 'throw';
  if (errors !== 'throw' && errors !== 'null') {
    throw new TypeError(`${operation}: errors must be 'throw' or 'null', got ${String(errors)}`);
  }
  const list = items(operation, ciphers, 'cipher texts');
  const keyBytes = bulkKey(operation, key, encoding, codes.DECRYPT_KEY_TOO_SHORT);
  const keyView = keyBytes.buffer.subarray(0, keyBytes.length);
  const one = addon !== null
    ? (cipher) => addonDecrypt(operation, cipher, keyView, encoding, lenient)
    : (cipher) => decryptHeld(operation, cipherArgument(operation, cipher), keyBytes, encoding, lenient);
  try {
    return list.map((cipher) => {
      try {
        return one(cipher);
      } catch (error) {
        if (errors === 'null' && error instanceof KorinError) return null;
        throw error;
      }
    });
  } finally {
    wipe(keyBytes);
  }
}

// -------------------------------------------------------------------- files

// A path's bytes as the library takes it, UTF-8 on every system: a string's
// UTF-8, or the bytes given, copied.
function pathBytes(operation, path, what) {
  if (typeof path === 'string') {
    if (!wellFormed(path)) throw new RangeError(`${operation}: the ${what} path holds a lone surrogate`);
    return Buffer.from(path, 'utf8');
  }
  if (path instanceof Uint8Array) return Buffer.from(path);
  throw new TypeError(`${operation}: the ${what} path must be a string, Buffer or Uint8Array, got ${typeName(path)}`);
}

// The library's arguments for a file operation, and what to make of its
// result. Each argument is passed with its length; the terminator after it
// only keeps an empty one from being a null pointer.
function startFile(operation, input, output, key, options) {
  const encoding = encodingName(operation, options?.encoding);
  const inputPath = pathBytes(operation, input, 'input');
  const outputPath = pathBytes(operation, output, 'output');
  const keyBytes = withTerminator(bytesOf(operation, key, encoding, 'key'));
  const call = safeLibrary()[operation];
  const systemError = new Int32Array(1);
  const message = Buffer.alloc(MESSAGE_SIZE);
  return {
    call,
    args: [withTerminator(inputPath), inputPath.length, withTerminator(outputPath), outputPath.length,
      keyBytes, keyBytes.length - 1, options?.force ? FORCE : 0, systemError, message, MESSAGE_SIZE],
    finish(code) {
      fillBytes.call(keyBytes, 0);
      const said = untilTerminator(message).toString('utf8');
      if (code === codes.OK) {
        // A note after success: the other names of a forced output's hard links.
        if (said) process.emitWarning(said, 'KorinEncryptWarning');
        return;
      }
      const system = systemError[0] === 0 ? undefined
        : { path: code === codes.FILE_INPUT_FAILED ? input : output, error: systemError[0] };
      throw new KorinError(operation, code, { said, system });
    },
    abort() {
      fillBytes.call(keyBytes, 0);
    },
  };
}

function runFile(operation, input, output, key, options) {
  const run = startFile(operation, input, output, key, options);
  let code;
  try {
    code = run.call(...run.args);
  } catch (error) {
    run.abort();
    throw error;
  }
  run.finish(code);
}

async function runFileAsync(operation, input, output, key, options) {
  const run = startFile(operation, input, output, key, options);
  let code;
  try {
    code = await new Promise((resolve, reject) => {
      run.call.async(...run.args, (error, result) => (error ? reject(error) : resolve(result)));
    });
  } catch (error) {
    run.abort();
    throw error;
  }
  run.finish(code);
}

// Encrypts the file `input` into the cipher-text file `output`, replacing it
// only once complete. `options.force` replaces an output that has other hard
// links, which keep the old content.
function encryptFile(input, output, key, options) {
  runFile('encrypt_file', input, output, key, options);
}

// Decrypts the cipher-text file `input` into `output`, as encryptFile writes.
function decryptFile(input, output, key, options) {
  runFile('decrypt_file', input, output, key, options);
}

// The file operations on a worker thread, as Promises.
const promises = Object.freeze({
  encryptFile: (input, output, key, options) => runFileAsync('encrypt_file', input, output, key, options),
  decryptFile: (input, output, key, options) => runFileAsync('decrypt_file', input, output, key, options),
});

// korin_encrypt's version text.
function version() {
  const text = Buffer.alloc(sizes.VERSION_TEXT);
  library().encrypt_version(text);
  return untilTerminator(text).toString('latin1');
}

module.exports = {
  KorinError,
  LIBRARY_VARIABLE,
  SAFE_LIBRARY_VARIABLE,
  ADDON_VARIABLE,
  BACKEND_VARIABLE,
  backend,
  codes,
  sizes,
  messages,
  encrypt,
  decrypt,
  matches,
  encryptMany,
  decryptMany,
  encryptFile,
  decryptFile,
  promises,
  version,
  library,
  safeLibrary,
};
