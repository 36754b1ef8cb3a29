'use strict';
// korin-encrypt for Node.js: texts and files in the korin_encrypt format, over
// the installed library through koffi.
//
// The library is the file named by the environment variable
// KORIN_ENCRYPT_LIBRARY, else it is loaded by name from the system's library
// search path, on first use. Strings go to it as UTF-8 unless another Buffer
// encoding is named; Buffers and Uint8Arrays go unchanged. A failure throws
// KorinError, whose `code` is the library's result code. The format is a
// legacy obfuscation, not modern cryptography.

const koffi = require('koffi');

const LIBRARY_VARIABLE = 'KORIN_ENCRYPT_LIBRARY';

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
  // Not the library's: an argument held a NUL byte, which the library would
  // take as its end.
  EMBEDDED_NUL: 100,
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

const KEY_TOO_SHORT = 'key shorter than 5 bytes';
const BAD_CHECKSUM = 'checksum mismatch: wrong key or damaged cipher text';
const OUTPUT_FAILED = 'output file cannot be written, or is the input file itself';

// What each result code means, per operation.
const messages = {
  encrypt: { [codes.ENCRYPT_KEY_TOO_SHORT]: KEY_TOO_SHORT, [codes.ENCRYPT_PLAIN_EMPTY]: 'plain text empty' },
  decrypt: {
    [codes.DECRYPT_KEY_TOO_SHORT]: KEY_TOO_SHORT,
    [codes.DECRYPT_CIPHER_EMPTY]: 'cipher text empty',
    [codes.DECRYPT_CHECKSUM_MISMATCH]: BAD_CHECKSUM,
  },
  compare: {
    [codes.DECRYPT_KEY_TOO_SHORT]: KEY_TOO_SHORT,
    [codes.DECRYPT_CIPHER_EMPTY]: 'cipher text empty',
    [codes.COMPARE_DIFFERENT]: 'texts differ',
    [codes.DECRYPT_CHECKSUM_MISMATCH]: BAD_CHECKSUM,
  },
  encrypt_file: {
    [codes.FILE_INPUT_FAILED]: 'input file cannot be opened or read, or changed while read',
    [codes.FILE_OUTPUT_FAILED]: OUTPUT_FAILED,
    [codes.FILE_KEY_TOO_SHORT]: KEY_TOO_SHORT,
  },
  decrypt_file: {
    [codes.FILE_INPUT_FAILED]: 'input file cannot be opened or read',
    [codes.FILE_OUTPUT_FAILED]: OUTPUT_FAILED,
    [codes.FILE_KEY_TOO_SHORT]: KEY_TOO_SHORT,
    [codes.FILE_CHECKSUM_MISMATCH]: 'checksum mismatch: wrong key, damaged or truncated cipher-text file',
  },
};

// A failed operation: `operation` names it, `code` is its result code.
class KorinError extends Error {
  constructor(operation, code) {
    const text =
      code === codes.EMBEDDED_NUL
        ? 'key or text holds a NUL byte'
        : (messages[operation] || {})[code] || 'unexpected result code';
    super(`${operation}: ${text} (${code})`);
    this.name = 'KorinError';
    this.operation = operation;
    this.code = code;
  }
}

function libraryNames() {
  if (process.platform === 'win32') return ['korin_encrypt.dll'];
  if (process.platform === 'darwin') return ['libkorin_encrypt.1.dylib', 'libkorin_encrypt.dylib'];
  return ['libkorin_encrypt.so.1', 'libkorin_encrypt.so'];
}

