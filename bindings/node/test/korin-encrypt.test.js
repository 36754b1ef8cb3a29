'use strict';
// The Node.js binding against the built library, under node --test.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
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

function assertCipherText(cipher, plainLength) {
  assert.equal(cipher.length, 6 + 2 * plainLength);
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

  test('a wrong key raises a checksum mismatch and empties the output', () => {
    const output = path.join(folder, 'out');
    fs.writeFileSync(output, 'old content');
    expectFailure('decrypt', korin.codes.DECRYPT_CHECKSUM_MISMATCH, () => korin.decrypt(KNOWN_CIPHER, WRONG_KEY));
    expectFailure('compare', korin.codes.DECRYPT_CHECKSUM_MISMATCH,
      () => korin.matches(KNOWN_CIPHER, KNOWN_PLAIN, WRONG_KEY));
    expectFailure('decrypt_file', korin.codes.FILE_CHECKSUM_MISMATCH,
      () => korin.decryptFile(cipherFile, output, WRONG_KEY));
    assert.equal(fs.statSync(output).size, 0);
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
    expectFailure('decrypt_file', korin.codes.EMBEDDED_NUL,
      () => korin.decryptFile(`${cipherFile}\0x`, path.join(folder, 'out'), KEY));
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

  test('an unloadable KORIN_ENCRYPT_LIBRARY names itself', () => {
    const run = spawnSync(process.execPath, [tool, 'decrypt', KNOWN_CIPHER, KNOWN_KEY], {
      env: { ...process.env, [korin.LIBRARY_VARIABLE]: path.join(folder, 'none.so') },
      encoding: 'utf8',
    });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /KORIN_ENCRYPT_LIBRARY=.*none\.so cannot be loaded/);
  });

  test('without it the library comes from the system search path', { skip: process.platform !== 'linux' }, () => {
    const library = process.env[korin.LIBRARY_VARIABLE];
    const env = { ...process.env, LD_LIBRARY_PATH: path.dirname(library) };
    delete env[korin.LIBRARY_VARIABLE];
    const output = execFileSync(process.execPath, [tool, 'decrypt', KNOWN_CIPHER, KNOWN_KEY], { env, encoding: 'utf8' });
    assert.equal(output, `${KNOWN_PLAIN}\n`);
    delete env.LD_LIBRARY_PATH;
    const missing = spawnSync(process.execPath, [tool, 'decrypt', KNOWN_CIPHER, KNOWN_KEY], { env, encoding: 'utf8' });
    assert.notEqual(missing.status, 0);
    assert.match(missing.stderr, /korin_encrypt library was not found: set KORIN_ENCRYPT_LIBRARY/);
  });
});
