'use strict';
// The Node.js binding against the built library, under node --test.
const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, beforeEach, afterEach } = require('node:test');

const korin = require('..');

const KEY = 'a key of some length';
// Every byte one more than KEY's: each decoded byte is off by one, so the
// checksum of a text shorter than 256 bytes cannot match by chance.
const WRONG_KEY = 'b!lfz!pg!tpnf!mfohui';
// Made with the library at a fixed second: this text under this key, as UTF-8.
const KNOWN_PLAIN = 'Grüße aus Köln';
const KNOWN_KEY = 'Schlüssel';
const KNOWN_CIPHER = '2604071237403a3418c692d9f248efd24b31efd9';
// Windows (also under Wine) has no permission bits, no errno for a file the
// system refuses and no share-nothing default: the tests that differ there
// name what Windows does instead.
const WINDOWS = process.platform === 'win32';

function assertCipherText(cipher, plainLength) {
  assert.equal(cipher.length, korin.sizes.cipherText(plainLength) - 1);
  assert.match(cipher, /^[0-9a-f]*$/);
}

function expectFailure(operation, code, call) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof korin.KorinError, String(error));
    assert.equal(error.operation, operation);
    assert.equal(error.code, code);
    assert.ok(error.message.startsWith(`${operation}: `), error.message);
    return true;
  });
}

let folder;
beforeEach(() => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korin-node-'));
});
afterEach(() => {
  fs.rmSync(folder, { recursive: true, force: true });
});

describe('texts', () => {
  test('the known cipher text decrypts, to a string or a Buffer', () => {
    assert.equal(korin.decrypt(KNOWN_CIPHER, KNOWN_KEY), KNOWN_PLAIN);
    assert.deepEqual(korin.decrypt(KNOWN_CIPHER, Buffer.from(KNOWN_KEY), { encoding: 'buffer' }),
      Buffer.from(KNOWN_PLAIN));
  });

  test('a named encoding is used for text and key', () => {
    const cipher = korin.encrypt('Grüße', 'Schlüssel', { encoding: 'latin1' });
    assertCipherText(cipher, 5);
    assert.deepEqual(korin.decrypt(cipher, Buffer.from('Schlüssel', 'latin1'), { encoding: 'buffer' }),
      Buffer.from('Grüße', 'latin1'));
    assert.equal(korin.decrypt(cipher, 'Schlüssel', { encoding: 'latin1' }), 'Grüße');
    assert.equal(korin.matches(cipher, 'GRüßE', 'Schlüssel', { encoding: 'latin1' }), true);
  });

  test('every nonzero byte round-trips', () => {
    const plain = Uint8Array.from({ length: 255 }, (_, i) => i + 1);
    const cipher = korin.encrypt(plain, KEY);
    assertCipherText(cipher, plain.length);
    assert.deepEqual(korin.decrypt(cipher, KEY, { encoding: 'buffer' }), Buffer.from(plain));
  });

  test('texts short and long round-trip, as strings and as bytes', () => {
    // Lengths on either side of the buffers a call keeps on the stack, in
    // characters of one, two and four bytes of UTF-8.
    for (const unit of ['a', '\u00e9', '\u{1f600}']) {
      for (const count of [1, 300, 682, 683, 1023, 1024, 2047, 2048, 5000]) {
        const plain = unit.repeat(count);
        const key = `${KEY}${unit.repeat(count)}`;
        const cipher = korin.encrypt(plain, key);
        assertCipherText(cipher, Buffer.byteLength(plain));
        assert.equal(korin.decrypt(cipher, key), plain);
        assert.equal(korin.decrypt(`\n ${cipher}\t`, Buffer.from(key)), plain);
        assert.equal(korin.decrypt(Buffer.from(cipher), key, { lenient: true }), plain);
        assert.equal(korin.matches(` ${cipher} `, unit === 'a' ? plain.toUpperCase() : plain, key), true);
        assert.equal(korin.decrypt(korin.encrypt(Buffer.from(plain), Buffer.from(key)), key), plain);
      }
    }
  });

  test('keys and cipher texts of every length up to past the first kept sizes reach the library whole', () => {
    // The work buffers are kept and grown at any size, and a string is
    // written into one as it is first, then again into a larger one where it
    // may not have fit: a key ending in a character of two, three or four
    // bytes, and a cipher text with one after its digits, on either side of
    // each size a buffer takes.
    const plain = 'a plain text';
    for (let count = 0; count <= 520; count += 1) {
      for (const unit of ['\u00e9', '\u20ac', '\u{1f600}']) {
        const key = `${KEY}${'k'.repeat(count)}${unit}`;
        assert.equal(korin.decrypt(korin.encrypt(plain, Buffer.from(key)), key), plain, `key ${count} ${unit}`);
      }
      assert.throws(() => korin.decrypt(`${'0'.repeat(2 * count)}\u{1f600}`, KEY), (error) => {
        assert.equal(error.code, korin.codes.NOT_A_CIPHER_TEXT);
        assert.equal(error.reason, `character ${2 * count + 1} (byte 0xf0) is not a hexadecimal digit`);
        return true;
      }, `cipher text ${count}`);
    }
  });

  test('matches ignores ASCII case only', () => {
    const cipher = korin.encrypt('Mixed Case Text', KEY);
    const cases = [
      ['Mixed Case Text', true], ['MIXED CASE TEXT', true], ['mixed case text', true],
      ['Mixed Case Tex', false], ['Mixed Case Text!', false], ['', false],
    ];
    for (const [plain, expected] of cases) {
      assert.equal(korin.matches(cipher, plain, KEY), expected, plain);
    }
    assert.equal(korin.matches(korin.encrypt('Ä', KEY), 'ä', KEY), false);
  });

  test('version', () => {
    assert.equal(korin.version(), '1.05 22/08/2000 PQT');
  });

  test('the text family writes result texts', () => {
    const lib = korin.library();
    const key = Buffer.from(`${KEY}\0`);
    const output = Buffer.alloc(64);
    const cases = [
      [lib.pencrypt, '\0', key, '-4'],
      [lib.pencrypt, 'text\0', Buffer.from('four\0'), '-3'],
      [lib.pdecrypt, '01\0', key, '-6'],
      [lib.pdecrypt, `${KNOWN_CIPHER}\0`, Buffer.from(`${KNOWN_KEY}\0`), '0'],
    ];
    for (const [call, text, callKey, expected] of cases) {
      const resultText = Buffer.from([0xaa, 0xaa, 0xaa]);
      call(Buffer.from(text), output, callKey, resultText);
      assert.equal(resultText.subarray(0, resultText.indexOf(0)).toString(), expected, text);
    }
    assert.equal(output.subarray(0, output.indexOf(0)).toString(), KNOWN_PLAIN);
  });
});

