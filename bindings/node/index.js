'use strict';
// korin-encrypt for Node.js: texts and files in the korin_encrypt format.
//
// The text calls go through the package's compiled addon, which carries the
// library (`backend` is then 'addon'): the file named by the environment
// variable KORIN_ENCRYPT_ADDON, else the package's own for this platform
// (prebuilds/<platform>-<arch>/korin_encrypt.node). Where it is missing or
// cannot load, or KORIN_ENCRYPT_BACKEND is 'koffi', they call the installed
// library through koffi (`backend` is 'koffi'); the file operations always
// do, since they also need the C library's linkat. That library is the file
// named by the environment variable KORIN_ENCRYPT_LIBRARY, else the
// package's own copy for this platform (prebuilds/<platform>-<arch>/), else
// it is loaded by name from the system's library search path, on first use. Keys and texts that are strings are encoded as
// UTF-8 unless another encoding is named, and that one encoding applies to the
// key and every text of a call; a string the encoding cannot represent is
// refused, never replaced. Buffers and Uint8Arrays go unchanged. A failure
// throws KorinError, whose `code` is the library's result code. File outputs
// are written to an unnamed (or exclusive temporary) file that replaces the
// output only on success. The format is a legacy obfuscation, not modern
// cryptography.

const { constants: bufferLimits, isUtf8 } = require('node:buffer');
const crypto = require('node:crypto');
const fs = require('node:fs');
const nodePath = require('node:path');
const util = require('node:util');
const koffi = require('koffi');

const LIBRARY_VARIABLE = 'KORIN_ENCRYPT_LIBRARY';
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
  // Not the library's: a key or text held a NUL byte, which the library would
  // take as its end.
  EMBEDDED_NUL: 100,
  // Not the library's: a path held a NUL byte.
  NUL_IN_PATH: 101,
  // Not the library's: a cipher text that is not 6 + 2n hexadecimal digits.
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

// The C interface measures texts in int32_t.
const INT32_MAX = 2 ** 31 - 1;

// What each result code means, per operation: the C++ API's table, which the
// build writes into messages.json.
const messageTable = require('./messages.json');
const messages = Object.freeze(Object.fromEntries(Object.entries(messageTable.operations)
  .map(([operation, table]) => [operation, Object.freeze({ ...table })])));