function bind(path, handle) {
  // On 32-bit Windows the text family is __stdcall, the rest __cdecl; koffi
  // would apply __stdcall on every 32-bit x86 system, so it is named only there.
  const text = process.platform === 'win32' && process.arch === 'ia32' ? '__stdcall ' : '';
  const integer = (name) =>
    handle.func(`int32_t ${name}(const uint8_t *first, uint8_t *second, const uint8_t *key, int32_t *result)`);
  const textual = (name) =>
    handle.func(`void ${text}${name}(const uint8_t *first, uint8_t *second, const uint8_t *key, uint8_t *result_text)`);
  return Object.freeze({
    path,
    encrypt: integer('encrypt'),
    decrypt: integer('decrypt'),
    compare: integer('compare'),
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

// The bytes of a text or key, with a terminator; a NUL inside would cut it short.
function terminated(operation, value, encoding) {
  let bytes;
  if (typeof value === 'string') bytes = Buffer.from(value, encoding);
  else if (value instanceof Uint8Array) bytes = Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  else throw new TypeError(`${operation}: expected a string, Buffer or Uint8Array, got ${typeof value}`);
  if (bytes.includes(0)) throw new KorinError(operation, codes.EMBEDDED_NUL);
  return Buffer.concat([bytes, Buffer.alloc(1)]);
}

// A path as the library opens it. Strings are UTF-8; the Windows library opens
// paths in the ANSI code page, which Node cannot encode, so there a non-ASCII
// path must come as a Buffer in that code page.
function pathBytes(operation, path) {
  if (typeof path === 'string' && process.platform === 'win32' && /[^\x00-\x7f]/.test(path)) {
    throw new RangeError(`${operation}: pass a non-ASCII path as a Buffer in the ANSI code page: ${path}`);
  }
  return terminated(operation, path, 'utf8');
}

function untilTerminator(buffer) {
  const end = buffer.indexOf(0);
  return end < 0 ? buffer : buffer.subarray(0, end);
}

function check(operation, code) {
  if (code !== codes.OK) throw new KorinError(operation, code);
}

function encodingOf(options) {
  return (options && options.encoding) || 'utf8';
}

// The cipher text of `plain`: 6 + 2n lowercase hexadecimal digits.
function encrypt(plain, key, options) {
  const operation = 'encrypt';
  const plainBytes = terminated(operation, plain, encodingOf(options));
  const output = Buffer.alloc(sizes.cipherText(plainBytes.length - 1));
  check(operation, library().encrypt(plainBytes, output, terminated(operation, key, encodingOf(options)), new Int32Array(1)));
  return untilTerminator(output).toString('latin1');
}

// The text that `cipher` holds, as a string in `options.encoding` (UTF-8), or
// as a Buffer with { encoding: 'buffer' }. Bytes that decode to zero are not
// part of it.
function decrypt(cipher, key, options) {
  const operation = 'decrypt';
  const encoding = encodingOf(options);
  const textEncoding = encoding === 'buffer' ? 'utf8' : encoding;
  const cipherBytes = terminated(operation, cipher, 'latin1');
  const output = Buffer.alloc(sizes.plainText(cipherBytes.length - 1));
  check(operation, library().decrypt(cipherBytes, output, terminated(operation, key, textEncoding), new Int32Array(1)));
  const plain = Buffer.from(untilTerminator(output));
  return encoding === 'buffer' ? plain : plain.toString(encoding);
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text throws rather than answering false.
function matches(cipher, plain, key, options) {
  const operation = 'compare';
  const encoding = encodingOf(options);
  const code = library().compare(
    terminated(operation, cipher, 'latin1'),
    terminated(operation, plain, encoding),
    terminated(operation, key, encoding),
    new Int32Array(1),
  );
  if (code === codes.COMPARE_DIFFERENT) return false;
  check(operation, code);
  return true;
}

// Runs the library's file function `name` as `operation`.
function runFile(operation, name, input, output, key, options) {
  const code = library()[name](
    pathBytes(operation, input),
    pathBytes(operation, output),
    terminated(operation, key, encodingOf(options)),
    new Int32Array(1),
  );
  check(operation, code);
}

// Encrypts the file `input` into the cipher-text file `output`.
function encryptFile(input, output, key, options) {
  runFile('encrypt_file', 'encryptf', input, output, key, options);
}

// Decrypts the cipher-text file `input` into `output`; after a failure
// `output` is left empty.
function decryptFile(input, output, key, options) {
  runFile('decrypt_file', 'decryptf', input, output, key, options);
}

// The library's version text.
function version() {
  const text = Buffer.alloc(sizes.VERSION_TEXT);
  library().encrypt_version(text);
  return untilTerminator(text).toString('latin1');
}

module.exports = {
  KorinError,
  LIBRARY_VARIABLE,
  codes,
  sizes,
  encrypt,
  decrypt,
  matches,
  encryptFile,
  decryptFile,
  version,
  library,
};