describe('failures', () => {
  let plainFile;
  let cipherFile;
  beforeEach(() => {
    plainFile = path.join(folder, 'plain.bin');
    fs.writeFileSync(plainFile, Buffer.from([0, 1, 98, 0xff, 13, 10]));
    cipherFile = path.join(folder, 'plain.enc');
    korin.encryptFile(plainFile, cipherFile, KEY);
  });

  test('a wrong key raises a checksum mismatch and leaves the output as it was', () => {
    const output = path.join(folder, 'out');
    fs.writeFileSync(output, 'old content');
    expectFailure('decrypt', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.decrypt(KNOWN_CIPHER, WRONG_KEY));
    expectFailure('compare', korin.codes.DECRYPT_CHECKSUM_MISMATCH,
      () => korin.matches(KNOWN_CIPHER, KNOWN_PLAIN, WRONG_KEY));
    expectFailure('decrypt_file', korin.codes.FILE_CHECKSUM_MISMATCH,
      () => korin.decryptFile(cipherFile, output, WRONG_KEY));
    assert.equal(fs.readFileSync(output, 'utf8'), 'old content');
  });

  test("a short key raises with the operation's code", () => {
    const output = path.join(folder, 'out');
    const cases = [
      ['encrypt', korin.codes.ENCRYPT_KEY_TOO_SHORT, () => korin.encrypt('text', 'four')],
      ['decrypt', korin.codes.DECRYPT_KEY_TOO_SHORT, () => korin.decrypt(KNOWN_CIPHER, 'four')],
      ['compare', korin.codes.DECRYPT_KEY_TOO_SHORT, () => korin.matches(KNOWN_CIPHER, 'x', 'four')],
      ['encrypt_file', korin.codes.FILE_KEY_TOO_SHORT, () => korin.encryptFile(plainFile, output, 'four')],
      ['decrypt_file', korin.codes.FILE_KEY_TOO_SHORT, () => korin.decryptFile(cipherFile, output, 'four')],
    ];
    for (const [operation, code, call] of cases) expectFailure(operation, code, call);
  });

  test('other failures carry their codes', () => {
    const missing = path.join(folder, 'missing');
    expectFailure('encrypt', korin.codes.ENCRYPT_PLAIN_EMPTY, () => korin.encrypt('', KEY));
    expectFailure('decrypt', korin.codes.DECRYPT_CIPHER_EMPTY, () => korin.decrypt('', KEY));
    expectFailure('encrypt_file', korin.codes.FILE_INPUT_FAILED,
      () => korin.encryptFile(missing, path.join(folder, 'out'), KEY));
    expectFailure('decrypt_file', korin.codes.FILE_OUTPUT_FAILED,
      () => korin.decryptFile(cipherFile, path.join(missing, 'x'), KEY));
  });

  test('NUL bytes are refused, not cut, and wrong types are TypeErrors', () => {
    expectFailure('encrypt', korin.codes.EMBEDDED_NUL, () => korin.encrypt('text', `${KEY}\0tail`));
    expectFailure('compare', korin.codes.EMBEDDED_NUL, () => korin.matches(KNOWN_CIPHER, 'text\0more', KEY));
    expectFailure('decrypt_file', korin.codes.NUL_IN_PATH,
      () => korin.decryptFile(`${cipherFile}\0x`, path.join(folder, 'out'), KEY));
    expectFailure('encrypt_file', korin.codes.NUL_IN_PATH,
      () => korin.encryptFile(plainFile, Buffer.from(`${folder}/out\0x`), KEY));
    expectFailure('decrypt_file', korin.codes.EMBEDDED_NUL, () => korin.decryptFile(cipherFile, 'out', `${KEY}\0`));
    assert.throws(() => korin.encrypt(12, KEY), TypeError);
  });
});

describe('files', () => {
  test('a binary file round-trips under a non-ASCII name', () => {
    const data = Buffer.concat([Buffer.from(Array.from({ length: 256 * 8 }, (_, i) => i % 256)),
      Buffer.from([0, 0, 13, 10, 13])]);
    const source = path.join(folder, 'daten-ä.bin');
    const cipher = path.join(folder, 'daten-ä.enc');
    const copy = path.join(folder, 'daten-ä.out');
    fs.writeFileSync(source, data);
    korin.encryptFile(source, cipher, KEY);
    assertCipherText(fs.readFileSync(cipher, 'latin1'), data.length);
    korin.decryptFile(cipher, copy, KEY);
    assert.deepEqual(fs.readFileSync(copy), data);
  });

  test('a text file cipher text is a text cipher text', () => {
    const source = path.join(folder, 'text.txt');
    const cipher = path.join(folder, 'text.enc');
    fs.writeFileSync(source, `${KNOWN_PLAIN}\r\n`);
    korin.encryptFile(Buffer.from(source), Buffer.from(cipher), KNOWN_KEY);
    assert.equal(korin.decrypt(fs.readFileSync(cipher, 'latin1'), KNOWN_KEY), `${KNOWN_PLAIN}\r\n`);
  });
});

describe('location', () => {
  const tool = path.join(__dirname, 'cipher-tool.js');
  // The libraries are loaded by name for the text calls through koffi only.
  const koffiEnvironment = { ...process.env, [korin.BACKEND_VARIABLE]: 'koffi' };
  delete koffiEnvironment[korin.SAFE_LIBRARY_VARIABLE];
  const decryptWith = (env) =>
    spawnSync(process.execPath, [tool, 'decrypt', KNOWN_CIPHER, KNOWN_KEY], { env, encoding: 'utf8' });

  test('an unloadable library named by its variable names itself', () => {
    const cases = [
      [{ [korin.LIBRARY_VARIABLE]: path.join(folder, 'none.so') }, /KORIN_ENCRYPT_LIBRARY=.*none\.so cannot be loaded/],
      [{ [korin.SAFE_LIBRARY_VARIABLE]: path.join(folder, 'none.so') },
        /KORIN_ENCRYPT_SAFE_LIBRARY=.*none\.so cannot be loaded/],
    ];
    for (const [variables, message] of cases) {
      for (const backend of ['koffi', 'addon']) {
        if (backend === 'addon' && korin.backend !== 'addon') continue;
        const run = decryptWith({ ...koffiEnvironment, [korin.BACKEND_VARIABLE]: backend, ...variables });
        assert.notEqual(run.status, 0, `${backend} ${JSON.stringify(variables)}`);
        assert.match(run.stderr, message);
      }
    }
  });

  test('korin_encrypt_safe is the one beside korin_encrypt', () => {
    // Named by its variable, or the package's own copy for this platform.
    const library = korin.library().path;
    const script = 'const k = require(process.argv[1]); ' +
      'process.stdout.write(`${k.safeLibrary().path} ${k.decrypt(process.argv[2], process.argv[3])}`);';
    const run = spawnSync(process.execPath, ['-e', script, path.join(__dirname, '..'), KNOWN_CIPHER, KNOWN_KEY],
      { env: { ...koffiEnvironment, LD_LIBRARY_PATH: '' }, encoding: 'utf8' });
    assert.equal(run.stderr, '');
    const names = { win32: 'korin_encrypt_safe.dll', darwin: 'libkorin_encrypt_safe.1.dylib' };
    const safe = path.join(path.dirname(library), names[process.platform] ?? 'libkorin_encrypt_safe.so.1');
    assert.equal(run.stdout, `${safe} ${KNOWN_PLAIN}`);
  });

  test('without them the libraries come from the system search path', {
    skip: process.platform !== 'linux' &&
      'the search path tested is the loader\'s LD_LIBRARY_PATH; on Windows the package\'s own DLLs come first (the next test)',
  }, () => {
    const library = korin.library().path;
    const env = { ...koffiEnvironment, LD_LIBRARY_PATH: path.dirname(library) };
    delete env[korin.LIBRARY_VARIABLE];
    const found = decryptWith(env);
    assert.equal(found.stderr, '');
    assert.equal(found.stdout, `${KNOWN_PLAIN}\n`);
    delete env.LD_LIBRARY_PATH;
    const missing = decryptWith(env);
    assert.notEqual(missing.status, 0);
    assert.match(missing.stderr, /korin_encrypt library was not found: set KORIN_ENCRYPT_LIBRARY/);
  });

  const own = path.join(__dirname, '..', 'prebuilds', `${process.platform}-${process.arch}`);
  test('without them an installed package takes its own libraries for this platform', {
    skip: !fs.existsSync(own) && `the package here carries no prebuilds/${process.platform}-${process.arch}`,
  }, () => {
    const env = { ...koffiEnvironment };
    delete env[korin.LIBRARY_VARIABLE];
    const script = 'const k = require(process.argv[1]); ' +
      'process.stdout.write(`${k.library().path}|${k.safeLibrary().path}|${k.decrypt(process.argv[2], process.argv[3])}`);';
    const run = spawnSync(process.execPath, ['-e', script, path.join(__dirname, '..'), KNOWN_CIPHER, KNOWN_KEY],
      { env, encoding: 'utf8' });
    assert.equal(run.stderr, '');
    const [library, safe] = WINDOWS ? ['korin_encrypt.dll', 'korin_encrypt_safe.dll']
      : ['libkorin_encrypt.so.1', 'libkorin_encrypt_safe.so.1'];
    assert.equal(run.stdout, `${path.join(own, library)}|${path.join(own, safe)}|${KNOWN_PLAIN}`);
  });
});

