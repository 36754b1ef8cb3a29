'use strict';
// encryptMany and decryptMany against the single calls, and the reused
// buffers of the text calls: nothing of one call reaches another's result.
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { describe, test } = require('node:test');

const korin = require('..');

const KEY = 'a key of some length';
const WRONG_KEY = 'b!lfz!pg!tpnf!mfohui';

// What a call gives: ['value', result] or ['error', constructor, message, code].
function outcome(call) {
  try {
    return ['value', call()];
  } catch (error) {
    return ['error', error.constructor, error.message, error.code];
  }
}

describe('columns', () => {
  const texts = ['x', 'short', 'Grüße aus Köln', '日本語のテキスト', 'a'.repeat(64), 'b'.repeat(300),
    'c'.repeat(70000), Buffer.from([1, 0xfe, 0xff])];

  test('the results are those of the single calls, from arrays and other iterables', () => {
    const ciphers = korin.encryptMany(texts, KEY);
    const single = ciphers.map((cipher) => korin.decrypt(cipher, KEY, { encoding: 'buffer' }));
    assert.deepEqual(single, texts.map((text) => Buffer.from(text)));
    const forms = [['array', (list) => list], ['Set', (list) => new Set(list)],
      ['generator', function* generate(list) { yield* list; }]];
    for (const [, form] of forms) {
      assert.deepEqual(korin.decryptMany(form(ciphers), KEY, { encoding: 'buffer' }), single);
    }
    assert.deepEqual(korin.decryptMany(ciphers.map((c) => ` ${c.toUpperCase()}\n`), KEY, { encoding: 'buffer' }), single);
    const latin = ['Grüße', 'façade'];
    const cp1252 = korin.encryptMany(latin, 'Schlüssel', { encoding: 'windows-1252' });
    assert.deepEqual(korin.decryptMany(cp1252, 'Schlüssel', { encoding: 'windows-1252' }), latin);
    assert.deepEqual(korin.encryptMany([], KEY), []);
  });

  test('a failed item throws as decrypt does, or is null', () => {
    const good = korin.encrypt('good', KEY);
    const failing = {
      'wrong checksum': korin.encrypt('text', WRONG_KEY),
      'not hexadecimal': '00zz00',
      'odd length': good.slice(0, -1),
      empty: '',
      'NUL byte': `${good.slice(0, 4)}\0${good.slice(5)}`,
      'non-ASCII': 'ü'.repeat(8),
    };
    for (const [name, item] of Object.entries(failing)) {
      const single = outcome(() => korin.decrypt(item, KEY));
      assert.equal(single[0], 'error', name);
      assert.deepEqual(outcome(() => korin.decryptMany([good, item], KEY)), single, name);
      assert.deepEqual(korin.decryptMany([good, item, good], KEY, { errors: 'null' }), ['good', null, 'good'], name);
    }
    // The first failed item is the one thrown; a wrong type is never null.
    const first = outcome(() => korin.decryptMany([good, failing['wrong checksum'], '00zz00'], KEY));
    assert.equal(first[3], korin.codes.DECRYPT_CHECKSUM_MISMATCH);
    assert.throws(() => korin.decryptMany([good, 12], KEY, { errors: 'null' }), TypeError);
    const undecodable = korin.encrypt(Buffer.from([0xff]), KEY);
    assert.throws(() => korin.decryptMany([undecodable], KEY, { errors: 'null' }), RangeError);
  });

  test('a failed text throws as encrypt does', () => {
    for (const item of ['', 'a\0b', 'a\ud800', null]) {
      const single = outcome(() => korin.encrypt(item, KEY));
      assert.equal(single[0], 'error');
      assert.deepEqual(outcome(() => korin.encryptMany(['fine', item], KEY)), single);
    }
  });

  test('refused calls', () => {
    const good = korin.encrypt('good', KEY);
    const cases = [
      [() => korin.decryptMany([good], 'four', { errors: 'null' }), korin.KorinError],
      [() => korin.encryptMany(['x'], 'four'), korin.KorinError],
      [() => korin.decryptMany([good], KEY, { errors: 'ignore' }), TypeError],
      [() => korin.decryptMany(good, KEY), TypeError],
      [() => korin.encryptMany(Buffer.from('text'), KEY), TypeError],
      [() => korin.decryptMany(null, KEY), TypeError],
    ];
    for (const [call, kind] of cases) assert.throws(call, kind);
  });
});

describe('reused buffers', () => {
  test("a call's result holds nothing of an earlier call's", () => {
    // Long, short, failed and long-again calls in turn: each result is its
    // own text, whole, whatever the buffers held before.
    const long = 'L'.repeat(100000);
    const middle = 'M'.repeat(300);
    const sequence = [long, 'a', middle, 'bb', long, 'c'];
    const ciphers = sequence.map((text) => korin.encrypt(text, KEY));
    for (const [i, cipher] of ciphers.entries()) {
      assert.equal(korin.decrypt(cipher, KEY), sequence[i]);
      assert.throws(() => korin.decrypt(cipher, WRONG_KEY), korin.KorinError);
      assert.equal(korin.decrypt(ciphers[(i + 1) % ciphers.length], KEY), sequence[(i + 1) % ciphers.length]);
      assert.equal(korin.matches(cipher, sequence[i], KEY), true);
      assert.equal(korin.matches(cipher, `${sequence[i]}x`, KEY), false);
    }
    assert.equal(korin.decrypt(korin.encrypt('kurz', 'k'.repeat(5000)), 'k'.repeat(5000)), 'kurz');
    assert.equal(korin.decrypt(korin.encrypt('kurz', 'short key'), 'short key'), 'kurz');
  });

  test('worker threads have buffers of their own', async () => {
    const texts = Array.from({ length: 2000 }, (_, i) => `text ${i} ${'é'.repeat(i % 50)}`);
    const ciphers = korin.encryptMany(texts, KEY);
    const source = `
      const { parentPort, workerData } = require('node:worker_threads');
      const korin = require(workerData.package);
      const results = [];
      for (let round = 0; round < 20; round += 1) results.push(korin.decryptMany(workerData.ciphers, workerData.key));
      parentPort.postMessage(results.every((r) => JSON.stringify(r) === JSON.stringify(workerData.texts)));`;
    const run = () => new Promise((resolve, reject) => {
      const worker = new Worker(source, {
        eval: true, workerData: { package: path.join(__dirname, '..'), ciphers, key: KEY, texts },
      });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    const workers = [run(), run()];
    for (let round = 0; round < 20; round += 1) assert.deepEqual(korin.decryptMany(ciphers, KEY), texts);
    assert.deepEqual(await Promise.all(workers), [true, true]);
  });
});