// A failed operation: `operation` names it, `code` is its result code. When
// the operating system refused a file, `path`, `syscall`, `systemCode`
// ('ENOENT', ...), `errno` and `cause` say which file and why.
class KorinError extends Error {
  constructor(operation, code, details) {
    const text = messages[operation]?.[code] ?? messageTable.unexpected;
    const { reason, system } = details || {};
    let message = `${operation}: ${text} (${code})`;
    if (reason) message = `${operation}: ${text}: ${reason} (${code})`;
    if (system) {
      const verb = system.reading ? 'read' : 'write';
      message = `${operation}: cannot ${verb} '${pathText(system.path)}': ${system.description} (${code})`;
    }
    super(message, system ? { cause: system.cause } : undefined);
    this.name = 'KorinError';
    this.operation = operation;
    this.code = code;
    if (reason) this.reason = reason;
    if (system) {
      this.path = system.path;
      this.syscall = system.syscall;
      this.systemCode = system.systemCode;
      this.errno = system.errno;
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

function libraryNames() {
  if (process.platform === 'win32') return ['korin_encrypt.dll'];
  if (process.platform === 'darwin') return ['libkorin_encrypt.1.dylib', 'libkorin_encrypt.dylib'];
  return ['libkorin_encrypt.so.1', 'libkorin_encrypt.so'];
}

function bind(path, handle) {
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
    // The cipher text as a string of hexadecimal digits, which koffi copies
    // as it is, or as terminated bytes.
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

function load() {
  const explicit = process.env[LIBRARY_VARIABLE];
  if (explicit) {
    try {
      return bind(explicit, koffi.load(explicit));
    } catch (error) {
      throw new Error(`${LIBRARY_VARIABLE}=${explicit} cannot be loaded: ${error.message}`, { cause: error });
    }
  }
  const tried = [];
  const packaged = nodePath.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`);
  for (const name of libraryNames()) {
    const file = nodePath.join(packaged, name);
    if (!fs.existsSync(file)) continue;
    try {
      return bind(file, koffi.load(file));
    } catch (error) {
      tried.push(error.message);
    }
  }
  for (const name of libraryNames()) {
    try {
      return bind(name, koffi.load(name));
    } catch (error) {
      tried.push(error.message);
    }
  }
  throw new Error(
    `the korin_encrypt library was not found: set ${LIBRARY_VARIABLE} or install it on the ` +
      `system's library path (${tried.join('; ')})`,
  );
}

let loaded = null;

// The library's eleven functions, loaded on the first call.
function library() {
  if (loaded === null) loaded = load();
  return loaded;
}

// libc's linkat and strerror on Linux, which Node's fs does not offer; null
// where they cannot be had.
let libcFunctions;
function libc() {
  if (libcFunctions === undefined) {
    libcFunctions = null;
    if (process.platform === 'linux') {
      for (const name of ['libc.so.6', 'libc.so']) {
        try {
          const handle = koffi.load(name);
          libcFunctions = {
            linkat: handle.func('int linkat(int olddirfd, const uint8_t *oldpath, int newdirfd, const uint8_t *newpath, int flags)'),
            strerror: handle.func('const char *strerror(int errnum)'),
          };
          break;
        } catch {
          // the next name
        }
      }
    }
  }
  return libcFunctions;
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

// The bytes of a text or key, with a terminator; a NUL inside would cut it short.
function terminated(operation, value, encoding, what) {
  let bytes;
  if (typeof value === 'string') bytes = encode(operation, value, encoding, what);
  else if (value instanceof Uint8Array) bytes = Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  else throw new TypeError(`${operation}: the ${what} must be a string, Buffer or Uint8Array, got ${typeName(value)}`);
  if (bytes.length >= INT32_MAX) {
    throw new RangeError(`${operation}: the ${what} of ${bytes.length} bytes is longer than the library takes`);
  }
  if (bytes.includes(0)) throw new KorinError(operation, codes.EMBEDDED_NUL);
  return Buffer.concat([bytes, Buffer.alloc(1)]);
}

// A path's bytes as the library opens it, without a terminator. Strings are
// UTF-8; the Windows library opens paths in the ANSI code page, which Node
// cannot encode, so there a non-ASCII path must come as a Buffer in that code
// page.
function pathBytes(operation, path, what) {
  if (typeof path === 'string') {
    if (process.platform === 'win32' && /[^\x00-\x7f]/.test(path)) {
      throw new RangeError(`${operation}: pass a non-ASCII path as a Buffer in the ANSI code page: ${path}`);
    }
    if (!wellFormed(path)) throw new RangeError(`${operation}: the ${what} path holds a lone surrogate`);
  } else if (!(path instanceof Uint8Array)) {
    throw new TypeError(`${operation}: the ${what} path must be a string, Buffer or Uint8Array, got ${typeName(path)}`);
  }
  const bytes = typeof path === 'string' ? Buffer.from(path, 'utf8') : Buffer.from(path);
  if (bytes.includes(0)) throw new KorinError(operation, codes.NUL_IN_PATH);
  return bytes;
}

function pathText(path) {
  return typeof path === 'string' ? path : Buffer.from(path).toString('utf8');
}

function withTerminator(bytes) {
  return Buffer.concat([bytes, Buffer.alloc(1)]);
}

function untilTerminator(buffer) {
  const end = buffer.indexOf(0);
  return end < 0 ? buffer : buffer.subarray(0, end);
}

function check(operation, code) {
  if (code !== codes.OK) throw new KorinError(operation, code);
}

// ------------------------------------------------------------- cipher texts

function isWhite(unit) {
  return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
}

function isHexDigit(unit) {
  return (unit >= 0x30 && unit <= 0x39) || (unit >= 0x41 && unit <= 0x46) || (unit >= 0x61 && unit <= 0x66);
}

// How a reason names a character: printable ASCII as itself, other bytes by
// value, characters of a string above U+007F by code point.
function shown(unit, fromString) {
  if (unit > 0x20 && unit < 0x7f) return `'${String.fromCharCode(unit)}'`;
  if (fromString && unit > 0x7f) return `U+${unit.toString(16).toUpperCase().padStart(4, '0')}`;
  return `byte 0x${unit.toString(16).padStart(2, '0')}`;
}

// The bytes of a cipher text with a terminator: white space around it
// dropped, and unless `lenient`, anything but 6 + 2n hexadecimal digits
// refused with NOT_A_CIPHER_TEXT and the reason. A string holding a character
// other than ASCII is refused even when lenient, as it has no byte.
function cipherBytes(operation, cipher, lenient) {
  const fromString = typeof cipher === 'string';
  if (!fromString && !(cipher instanceof Uint8Array)) {
    throw new TypeError(`${operation}: the cipher text must be a string, Buffer or Uint8Array, got ${typeName(cipher)}`);
  }
  const at = fromString ? (i) => cipher.charCodeAt(i) : (i) => cipher[i];
  let start = 0;
  let end = cipher.length;
  while (start < end && isWhite(at(start))) start += 1;
  while (end > start && isWhite(at(end - 1))) end -= 1;
  const refuse = (reason) => new KorinError(operation, codes.NOT_A_CIPHER_TEXT, { reason });
  // Characters are counted by code point, so a pair of surrogates is one.
  let position = 0;
  for (let i = start; i < end; i += 1) {
    position += 1;
    let unit = at(i);
    if (fromString && unit >= 0xd800 && unit <= 0xdbff && i + 1 < end) {
      const low = at(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        unit = cipher.codePointAt(i);
        i += 1;
      }
    }
    if (fromString && unit > 0x7f) throw refuse(`character ${position} (${shown(unit, true)}) is not a hexadecimal digit`);
    if (!lenient && !isHexDigit(unit)) {
      throw refuse(`character ${position} (${shown(unit, fromString)}) is not a hexadecimal digit`);
    }
  }
  const length = end - start;
  if (!lenient && length > 0 && length < 6) throw refuse('it is shorter than six characters');
  if (!lenient && length % 2 !== 0) throw refuse('it has an odd number of characters');
  if (length >= INT32_MAX) throw new RangeError(`${operation}: a cipher text of ${length} characters is longer than the library takes`);
  const bytes = fromString
    ? Buffer.from(cipher.slice(start, end), 'latin1')
    : Buffer.from(cipher.buffer, cipher.byteOffset + start, length);
  if (bytes.includes(0)) throw new KorinError(operation, codes.EMBEDDED_NUL);
  return withTerminator(bytes);
}

// ---------------------------------------------------------- reused buffers

// The text calls work in buffers they reuse, one set for each thread (a
// worker thread loads its own copy of this module), instead of allocating
// for each call: FIRST takes the plain text, SECOND the output
// or the compared plain text, KEY the key, each with its terminator. They
// start with room for a text of INITIAL_TEXT bytes (the header's sizes), grow
// to what a call needs up to REUSED_MOST bytes, and are wiped after every
// call; a longer text gets a buffer of its own, wiped too. The file
// operations, which may run on a worker thread meanwhile, keep their own.
const INITIAL_TEXT = 256;
const REUSED_MOST = 64 * 1024;
const FIRST = 0;
const SECOND = 1;
const KEY = 2;
const reused = [
  Buffer.alloc(sizes.cipherText(INITIAL_TEXT)),
  Buffer.alloc(sizes.cipherText(INITIAL_TEXT)),
  Buffer.alloc(INITIAL_TEXT + 1),
];
const resultCode = new Int32Array(1);

// A buffer of at least `size` bytes: the reused one `slot` (FIRST, SECOND,
// KEY), grown if need be, or one of its own for a long text.
function room(slot, size) {
  const buffer = reused[slot];
  if (buffer.length >= size) return buffer;
  if (size > REUSED_MOST) return Buffer.alloc(size);
  let length = buffer.length;
  while (length < size) length *= 2;
  reused[slot] = Buffer.alloc(Math.min(length, REUSED_MOST));
  return reused[slot];
}

// A text or key with its terminator, as `terminated` makes it, put in the
// reused buffer `slot`. A string in UTF-8 and bytes without NUL are copied
// in; anything else takes `terminated`'s path, with its errors. The bytes
// (without the terminator) are held.length.
function held(operation, value, encoding, what, slot) {
  // UTF-8 takes at most three bytes for each UTF-16 unit.
  if (typeof value === 'string' && encoding === 'utf8' && value.length < INT32_MAX / 3 &&
      !value.includes('\0') && wellFormed(value)) {
    const buffer = room(slot, 3 * value.length + 1);
    const length = utf8.encodeInto(value, buffer).written;
    buffer[length] = 0;
    return { buffer, length };
  }
  if (value instanceof Uint8Array && value.length < INT32_MAX && !value.includes(0)) {
    const buffer = room(slot, value.length + 1);
    buffer.set(value, 0);
    buffer[value.length] = 0;
    return { buffer, length: value.length };
  }
  const bytes = terminated(operation, value, encoding, what);
  return { buffer: bytes, length: bytes.length - 1 };
}

const HEXADECIMAL = /^[0-9a-fA-F]*$/;
const utf8 = new TextEncoder();

// A cipher text as the library's decrypt and compare take it, with its
// length in bytes: a string of 6 + 2n hexadecimal digits and nothing else
// as it is (koffi copies it for the call, one byte a digit; a cipher text
// is no secret); anything else as `cipherBytes` makes it, with its errors.
function heldCipher(operation, cipher, lenient) {
  if (!lenient && typeof cipher === 'string') {
    const length = cipher.length;
    if (length >= 6 && length % 2 === 0 && length < INT32_MAX && HEXADECIMAL.test(cipher)) {
      return { value: cipher, length };
    }
  }
  const bytes = cipherBytes(operation, cipher, lenient);
  return { value: bytes, length: bytes.length - 1 };
}

// TypedArray's own fill: Buffer's checks its arguments at some cost.
const fillBytes = Uint8Array.prototype.fill;

function wipe(text) {
  if (text !== undefined) fillBytes.call(text.buffer, 0, 0, text.length + 1);
}

// ------------------------------------------------------------------ addon

// The addon takes strings as UTF-8 and bytes as they are, and checks them
// itself; in another encoding the package encodes and checks the strings
// first, in the order its own calls do.
function takesStrings(encoding) {
  return encoding === 'utf8' || encoding === 'buffer';
}

// `call` over the terminated bytes of each [value, what] of `values` in
// `encoding` (without the terminator), which are wiped after.
function encodedCall(operation, encoding, values, call) {
  const held = [];
  try {
    for (const [value, what] of values) held.push(terminated(operation, value, encoding, what));
    return call(...held.map((bytes) => bytes.subarray(0, bytes.length - 1)));
  } finally {
    for (const bytes of held) fillBytes.call(bytes, 0);
  }
}

function addonEncrypt(operation, plain, key, encoding) {
  if (takesStrings(encoding)) return addon.encrypt(plain, key);
  return encodedCall(operation, encoding, [[plain, 'plain text'], [key, 'key']], addon.encrypt);
}

function addonDecrypt(operation, cipher, key, encoding, lenient) {
  if (takesStrings(encoding)) return addon.decrypt(cipher, key, encoding === 'buffer', lenient);
  const cipherText = cipherBytes(operation, cipher, lenient);
  const plain = encodedCall(operation, encoding, [[key, 'key']],
    (keyBytes) => addon.decrypt(untilTerminator(cipherText), keyBytes, true, true));
  try {
    return decode(operation, plain, encoding);
  } finally {
    fillBytes.call(plain, 0);
  }
}

// ------------------------------------------------------------------- texts

// The library's encrypt and decrypt over a text and key already held, into
// the reused output buffer; every buffer that held a secret is wiped after.
function encryptHeld(operation, text, key) {
  let output;
  try {
    const n = text.length;
    const size = sizes.cipherText(n);
    if (size > INT32_MAX || size > bufferLimits.MAX_LENGTH || size - 1 > bufferLimits.MAX_STRING_LENGTH) {
      throw new RangeError(`${operation}: a plain text of ${n} bytes has a cipher text of ${size - 1} characters, ` +
        'longer than a string or the library can hold');
    }
    output = { buffer: room(SECOND, size), length: size - 1 };
    check(operation, library().encrypt(text.buffer, output.buffer, key.buffer, resultCode));
    return output.buffer.toString('latin1', 0, size - 1);
  } finally {
    wipe(text);
    wipe(output);
  }
}

function decryptHeld(operation, cipherText, key, encoding) {
  let output;
  try {
    const size = sizes.plainText(cipherText.length);
    output = { buffer: room(SECOND, size), length: size - 1 };
    check(operation, library().decrypt(cipherText.value, output.buffer, key.buffer, resultCode));
    const end = output.buffer.indexOf(0);
    if (encoding === 'buffer') {
      const plain = Buffer.allocUnsafe(end);
      output.buffer.copy(plain, 0, 0, end);
      return plain;
    }
    if (encoding === 'utf8') {
      // The common case without a view of the output: a text holding no
      // U+FFFD was read whole (see decode).
      const text = output.buffer.toString('utf8', 0, end);
      if (!text.includes('\ufffd')) return text;
    }
    return decode(operation, output.buffer.subarray(0, end), encoding);
  } finally {
    wipe(output);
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
// part of it. `options.lenient` skips the check that the cipher text is
// 6 + 2n hexadecimal digits.
function decrypt(cipher, key, options) {
  const operation = 'decrypt';
  const encoding = encodingName(operation, options?.encoding);
  if (addon !== null) return addonDecrypt(operation, cipher, key, encoding, Boolean(options?.lenient));
  const cipherText = heldCipher(operation, cipher, Boolean(options?.lenient));
  let keyBytes;
  try {
    keyBytes = held(operation, key, encoding, 'key', KEY);
    return decryptHeld(operation, cipherText, keyBytes, encoding);
  } finally {
    wipe(keyBytes);
  }
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text throws rather than answering false.
function matches(cipher, plain, key, options) {
  const operation = 'compare';
  const encoding = encodingName(operation, options?.encoding);
  if (addon !== null) {
    const lenient = Boolean(options?.lenient);
    if (takesStrings(encoding)) return addon.compare(cipher, plain, key, lenient);
    const cipherText = cipherBytes(operation, cipher, lenient);
    return encodedCall(operation, encoding, [[plain, 'plain text'], [key, 'key']],
      (plainBytes, keyBytes) => addon.compare(untilTerminator(cipherText), plainBytes, keyBytes, true));
  }
  let plainBytes;
  let keyBytes;
  try {
    const cipherText = heldCipher(operation, cipher, Boolean(options?.lenient));
    plainBytes = held(operation, plain, encoding, 'plain text', SECOND);
    keyBytes = held(operation, key, encoding, 'key', KEY);
    const code = library().compare(cipherText.value, plainBytes.buffer, keyBytes.buffer, resultCode);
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

// The key of a bulk call, checked once for all of its items.
function bulkKey(operation, key, encoding, tooShort) {
  const keyBytes = held(operation, key, encoding, 'key', KEY);
  if (keyBytes.length < sizes.MIN_KEY_LENGTH) {
    wipe(keyBytes);
    throw new KorinError(operation, tooShort);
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
    : (cipher) => decryptHeld(operation, heldCipher(operation, cipher, lenient), keyBytes, encoding);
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

const AT_FDCWD = -100;
const AT_SYMLINK_FOLLOW = 0x400;
// __O_TMPFILE | O_DIRECTORY where O_DIRECTORY is 0o200000; other
// architectures use the exclusive temporary file.
const O_TMPFILE = ['x64', 'ia32', 'arm64', 'riscv64', 's390x', 'loong64'].includes(process.arch) ? 0o20200000 : 0;
const O_NOFOLLOW = fs.constants.O_NOFOLLOW || 0;
const O_NONBLOCK = fs.constants.O_NONBLOCK || 0;
const SEPARATORS = process.platform === 'win32' ? [0x2f, 0x5c] : [0x2f];

// The system's wording for a Node errno (negative on POSIX).
function describeErrno(errno) {
  const functions = libc();
  if (functions && errno < 0) return functions.strerror(-errno);
  const entry = util.getSystemErrorMap().get(errno);
  const text = entry ? entry[1] : `error ${errno}`;
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The details KorinError carries for a system error `error` about `path`.
function systemDetails(error, path, reading) {
  return {
    system: {
      path,
      reading,
      syscall: error.syscall,
      systemCode: error.code,
      errno: error.errno,
      description: describeErrno(error.errno),
      cause: error,
    },
  };
}

// A Node-style system error from libc's errno after a call through koffi.
function libcError(syscall) {
  const errno = -koffi.errno();
  const error = new Error(`${syscall}: ${describeErrno(errno)}`);
  error.errno = errno;
  error.code = util.getSystemErrorName(errno);
  error.syscall = syscall;
  return error;
}

// Why `input` cannot be read, as a Node system error, or null when it can.
// A FIFO is opened without waiting for a writer and not read.
function inputFault(input) {
  let fd;
  try {
    fd = fs.openSync(input, fs.constants.O_RDONLY | O_NONBLOCK);
    const stat = fs.fstatSync(fd);
    if (stat.isFile() || stat.isDirectory()) fs.readSync(fd, Buffer.alloc(1), 0, 1, 0);
    return null;
  } catch (error) {
    return error.syscall ? error : null;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Throws the failure of an operation whose library call gave `code`, with the
// system's reason where the input can be seen to be unreadable.
function fileFailure(operation, code, input, inputArgument) {
  if (code === codes.FILE_INPUT_FAILED) {
    const fault = inputFault(input);
    if (fault) return new KorinError(operation, code, systemDetails(fault, inputArgument, true));
  }
  return new KorinError(operation, code);
}

// The output could not be prepared because of `error`: the library opens the
// input first, so an unreadable input is reported before the output.
function preparationFailure(operation, error, paths) {
  const fault = inputFault(paths.input);
  if (fault) return new KorinError(operation, codes.FILE_INPUT_FAILED, systemDetails(fault, paths.inputArgument, true));
  return new KorinError(operation, codes.FILE_OUTPUT_FAILED, systemDetails(error, paths.outputArgument, false));
}

function folderAndName(bytes) {
  let cut = -1;
  for (const separator of SEPARATORS) cut = Math.max(cut, bytes.lastIndexOf(separator));
  if (cut < 0) return { folder: Buffer.from('.'), name: bytes };
  return { folder: bytes.subarray(0, cut === 0 ? 1 : cut), name: bytes.subarray(cut + 1) };
}

function temporaryName(folder, name) {
  const tail = Buffer.from(`.${crypto.randomBytes(8).toString('hex')}.tmp`);
  const prefix = folder.length === 1 && SEPARATORS.includes(folder[0]) ? folder : Buffer.concat([folder, Buffer.from('/')]);
  // The name is kept short enough for the folder's name limit.
  return Buffer.concat([prefix, Buffer.from('.'), name.subarray(0, 200), tail]);
}

function sameFile(a, b) {
  return a.dev === b.dev && a.ino === b.ino;
}

// What `path` leads to, or null where it cannot be seen (the later open
// reports why).
function statOrNull(path) {
  try {
    return fs.statSync(path, { bigint: true, throwIfNoEntry: false }) || null;
  } catch {
    return null;
  }
}

// The mode the output gets: a replaced file of the caller's keeps its
// permission bits (never setuid, setgid or sticky); a new decrypted output
// 0600, a new cipher text 0666 less the umask.
function finalMode(existing, decrypting) {
  const owned = existing && (typeof process.geteuid !== 'function' || existing.uid === BigInt(process.geteuid()));
  if (owned) return Number(existing.mode & 0o777n);
  return decrypting ? 0o600 : 0o666 & ~process.umask();
}

function syncFolder(folder) {
  if (process.platform === 'win32') return;
  try {
    const fd = fs.openSync(folder, fs.constants.O_RDONLY);
    try {
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    // the output is in place; only its durability is less certain
  }
}

// An output that the library writes to directly: a pipe, FIFO or device.
function directOutput(output) {
  return { target: withTerminator(output), commit() {}, abort() {} };
}

// An unnamed file in the output's folder (Linux O_TMPFILE), named only once
// complete: null where the folder's file system does not offer it.
function unnamedOutput(operation, paths, existing, decrypting) {
  const functions = libc();
  if (!O_TMPFILE || !functions) return null;
  const { folder, name } = folderAndName(paths.output);
  let fd;
  try {
    fd = fs.openSync(folder, fs.constants.O_RDWR | O_TMPFILE, 0o600);
  } catch (error) {
    if (['EOPNOTSUPP', 'EISDIR', 'EINVAL', 'ENOTSUP'].includes(error.code)) return null;
    throw preparationFailure(operation, error, paths);
  }
  const self = Buffer.from(`/proc/self/fd/${fd}`);
  if (!fs.existsSync(self)) {
    // Without /proc the library cannot reach the unnamed file.
    fs.closeSync(fd);
    return null;
  }
  const link = (to) => functions.linkat(AT_FDCWD, withTerminator(self), AT_FDCWD, withTerminator(to), AT_SYMLINK_FOLLOW);
  return {
    target: withTerminator(self),
    commit() {
      try {
        fs.fchmodSync(fd, finalMode(existing, decrypting));
        fs.fsyncSync(fd);
        if (!existing) {
          if (link(paths.output) === 0) return;
          const error = libcError('linkat');
          if (error.code !== 'EEXIST') throw error;
        }
        let temporary = temporaryName(folder, name);
        while (link(temporary) !== 0) {
          const error = libcError('linkat');
          if (error.code !== 'EEXIST') throw error;
          temporary = temporaryName(folder, name);
        }
        try {
          fs.renameSync(temporary, paths.output);
        } catch (error) {
          fs.rmSync(temporary, { force: true });
          throw error;
        }
      } finally {
        fs.closeSync(fd);
        fd = undefined;
        syncFolder(folder);
      }
    },
    abort() {
      if (fd !== undefined) fs.closeSync(fd);
      fd = undefined;
    },
  };
}

// A temporary file made exclusively in the output's folder, renamed over the
// output once complete and removed after a failure.
function temporaryOutput(operation, paths, existing, decrypting) {
  const { folder, name } = folderAndName(paths.output);
  let temporary;
  let made;
  for (;;) {
    temporary = temporaryName(folder, name);
    let fd;
    try {
      fd = fs.openSync(temporary, fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_WRONLY | O_NOFOLLOW, 0o600);
    } catch (error) {
      if (error.code === 'EEXIST') continue;
      throw preparationFailure(operation, error, paths);
    }
    try {
      made = fs.fstatSync(fd, { bigint: true });
    } finally {
      fs.closeSync(fd);
    }
    break;
  }
  const remove = () => fs.rmSync(temporary, { force: true });
  return {
    target: withTerminator(temporary),
    commit() {
      try {
        // The library reopened the file by name; it must still be the one made here.
        const now = fs.lstatSync(temporary, { bigint: true });
        if (!now.isFile() || !sameFile(now, made)) {
          throw Object.assign(new Error('the temporary file was replaced'), { code: 'EEXIST', errno: -17, syscall: 'lstat' });
        }
        const fd = fs.openSync(temporary, fs.constants.O_RDWR | O_NOFOLLOW);
        try {
          if (!sameFile(fs.fstatSync(fd, { bigint: true }), made)) {
            throw Object.assign(new Error('the temporary file was replaced'), { code: 'EEXIST', errno: -17, syscall: 'open' });
          }
          if (process.platform !== 'win32') fs.fchmodSync(fd, finalMode(existing, decrypting));
          fs.fsyncSync(fd);
        } finally {
          fs.closeSync(fd);
        }
        fs.renameSync(temporary, paths.output);
      } catch (error) {
        remove();
        throw error;
      }
      syncFolder(folder);
    },
    abort: remove,
  };
}

// Where the library writes `paths.output`, and how that becomes the output:
// never a change to an existing output unless the operation succeeds.
function prepareOutput(operation, paths, decrypting) {
  const { output } = paths;
  const existing = statOrNull(output);
  if (existing) {
    const input = statOrNull(paths.input);
    if (input && sameFile(input, existing)) throw new KorinError(operation, codes.FILE_OUTPUT_FAILED);
    if (!existing.isFile()) return directOutput(output);
  }
  const last = output[output.length - 1];
  if (output.length === 0 || SEPARATORS.includes(last)) return directOutput(output);
  // A non-ASCII path on Windows is in the ANSI code page, which Node's fs
  // cannot name, so the library writes it directly.
  if (process.platform === 'win32' && output.some((byte) => byte > 0x7f)) return directOutput(output);
  return (process.platform === 'linux' && unnamedOutput(operation, paths, existing, decrypting)) ||
    temporaryOutput(operation, paths, existing, decrypting);
}

const FILE_FUNCTIONS = { encrypt_file: 'encryptf', decrypt_file: 'decryptf' };

// Checks the arguments of a file operation and prepares its output; returns
// the library's arguments and what to do with its result.
function startFile(operation, input, output, key, options) {
  const encoding = encodingName(operation, options?.encoding);
  const paths = {
    input: pathBytes(operation, input, 'input'),
    output: pathBytes(operation, output, 'output'),
    inputArgument: input,
    outputArgument: output,
  };
  const keyBytes = terminated(operation, key, encoding, 'key');
  // Loaded first, so that a missing library leaves no prepared output behind.
  const call = library()[FILE_FUNCTIONS[operation]];
  const plan = prepareOutput(operation, paths, operation === 'decrypt_file');
  return {
    call,
    args: [withTerminator(paths.input), plan.target, keyBytes, new Int32Array(1)],
    finish(code) {
      if (code !== codes.OK) {
        plan.abort();
        throw fileFailure(operation, code, paths.input, input);
      }
      try {
        plan.commit();
      } catch (error) {
        throw error.syscall
          ? new KorinError(operation, codes.FILE_OUTPUT_FAILED, systemDetails(error, output, false))
          : error;
      }
    },
    abort: () => plan.abort(),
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

// Encrypts the file `input` into the cipher-text file `output`.
function encryptFile(input, output, key, options) {
  runFile('encrypt_file', input, output, key, options);
}

// Decrypts the cipher-text file `input` into `output`.
function decryptFile(input, output, key, options) {
  runFile('decrypt_file', input, output, key, options);
}

// The file operations on a worker thread, as Promises.
const promises = Object.freeze({
  encryptFile: (input, output, key, options) => runFileAsync('encrypt_file', input, output, key, options),
  decryptFile: (input, output, key, options) => runFileAsync('decrypt_file', input, output, key, options),
});

// The library's version text.
function version() {
  if (addon !== null) return addon.version();
  const text = Buffer.alloc(sizes.VERSION_TEXT);
  library().encrypt_version(text);
  return untilTerminator(text).toString('latin1');
}

module.exports = {
  KorinError,
  LIBRARY_VARIABLE,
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
};