describe('backend', () => {
  // The backend the package reports, and the text calls it makes, in a new process.
  const probe = 'const k = require(process.argv[1]); ' +
    'process.stdout.write(`${k.backend} ${k.decrypt(process.argv[2], process.argv[3])}`);';
  const run = (variables) => {
    const env = { ...process.env };
    delete env[korin.BACKEND_VARIABLE];
    delete env[korin.ADDON_VARIABLE];
    return spawnSync(process.execPath, ['-e', probe, path.join(__dirname, '..'), KNOWN_CIPHER, KNOWN_KEY],
      { env: { ...env, ...variables }, encoding: 'utf8' });
  };

  test('is the one this run expects', { skip: !process.env.KORIN_ENCRYPT_EXPECTED_BACKEND }, () => {
    assert.equal(korin.backend, process.env.KORIN_ENCRYPT_EXPECTED_BACKEND);
  });

  test('KORIN_ENCRYPT_BACKEND=koffi takes koffi, whatever addon there is', () => {
    const result = run({ [korin.BACKEND_VARIABLE]: 'koffi' });
    assert.equal(result.stderr, '');
    assert.equal(result.stdout, `koffi ${KNOWN_PLAIN}`);
  });

  test('an addon asked for that cannot load names itself; an unknown backend is refused', () => {
    const none = path.join(folder, 'none.node');
    const cases = [
      [{ [korin.ADDON_VARIABLE]: none }, /the addon .*none\.node cannot be loaded/],
      [{ [korin.ADDON_VARIABLE]: none, [korin.BACKEND_VARIABLE]: 'addon' }, /the addon .*none\.node cannot be loaded/],
      [{ [korin.BACKEND_VARIABLE]: 'ctypes' }, /KORIN_ENCRYPT_BACKEND must be 'addon' or 'koffi', not 'ctypes'/],
    ];
    for (const [env, message] of cases) {
      const result = run(env);
      assert.notEqual(result.status, 0, JSON.stringify(env));
      assert.match(result.stderr, message);
    }
  });
});

describe('cipher-text check', () => {
  // KNOWN_CIPHER with its second header field "04" written "+4", which the
  // library's field rules read as the same value.
  const LOOSE_CIPHER = `26+4${KNOWN_CIPHER.slice(4)}`;

  test('white space around a cipher text is dropped', () => {
    for (const cipher of [` ${KNOWN_CIPHER}\n`, `\t\r\n\v\f${KNOWN_CIPHER} \r\n`, KNOWN_CIPHER.toUpperCase(),
      Buffer.from(` ${KNOWN_CIPHER}\r\n`)]) {
      assert.equal(korin.decrypt(cipher, KNOWN_KEY), KNOWN_PLAIN, JSON.stringify(cipher));
      assert.equal(korin.matches(cipher, KNOWN_PLAIN, KNOWN_KEY), true, JSON.stringify(cipher));
    }
  });

  test('anything but 6 + 2n hexadecimal digits is not a cipher text, with the reason', () => {
    // A string is its UTF-8 bytes, as the library counts and shows them.
    const cases = [
      ['N/A', "character 1 ('N') is not a hexadecimal digit"],
      ['zz', "character 1 ('z') is not a hexadecimal digit"],
      [`${KNOWN_CIPHER}0`, 'it has an odd number of characters'],
      ['0123', 'it is shorter than six characters'],
      ['01234', 'it is shorter than six characters'],
      [`${KNOWN_CIPHER.slice(0, 8)} ${KNOWN_CIPHER.slice(8)}`, 'character 9 (byte 0x20) is not a hexadecimal digit'],
      [` 12z${KNOWN_CIPHER}`, "character 3 ('z') is not a hexadecimal digit"],
      ['1404855d\u0135a5b1564', 'character 9 (byte 0xc4) is not a hexadecimal digit'],
      ['1404855d\u00e9a5b1564', 'character 9 (byte 0xc3) is not a hexadecimal digit'],
      ['12\u{1f600}4567', 'character 3 (byte 0xf0) is not a hexadecimal digit'],
      ['1234\ud800567', 'character 5 (byte 0xef) is not a hexadecimal digit'],
      [Buffer.from([0x31, 0x32, 0x01, 0x34, 0x35, 0x36]), 'character 3 (byte 0x01) is not a hexadecimal digit'],
      [Buffer.from([0x31, 0x32, 0xc4, 0x34, 0x35, 0x36]), 'character 3 (byte 0xc4) is not a hexadecimal digit'],
      [`${KNOWN_CIPHER.slice(0, 10)}\0${KNOWN_CIPHER.slice(11)}`, 'character 11 (byte 0x00) is not a hexadecimal digit'],
      // Far into a long text, past what a call keeps on the stack.
      [`  ${'0'.repeat(5000)}\u00e9${'0'.repeat(99)}`, 'character 5001 (byte 0xc3) is not a hexadecimal digit'],
      [`${'0'.repeat(5000)}\u{1f600}`, 'character 5001 (byte 0xf0) is not a hexadecimal digit'],
      [Buffer.from(`${'0'.repeat(5000)}g0`), "character 5001 ('g') is not a hexadecimal digit"],
    ];
    for (const [cipher, reason] of cases) {
      for (const [operation, call] of [['decrypt', () => korin.decrypt(cipher, KNOWN_KEY)],
        ['compare', () => korin.matches(cipher, KNOWN_PLAIN, KNOWN_KEY)]]) {
        assert.throws(call, (error) => {
          assert.ok(error instanceof korin.KorinError, String(error));
          assert.equal(error.code, korin.codes.NOT_A_CIPHER_TEXT);
          assert.equal(error.reason, reason);
          const words = korin.messages[operation][korin.codes.NOT_A_CIPHER_TEXT];
          assert.equal(error.message, `${operation}: ${words}: ${reason} (102)`);
          return true;
        }, JSON.stringify(cipher));
      }
    }
  });

  test("a cipher text's fault is told before a key of the wrong type or encoding and a short key", () => {
    expectFailure('decrypt', korin.codes.NOT_A_CIPHER_TEXT, () => korin.decrypt('zz', null));
    expectFailure('decrypt', korin.codes.EMBEDDED_NUL, () => korin.decrypt('0123z5', 'k\0'));
    expectFailure('decrypt', korin.codes.NOT_A_CIPHER_TEXT, () => korin.decrypt('0123z5', 'k\ud800'));
    expectFailure('decrypt', korin.codes.NOT_A_CIPHER_TEXT, () => korin.decrypt('0123z5', 'key'));
    expectFailure('compare', korin.codes.NOT_A_CIPHER_TEXT, () => korin.matches('0123z5', null, null));
    expectFailure('decrypt', korin.codes.DECRYPT_KEY_TOO_SHORT, () => korin.decrypt(KNOWN_CIPHER, 'key'));
    assert.throws(() => korin.decrypt(KNOWN_CIPHER, 'k\ud800'), RangeError);
    expectFailure('decrypt', korin.codes.EMBEDDED_NUL, () => korin.decrypt(KNOWN_CIPHER, 'k\0'));
  });

  test('an empty cipher text goes to the library', () => {
    for (const cipher of ['', ' \r\n', Buffer.alloc(0)]) {
      expectFailure('decrypt', korin.codes.DECRYPT_CIPHER_EMPTY, () => korin.decrypt(cipher, KEY));
      expectFailure('compare', korin.codes.DECRYPT_CIPHER_EMPTY, () => korin.matches(cipher, 'x', KEY));
    }
  });

  test('lenient decodes by the field rules, still dropping white space', () => {
    expectFailure('decrypt', korin.codes.NOT_A_CIPHER_TEXT, () => korin.decrypt(LOOSE_CIPHER, KNOWN_KEY));
    const lenient = { lenient: true };
    assert.equal(korin.decrypt(` ${LOOSE_CIPHER}\n`, KNOWN_KEY, lenient), KNOWN_PLAIN);
    assert.equal(korin.decrypt(Buffer.from(LOOSE_CIPHER), KNOWN_KEY, lenient), KNOWN_PLAIN);
    assert.equal(korin.matches(LOOSE_CIPHER, KNOWN_PLAIN, KNOWN_KEY, lenient), true);
    // Not well-formed, so the library answers, not the check.
    expectFailure('decrypt', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.decrypt('zz00000000', KEY, lenient));
    expectFailure('compare', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.matches(`${KNOWN_CIPHER}0`, 'x', KEY, lenient));
  });

  test('a character other than ASCII is never cut to a byte, even when lenient', () => {
    // U+0137 cut to its low byte would read as the digit "7" of KNOWN_CIPHER.
    const cut = `${KNOWN_CIPHER.slice(0, 9)}\u0137${KNOWN_CIPHER.slice(10)}`;
    assert.equal(KNOWN_CIPHER[9], '7');
    expectFailure('decrypt', korin.codes.NOT_A_CIPHER_TEXT, () => korin.decrypt(cut, KNOWN_KEY));
    expectFailure('compare', korin.codes.NOT_A_CIPHER_TEXT, () => korin.matches(cut, KNOWN_PLAIN, KNOWN_KEY));
    const lenient = { lenient: true };
    expectFailure('decrypt', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.decrypt(cut, KNOWN_KEY, lenient));
    expectFailure('compare', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.matches(cut, KNOWN_PLAIN, KNOWN_KEY, lenient));
  });

  test('a NUL, a character other than ASCII and white space give the library\'s codes, strict and lenient', () => {
    const nul = `${KNOWN_CIPHER.slice(0, 10)}\0${KNOWN_CIPHER.slice(11)}`;
    const cases = [
      ['a NUL byte', nul, korin.codes.NOT_A_CIPHER_TEXT, korin.codes.EMBEDDED_NUL],
      ['a NUL byte, as bytes', Buffer.from(nul, 'latin1'), korin.codes.NOT_A_CIPHER_TEXT, korin.codes.EMBEDDED_NUL],
      ['U+00A0 after it', `${KNOWN_CIPHER}\u00a0`, korin.codes.NOT_A_CIPHER_TEXT, korin.codes.DECRYPT_CHECKSUM_MISMATCH],
      ['U+00A0 inside', `${KNOWN_CIPHER.slice(0, 8)}\u00a0${KNOWN_CIPHER.slice(8)}`, korin.codes.NOT_A_CIPHER_TEXT,
        korin.codes.DECRYPT_CHECKSUM_MISMATCH],
      ['white space around it', `\t ${KNOWN_CIPHER}\r\n`, korin.codes.OK, korin.codes.OK],
    ];
    const outcome = (call) => {
      try {
        call();
        return korin.codes.OK;
      } catch (error) {
        assert.ok(error instanceof korin.KorinError, String(error));
        return error.code;
      }
    };
    for (const [what, cipher, strict, lenient] of cases) {
      for (const [options, code] of [[undefined, strict], [{ lenient: true }, lenient]]) {
        assert.equal(outcome(() => korin.decrypt(cipher, KNOWN_KEY, options)), code, `decrypt, ${what}, ${JSON.stringify(options)}`);
        assert.equal(outcome(() => korin.matches(cipher, KNOWN_PLAIN, KNOWN_KEY, options)), code,
          `compare, ${what}, ${JSON.stringify(options)}`);
      }
    }
    assert.equal(korin.decrypt(`\t ${KNOWN_CIPHER}\r\n`, KNOWN_KEY, { lenient: true }), KNOWN_PLAIN);
  });
});

describe('encodings', () => {
  const WINDOWS_1252 = { encoding: 'windows-1252' };
  const VECTORS = [
    ['9d034d01bdbfa31cdf082d31e39fc2392e', 'Schlüssel', 'Grüße aus Köln'],
    ['700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba', 'Müller-Kennwort', 'Straße 5, Zürich – Büro'],
  ];

  test('Windows-1252 cipher texts decrypt under a Windows-1252 key', () => {
    for (const [cipher, key, plain] of VECTORS) {
      assert.equal(korin.decrypt(cipher, key, WINDOWS_1252), plain);
      assert.equal(korin.decrypt(cipher, key, { encoding: 'cp1252' }), plain);
      assert.equal(korin.matches(cipher, plain.toUpperCase().replace('SS', 'ß'), key, WINDOWS_1252), false);
      assert.equal(korin.matches(cipher, plain, key, WINDOWS_1252), true);
      const again = korin.encrypt(plain, key, WINDOWS_1252);
      assertCipherText(again, plain.length);
      assert.equal(korin.decrypt(again, key, WINDOWS_1252), plain);
    }
    // The same key as UTF-8 is another key.
    expectFailure('decrypt', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.decrypt(VECTORS[0][0], VECTORS[0][1]));
  });

  test('every Windows-1252 byte round-trips through its character', () => {
    const bytes = Buffer.from(Array.from({ length: 255 }, (_, i) => i + 1));
    const cipher = korin.encrypt(bytes, KEY);
    const text = korin.decrypt(cipher, KEY, WINDOWS_1252);
    assert.equal(text.length, 255);
    assert.equal(text[0x80 - 1], '€');
    assert.equal(text[0x96 - 1], '–');
    assert.equal(korin.encrypt(text, KEY, WINDOWS_1252).slice(6), cipher.slice(6));
  });

  test('the key is read in the named encoding too', () => {
    const plain = Buffer.from([0xfe, 0x01, 0x80]);
    const cipher = korin.encrypt(plain, KEY);
    assert.equal(korin.decrypt(cipher, Buffer.from(KEY).toString('base64'), { encoding: 'base64' }),
      plain.toString('base64'));
    assert.equal(korin.decrypt(cipher, Buffer.from(KEY).toString('hex'), { encoding: 'hex' }), plain.toString('hex'));
    assert.equal(korin.matches(cipher, plain.toString('hex'), Buffer.from(KEY).toString('hex'), { encoding: 'hex' }), true);
    assert.deepEqual(korin.decrypt(cipher, KEY, { encoding: 'buffer' }), plain);
  });

  test('a string the encoding cannot hold is refused, not replaced', () => {
    const cases = [
      ['a lone high surrogate in a key', () => korin.encrypt('text', 'kkkk\ud800')],
      ['a lone surrogate in a plain text', () => korin.encrypt('a\ud83d', KEY)],
      ['a lone low surrogate', () => korin.encrypt('\udc00abc', KEY)],
      ['a lone surrogate in UTF-16', () => korin.encrypt('a\ud83d', KEY, { encoding: 'utf16le' })],
      ['a decrypt key', () => korin.decrypt(KNOWN_CIPHER, `${KNOWN_KEY}\udfff`)],
      ['a matches plain text', () => korin.matches(KNOWN_CIPHER, `${KNOWN_PLAIN}\ud800`, KNOWN_KEY)],
      ['a file key', () => korin.encryptFile('in', 'out', 'kkkk\ud800')],
      ['outside Windows-1252', () => korin.encrypt('\u0135', KEY, WINDOWS_1252)],
      ['outside Windows-1252 in a key', () => korin.decrypt(VECTORS[0][0], 'Schl\u0135ssel', WINDOWS_1252)],
      ['outside Latin-1', () => korin.encrypt('€', KEY, { encoding: 'latin1' })],
      ['outside ASCII', () => korin.encrypt('é', KEY, { encoding: 'ascii' })],
      ['not hexadecimal', () => korin.encrypt('zz', KEY, { encoding: 'hex' })],
      ['an odd hexadecimal', () => korin.encrypt('abc', KEY, { encoding: 'hex' })],
      ['not base64', () => korin.encrypt('ab!d', KEY, { encoding: 'base64' })],
    ];
    for (const [name, call] of cases) assert.throws(call, RangeError, name);
    assert.throws(() => korin.encrypt('text', KEY, { encoding: 'klingon' }), TypeError);
  });

  test('a surrogate pair is one character, not a lone surrogate', () => {
    const plain = 'emoji \u{1f600}';
    assert.equal(korin.decrypt(korin.encrypt(plain, `${KEY}\u{1f511}`), `${KEY}\u{1f511}`), plain);
  });

  test('a decrypted text the encoding cannot read is refused, not replaced', () => {
    const cipher = korin.encrypt(Buffer.from([0x41, 0xff, 0x42]), KEY);
    assert.throws(() => korin.decrypt(cipher, KEY), RangeError);
    assert.throws(() => korin.decrypt(cipher, KEY, { encoding: 'ascii' }), RangeError);
    assert.equal(korin.decrypt(cipher, KEY, { encoding: 'latin1' }), 'A\u00ffB');
    assert.deepEqual(korin.decrypt(cipher, KEY, { encoding: 'buffer' }), Buffer.from([0x41, 0xff, 0x42]));
  });
});

describe('arguments', () => {
  test('null and missing arguments are TypeErrors', () => {
    const calls = [
      () => korin.encrypt(null, KEY), () => korin.encrypt('text', null), () => korin.encrypt('text', undefined),
      () => korin.decrypt(null, KEY), () => korin.decrypt(KNOWN_CIPHER, null),
      () => korin.matches(null, 'x', KEY), () => korin.matches(KNOWN_CIPHER, null, KEY),
      () => korin.matches(KNOWN_CIPHER, 'x', null),
      () => korin.encryptFile(null, 'out', KEY), () => korin.encryptFile('in', null, KEY),
      () => korin.encryptFile('in', 'out', null), () => korin.decryptFile(null, 'out', KEY),
      () => korin.decryptFile('in', undefined, KEY), () => korin.decryptFile('in', 'out', null),
    ];
    for (const call of calls) assert.throws(call, TypeError, String(call));
  });

  test('the promise operations reject null arguments with TypeErrors', async () => {
    await assert.rejects(korin.promises.encryptFile(null, 'out', KEY), TypeError);
    await assert.rejects(korin.promises.decryptFile('in', null, KEY), TypeError);
    await assert.rejects(korin.promises.decryptFile('in', 'out', null), TypeError);
  });

  test('a plain text whose cipher text no string can hold is refused before the library runs', () => {
    const { MAX_STRING_LENGTH } = require('node:buffer').constants;
    const plain = Buffer.alloc(Math.floor((MAX_STRING_LENGTH - 6) / 2) + 1, 0x61);
    assert.throws(() => korin.encrypt(plain, KEY), (error) => {
      assert.ok(error instanceof RangeError, String(error));
      assert.match(error.message, /^encrypt: a plain text of \d+ bytes has a cipher text of \d+ characters/);
      return true;
    });
  });
});

describe('file outputs', () => {
  const PREVIOUS = 'previous content\n';
  // Windows' error numbers, which systemError holds there.
  const ERROR_FILE_NOT_FOUND = 2;
  const ERROR_PATH_NOT_FOUND = 3;
  const ERROR_ACCESS_DENIED = 5;
  const ERROR_SHARING_VIOLATION = 32;
  const ERROR_DIRECTORY = 267;
  const NO_PERMISSION_BITS = 'Windows has no permission bits: a replaced output keeps its access control list and ' +
    'attributes, a new plain text is its user\'s only (the DLL\'s own test reads them); Node sees the read-only ' +
    'attribute only (the read-only test below)';
  const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const modeOf = (file) => fs.statSync(file).mode & 0o7777;
  let plainFile;
  let cipherFile;
  let outputs;
  beforeEach(() => {
    plainFile = path.join(folder, 'plain.bin');
    fs.writeFileSync(plainFile, Buffer.from('plain\0text\r\n'));
    cipherFile = path.join(folder, 'plain.enc');
    korin.encryptFile(plainFile, cipherFile, KEY);
    outputs = path.join(folder, 'outputs');
    fs.mkdirSync(outputs);
  });

  // Each failing call, through the synchronous functions and the promises.
  const failures = [
    ['decrypt_file', korin.codes.FILE_CHECKSUM_MISMATCH, 'a wrong key', (api, out) => api.decryptFile(cipherFile, out, WRONG_KEY)],
    ['decrypt_file', korin.codes.FILE_KEY_TOO_SHORT, 'a short key', (api, out) => api.decryptFile(cipherFile, out, 'four')],
    ['encrypt_file', korin.codes.FILE_KEY_TOO_SHORT, 'a short key', (api, out) => api.encryptFile(plainFile, out, 'four')],
    ['encrypt_file', korin.codes.FILE_INPUT_FAILED, 'a missing input',
      (api, out) => api.encryptFile(path.join(folder, 'missing'), out, KEY)],
    ['decrypt_file', korin.codes.FILE_CHECKSUM_MISMATCH, 'a truncated cipher text', (api, out) => {
      fs.writeFileSync(cipherFile, fs.readFileSync(cipherFile).subarray(0, 5));
      return api.decryptFile(cipherFile, out, KEY);
    }],
  ];
  const apis = [['sync', korin], ['promises', korin.promises]];

  test('a failure leaves an existing output byte-identical and no temporary file', async () => {
    for (const [operation, code, what, call] of failures) {
      for (const [apiName, api] of apis) {
        const output = path.join(outputs, 'out');
        fs.writeFileSync(output, PREVIOUS);
        fs.chmodSync(output, 0o640);
        const before = fs.statSync(output);
        await assert.rejects(async () => call(api, output), (error) => {
          assert.ok(error instanceof korin.KorinError, String(error));
          assert.equal(error.operation, operation);
          assert.equal(error.code, code);
          return true;
        }, `${what}, ${apiName}`);
        assert.equal(fs.readFileSync(output, 'utf8'), PREVIOUS, `${what}, ${apiName}`);
        const after = fs.statSync(output);
        assert.deepEqual([after.ino, after.mode, after.mtimeMs], [before.ino, before.mode, before.mtimeMs]);
        assert.deepEqual(fs.readdirSync(outputs), ['out'], `${what}, ${apiName}`);
        korin.encryptFile(plainFile, cipherFile, KEY);
      }
    }
  });

  test('a failure creates no output where there was none', async () => {
    for (const [, , what, call] of failures) {
      for (const [apiName, api] of apis) {
        await assert.rejects(async () => call(api, path.join(outputs, 'new')), korin.KorinError);
        assert.deepEqual(fs.readdirSync(outputs), [], `${what}, ${apiName}`);
        korin.encryptFile(plainFile, cipherFile, KEY);
      }
    }
  });

  test('a replaced output of the caller keeps its permission bits, never setuid, setgid or sticky', {
    skip: WINDOWS && NO_PERMISSION_BITS,
  }, async () => {
    const cases = [[0o640, 0o640], [0o604, 0o604], [0o4755, 0o755], [0o2750, 0o750], [0o1666, 0o666]];
    for (const [apiName, api] of apis) {
      for (const [before, after] of cases) {
        const output = path.join(outputs, `${apiName}-${before.toString(8)}`);
        fs.writeFileSync(output, PREVIOUS);
        fs.chmodSync(output, before);
        await api.decryptFile(cipherFile, output, KEY);
        assert.deepEqual(fs.readFileSync(output), fs.readFileSync(plainFile));
        assert.equal(modeOf(output).toString(8), after.toString(8), `${apiName} ${before.toString(8)}`);
        await api.encryptFile(plainFile, output, KEY);
        assertCipherText(fs.readFileSync(output, 'latin1'), fs.statSync(plainFile).size);
        assert.equal(modeOf(output).toString(8), after.toString(8), `${apiName} ${before.toString(8)}`);
      }
    }
    assert.equal(fs.readdirSync(outputs).length, cases.length * apis.length);
  });

  test('a new output gets the new-file mode', { skip: WINDOWS && NO_PERMISSION_BITS }, async () => {
    const umask = process.umask();
    for (const [apiName, api] of apis) {
      const plain = path.join(outputs, `plain-${apiName}`);
      const cipher = path.join(outputs, `cipher-${apiName}`);
      await api.decryptFile(cipherFile, plain, KEY);
      await api.encryptFile(plainFile, cipher, KEY);
      assert.equal(modeOf(plain).toString(8), '600', apiName);
      assert.equal(modeOf(cipher).toString(8), (0o666 & ~umask).toString(8), apiName);
    }
  });

  test('on Windows a read-only output is refused and left alone; a writable one is replaced and stays writable', {
    skip: !WINDOWS && 'the read-only attribute is Windows\'; elsewhere the permission bits are tested',
  }, async () => {
    // Node's mode on Windows: 0o444 for a read-only file, else 0o666; chmod
    // sets or clears the attribute.
    for (const [apiName, api] of apis) {
      const writable = path.join(outputs, `writable-${apiName}`);
      const readOnly = path.join(outputs, `read-only-${apiName}`);
      const fresh = path.join(outputs, `new-${apiName}`);
      fs.writeFileSync(writable, PREVIOUS);
      fs.writeFileSync(readOnly, PREVIOUS);
      fs.chmodSync(readOnly, 0o444);
      await api.decryptFile(cipherFile, writable, KEY);
      assert.deepEqual(fs.readFileSync(writable), fs.readFileSync(plainFile), apiName);
      await api.encryptFile(plainFile, fresh, KEY);
      assert.deepEqual([modeOf(writable), modeOf(fresh)], [0o666, 0o666], apiName);
      for (const call of [() => api.decryptFile(cipherFile, readOnly, KEY), () => api.encryptFile(plainFile, readOnly, KEY)]) {
        await assert.rejects(async () => call(), (error) => {
          assert.equal(error.code, korin.codes.FILE_OUTPUT_FAILED);
          assert.equal(error.systemError, ERROR_ACCESS_DENIED);
          assert.equal(error.path, readOnly);
          assert.match(error.message, /^(de|en)crypt_file: cannot write the output '.*': it is read-only \(-2\)$/);
          return true;
        }, apiName);
      }
      assert.equal(fs.readFileSync(readOnly, 'utf8'), PREVIOUS, apiName);
      assert.equal(modeOf(readOnly), 0o444, apiName);
      fs.chmodSync(readOnly, 0o666);
    }
    assert.equal(fs.readdirSync(outputs).length, 3 * apis.length);
  });

  test("root replacing another user's output gives it back to that user, with a new file's mode", {
    skip: WINDOWS ? 'Windows gives no file away: a replaced output takes the access control list of the one it replaces (the DLL\'s own test reads it)'
      : !isRoot && 'needs root to give a file away',
  }, () => {
    const output = path.join(outputs, 'theirs');
    fs.writeFileSync(output, PREVIOUS);
    fs.chmodSync(output, 0o644);
    fs.chownSync(output, 65534, 65534);
    korin.decryptFile(cipherFile, output, KEY);
    const stat = fs.statSync(output);
    assert.deepEqual(fs.readFileSync(output), fs.readFileSync(plainFile));
    assert.equal((stat.mode & 0o7777).toString(8), '600');
    assert.deepEqual([stat.uid, stat.gid], [65534, 65534]);
  });

  test('an output with another hard link is left alone, or replaced with force, never written through', async () => {
    for (const [apiName, api] of apis) {
      const output = path.join(outputs, `out-${apiName}`);
      const other = path.join(folder, `other-name-${apiName}`);
      fs.writeFileSync(other, PREVIOUS);
      fs.linkSync(other, output);
      await assert.rejects(async () => api.decryptFile(cipherFile, output, KEY), (error) => {
        assert.ok(error instanceof korin.KorinError, String(error));
        assert.equal(error.code, korin.codes.FILE_OUTPUT_FAILED);
        // On Windows the library reports no system error for this refusal,
        // which is its own, so the error names no path.
        assert.equal(error.systemError, WINDOWS ? undefined : os.constants.errno.EMLINK);
        assert.equal(error.path, WINDOWS ? undefined : output);
        assert.match(error.message, /^decrypt_file: the output '.*' has 2 hard links, .*left alone.* \(-2\)$/);
        return true;
      }, apiName);
      assert.equal(fs.readFileSync(output, 'utf8'), PREVIOUS, apiName);
      await api.decryptFile(cipherFile, output, KEY, { force: true });
      assert.equal(fs.readFileSync(other, 'utf8'), PREVIOUS, apiName);
      assert.deepEqual(fs.readFileSync(output), fs.readFileSync(plainFile), apiName);
    }
  });

  // Each call with `cipherFile` as input and `output` refused, the input unchanged.
  const refusedAsInput = async (output) => {
    const cipher = fs.readFileSync(cipherFile);
    for (const [apiName, api] of apis) {
      for (const [operation, call] of [['decrypt_file', () => api.decryptFile(cipherFile, output, KEY)],
        ['encrypt_file', () => api.encryptFile(cipherFile, output, KEY)]]) {
        await assert.rejects(async () => call(), (error) => {
          assert.equal(error.operation, operation);
          assert.equal(error.code, korin.codes.FILE_OUTPUT_FAILED);
          return true;
        }, `${apiName} ${output}`);
        assert.deepEqual(fs.readFileSync(cipherFile), cipher);
      }
    }
  };

  test('an output that is the input, by any name, is refused and both stay', async () => {
    const hardLink = path.join(folder, 'hard-link');
    fs.linkSync(cipherFile, hardLink);
    for (const output of [cipherFile, hardLink, path.join(folder, '.', 'plain.enc')]) await refusedAsInput(output);
    assert.deepEqual(fs.readdirSync(folder).sort(), ['hard-link', 'outputs', 'plain.bin', 'plain.enc']);
  });

  test('an output that is a symbolic link to the input is refused and both stay', async (t) => {
    const symbolicLink = path.join(folder, 'symbolic-link');
    try {
      fs.symlinkSync(cipherFile, symbolicLink);
    } catch (error) {
      if (!WINDOWS || error.code !== 'EPERM') throw error;
      t.skip('Windows lets only an administrator or developer mode make a symbolic link');
      return;
    }
    if (!fs.lstatSync(symbolicLink, { throwIfNoEntry: false })?.isSymbolicLink()) {
      // Wine's CreateSymbolicLinkW reports success and makes nothing; a link
      // made on its Unix side is refused (the Windows CI step checks it).
      assert.ok(WINDOWS, 'no symbolic link was made');
      t.skip('the system reported a symbolic link made but there is none');
      return;
    }
    await refusedAsInput(symbolicLink);
    assert.deepEqual(fs.readdirSync(folder).sort(), ['outputs', 'plain.bin', 'plain.enc', 'symbolic-link']);
  });

  test('a device or FIFO output is written directly', {
    skip: WINDOWS && 'Windows has no FIFO or device file in a folder (its devices, NUL and pipes, are names of their own)',
  }, async () => {
    if (isRoot) {
      // A null device of the test's own, so that the system's is never at stake.
      const device = path.join(outputs, 'null');
      execFileSync('mknod', ['-m', '666', device, 'c', '1', '3']);
      korin.decryptFile(cipherFile, device, KEY);
      await korin.promises.encryptFile(plainFile, device, KEY);
      assert.ok(fs.statSync(device).isCharacterDevice());
      fs.rmSync(device);
    }
    const fifo = path.join(outputs, 'fifo');
    execFileSync('mkfifo', [fifo]);
    // A writer in the background, cat reading the FIFO.
    const writer = 'require(process.argv[1]).promises.decryptFile(process.argv[2], process.argv[3], process.argv[4]);';
    const reader = spawnSync('sh', ['-c', '"$0" -e "$1" "$2" "$3" "$4" "$5" & cat "$4"; wait $!',
      process.execPath, writer, path.join(__dirname, '..'), cipherFile, fifo, KEY]);
    assert.equal(reader.status, 0, String(reader.stderr));
    assert.deepEqual(reader.stdout, fs.readFileSync(plainFile));
    assert.ok(fs.statSync(fifo).isFIFO());
    assert.deepEqual(fs.readdirSync(outputs), ['fifo']);
  });

  test('without /proc an output is still replaced only on success, keeping its mode', {
    skip: WINDOWS ? 'Windows has no /proc: a replacement is a move of a new file that is never opened by name again'
      : !isRoot && 'needs root for a mount namespace',
  }, (t) => {
    const script = `
      const fs = require('node:fs');
      const korin = require(${JSON.stringify(path.join(__dirname, '..'))});
      const [plainFile, cipherFile, outputs, key, wrongKey] = ${JSON.stringify([plainFile, cipherFile, outputs, KEY, WRONG_KEY])};
      const output = outputs + '/out';
      fs.writeFileSync(output, 'previous');
      fs.chmodSync(output, 0o640);
      const seen = { proc: fs.existsSync('/proc/self/fd') };
      try { korin.decryptFile(cipherFile, output, wrongKey); } catch (error) { seen.failure = error.code; }
      seen.afterFailure = [fs.readFileSync(output, 'utf8'), fs.readdirSync(outputs)];
      korin.decryptFile(cipherFile, output, key);
      korin.promises.encryptFile(plainFile, outputs + '/new', key).then(() => {
        seen.afterSuccess = [fs.readFileSync(output, 'latin1') === fs.readFileSync(plainFile, 'latin1'),
          (fs.statSync(output).mode & 0o777).toString(8), fs.readdirSync(outputs)];
        process.stdout.write(JSON.stringify(seen));
      });`;
    const run = spawnSync('unshare', ['--mount', 'sh', '-c', 'mount -t tmpfs none /proc && exec "$0" -e "$1"',
      process.execPath, script], { encoding: 'utf8' });
    if (run.status !== 0 && /unshare|mount/.test(run.stderr)) {
      t.skip(`no mount namespace here: ${run.stderr.trim()}`);
      return;
    }
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(JSON.parse(run.stdout), {
      proc: false,
      failure: korin.codes.FILE_CHECKSUM_MISMATCH,
      afterFailure: ['previous', ['out']],
      afterSuccess: [true, '640', ['new', 'out']],
    });
  });

  test('a file the system refuses names the path and the reason', async () => {
    const missing = path.join(folder, 'missing');
    const inFile = path.join(plainFile, 'x');
    // The POSIX error's name and Windows' error number (there systemError
    // is GetLastError's, with no errno or systemCode); %s stands for the
    // system's own words, strerror's on POSIX, FormatMessage's on Windows
    // (Wine's words are not Windows').
    const cases = [
      ['decrypt_file', () => [missing, path.join(outputs, 'out')], korin.codes.FILE_INPUT_FAILED, missing,
        'ENOENT', ERROR_FILE_NOT_FOUND, `cannot read the input '${missing}': %s`],
      ['encrypt_file', () => [missing, path.join(outputs, 'out')], korin.codes.FILE_INPUT_FAILED, missing,
        'ENOENT', ERROR_FILE_NOT_FOUND, `cannot read the input '${missing}': %s`],
      ['encrypt_file', () => [outputs, path.join(outputs, 'out')], korin.codes.FILE_INPUT_FAILED, outputs,
        'EISDIR', ERROR_DIRECTORY, `cannot read the input '${outputs}': it is a folder`],
      ['decrypt_file', () => [cipherFile, path.join(missing, 'out')], korin.codes.FILE_OUTPUT_FAILED, path.join(missing, 'out'),
        'ENOENT', ERROR_PATH_NOT_FOUND, `cannot write the output '${path.join(missing, 'out')}': its folder '${missing}' does not exist`],
      ['encrypt_file', () => [plainFile, inFile], korin.codes.FILE_OUTPUT_FAILED, inFile,
        'ENOTDIR', ERROR_PATH_NOT_FOUND, `cannot write the output '${inFile}': its folder '${plainFile}' does not exist`],
      // Both unusable: the input is reported, as the library opens it first.
      ['decrypt_file', () => [missing, path.join(missing, 'out')], korin.codes.FILE_INPUT_FAILED, missing,
        'ENOENT', ERROR_FILE_NOT_FOUND, `cannot read the input '${missing}': %s`],
    ];
    const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    for (const [apiName, api] of apis) {
      for (const [operation, files, code, where, systemCode, windowsError, said] of cases) {
        const [input, output] = files();
        const call = operation === 'encrypt_file' ? () => api.encryptFile(input, output, KEY) : () => api.decryptFile(input, output, KEY);
        await assert.rejects(async () => call(), (error) => {
          assert.ok(error instanceof korin.KorinError, String(error));
          assert.equal(error.code, code);
          assert.equal(error.path, where);
          if (WINDOWS) {
            assert.equal(error.systemError, windowsError);
            assert.deepEqual([error.systemCode, error.errno], [undefined, undefined]);
            const words = new RegExp(`^${escaped(`${operation}: ${said} (${code})`).replace('%s', "[^']+")}$`);
            assert.match(error.message, words);
          } else {
            assert.equal(error.systemCode, systemCode);
            assert.equal(error.systemError, os.constants.errno[systemCode]);
            assert.equal(error.errno, -os.constants.errno[systemCode]);
            assert.equal(error.message, `${operation}: ${said.replace('%s', 'No such file or directory')} (${code})`);
          }
          return true;
        }, `${apiName} ${operation} ${input} ${output}`);
      }
    }
    assert.deepEqual(fs.readdirSync(outputs), []);
  });

  test('outputs and inputs of non-ASCII names are written, replaced and left alone under those names', async () => {
    // On Windows the library takes these paths as UTF-8 and opens them by
    // their UTF-16 names; its messages show them as they were given.
    const named = path.join(folder, 'Ordner-ñ');
    fs.mkdirSync(named);
    const input = path.join(named, 'Schlüssel-Ω.enc');
    fs.copyFileSync(cipherFile, input);
    const names = ['Grüße.out', 'Привет.out', '東京.out', 'smile-\u{1f600}.out'];
    for (const [apiName, api] of apis) {
      for (const name of names) {
        const output = path.join(named, `${apiName}-${name}`);
        await api.decryptFile(input, output, KEY);
        assert.deepEqual(fs.readFileSync(output), fs.readFileSync(plainFile), `${apiName} ${name}`);
        await api.encryptFile(plainFile, output, KEY);
        const replaced = fs.readFileSync(output);
        assertCipherText(replaced.toString('latin1'), fs.statSync(plainFile).size);
        await assert.rejects(async () => api.decryptFile(input, output, WRONG_KEY), (error) => {
          assert.equal(error.code, korin.codes.FILE_CHECKSUM_MISMATCH);
          return true;
        }, `${apiName} ${name}`);
        assert.deepEqual(fs.readFileSync(output), replaced, `${apiName} ${name}`);
        const absent = path.join(named, `absent-${name}`);
        await assert.rejects(async () => api.encryptFile(absent, output, KEY), (error) => {
          assert.equal(error.code, korin.codes.FILE_INPUT_FAILED);
          assert.equal(error.path, absent);
          assert.ok(error.message.startsWith(`encrypt_file: cannot read the input '${absent}': `), error.message);
          return true;
        }, `${apiName} ${name}`);
      }
    }
    const expected = [path.basename(input), ...apis.flatMap(([apiName]) => names.map((name) => `${apiName}-${name}`))];
    assert.deepEqual(fs.readdirSync(named).sort(), expected.sort());
  });

  test('an output another process holds open', async () => {
    // A Node.js process that opens `file` for reading, says "held", and at
    // the end of its input (or after `ms`) prints what it reads there and
    // closes it.
    const holder = `const fs = require('node:fs');
      const fd = fs.openSync(process.argv[1], 'r');
      const done = () => {
        const text = fs.readFileSync(fd, 'latin1');
        fs.closeSync(fd);
        process.stdout.write(text, () => process.exit(0));
      };
      process.stdin.on('end', done).resume();
      if (process.argv[2] !== '0') setTimeout(done, Number(process.argv[2]));
      process.stdout.write('held\\n');`;
    // Under Wine, starting a process now and then fails as UNKNOWN under load:
    // that is the holder's start, not the library, so it is tried again.
    const start = (file, ms) => {
      for (let attempt = 1; ; attempt++) {
        try {
          return spawn(process.execPath, ['-e', holder, file, String(ms)], { stdio: ['pipe', 'pipe', 'inherit'] });
        } catch (error) {
          if (error.code !== 'UNKNOWN' || attempt === 3) throw error;
        }
      }
    };
    const hold = async (file, ms) => {
      const child = start(file, ms);
      let said = '';
      child.stdout.setEncoding('latin1');
      const exited = new Promise((resolve) => { child.on('close', (status) => resolve({ status, said })); });
      await new Promise((resolve, reject) => {
        child.stdout.on('data', (data) => {
          said += data;
          if (said.startsWith('held\n')) resolve();
        });
        child.on('exit', () => reject(new Error(`the holder ended first: ${said}`)));
      });
      said = '';
      return { release: () => { child.stdin.end(); return exited; }, exited };
    };
    const output = path.join(outputs, 'Grüße.out');
    for (const [apiName, api] of apis) {
      fs.writeFileSync(output, PREVIOUS);
      const held = await hold(output, 0);
      if (WINDOWS) {
        // Windows replaces no file that is open: the library retries for
        // 40 × 50 ms, then fails with a sharing violation, leaving it alone.
        const started = Date.now();
        await assert.rejects(async () => api.decryptFile(cipherFile, output, KEY), (error) => {
          assert.equal(error.code, korin.codes.FILE_OUTPUT_FAILED);
          assert.equal(error.systemError, ERROR_SHARING_VIOLATION);
          assert.equal(error.path, output);
          assert.match(error.message,
            /^decrypt_file: cannot put the output in place at '.*Grüße\.out': another program holds it open; close that program and try again; '.*Grüße\.out' is unchanged \(-2\)$/);
          return true;
        }, apiName);
        const waited = Date.now() - started;
        assert.ok(waited >= 1500, `waited ${waited} ms`);
        assert.deepEqual(await held.release(), { status: 0, said: PREVIOUS }, apiName);
        assert.equal(fs.readFileSync(output, 'utf8'), PREVIOUS, apiName);
        // Let go of within the wait: written then.
        const brief = await hold(output, 300);
        await api.decryptFile(cipherFile, output, KEY);
        assert.deepEqual(await brief.exited, { status: 0, said: PREVIOUS }, apiName);
      } else {
        // A POSIX system replaces a file under its reader, who reads on in
        // the old one.
        await api.decryptFile(cipherFile, output, KEY);
        assert.deepEqual(await held.release(), { status: 0, said: PREVIOUS }, apiName);
      }
      assert.deepEqual(fs.readFileSync(output), fs.readFileSync(plainFile), apiName);
      assert.deepEqual(fs.readdirSync(outputs), ['Grüße.out'], apiName);
    }
  });

  test('the promises keep the event loop running through a 256 MiB file', async () => {
    const size = 256 * 1024 * 1024;
    const big = path.join(folder, 'big.bin');
    const cipher = path.join(outputs, 'big.enc');
    fs.writeFileSync(big, Buffer.alloc(size, 0x5a));
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 5);
    try {
      const pending = korin.promises.encryptFile(big, cipher, KEY);
      assert.equal(ticks, 0);
      await pending;
    } finally {
      clearInterval(timer);
    }
    assert.ok(ticks >= 2, `the timer fired ${ticks} times`);
    assert.equal(fs.statSync(cipher).size, korin.sizes.cipherText(size) - 1);
    fs.rmSync(big);
    ticks = 0;
    const copy = path.join(outputs, 'big.copy');
    const timer2 = setInterval(() => { ticks += 1; }, 5);
    try {
      await korin.promises.decryptFile(cipher, copy, KEY);
    } finally {
      clearInterval(timer2);
    }
    assert.ok(ticks >= 2, `the timer fired ${ticks} times`);
    // Compared a MiB at a time: a second 256 MiB buffer may not fit in a
    // 32-bit process beside the first.
    const data = fs.readFileSync(copy);
    assert.equal(data.length, size);
    const mebibyte = Buffer.alloc(1024 * 1024, 0x5a);
    for (let start = 0; start < size; start += mebibyte.length) {
      assert.equal(data.compare(mebibyte, 0, mebibyte.length, start, start + mebibyte.length), 0, `at ${start}`);
    }
  });
});
