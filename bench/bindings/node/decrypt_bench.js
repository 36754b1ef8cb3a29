'use strict';
// The Node.js package's decrypt(string, string) of cipher texts of several
// plain-text sizes against its floor, in alternating rounds of one run;
// medians are printed, and their ratios. Run once for each backend: the
// compiled addon, then koffi (a child process with KORIN_ENCRYPT_BACKEND=koffi).
//
// The floor is what a plain Node.js program does moving the same bytes
// through the same kind of native call:
//   addon: one call of a Node-API function (floor_addon.c, copy) that takes
//          the string's UTF-8 bytes, copies a plain text's size of them into
//          an output buffer and makes the string of it;
//   koffi: one koffi call of the C library's memcpy, its source typed as the
//          package types the cipher text of korin_safe_decrypt (a string
//          koffi passes as UTF-8), into a new Buffer of the plain text's
//          size, and the string of it.
// The addon run also shows the time korin_safe_decrypt itself takes in a C
// loop (libraryNs), which no binding goes below.
//
//   bench/bindings/node/decrypt_bench.sh BUILD [--short]
//
// --short runs a few small rounds, to show that the benchmark works; nothing
// is checked against a time.
const { spawnSync } = require('node:child_process');
const koffi = require('koffi');

const korin = require(process.env.KORIN_ENCRYPT_PACKAGE);
const floorAddon = require(process.env.KORIN_FLOOR_ADDON);

const KEY = 'a benchmark key';
const SIZES = [8, 64, 1024, 65536, 1 << 20];

function perCallNs(work, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i += 1) work();
  return Number(process.hrtime.bigint() - start) / calls;
}

// Each round times every entry once, the order turning from round to round;
// the median of each.
function medians(rounds, timed) {
  const names = Object.keys(timed);
  const times = Object.fromEntries(names.map((name) => [name, []]));
  for (let round = 0; round < rounds; round += 1) {
    const turn = round % names.length;
    for (const name of [...names.slice(turn), ...names.slice(0, turn)]) times[name].push(timed[name]());
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return Object.fromEntries(names.map((name) => [name, median(times[name])]));
}

function koffiFloor() {
  const libc = koffi.load(process.platform === 'win32' ? 'msvcrt.dll' : 'libc.so.6');
  const memcpy = libc.func('void *memcpy(uint8_t *destination, const char *source, size_t size)');
  return (cipher, size) => {
    const output = Buffer.allocUnsafe(size);
    memcpy(output, cipher, size - 1);
    return output.toString('utf8', 0, size - 1);
  };
}

// Printable ASCII from a fixed sequence, so that every run times the same texts.
function plainText(size) {
  let seed = 7;
  let text = '';
  for (let i = 0; i < size; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    text += String.fromCharCode(0x21 + (seed >> 16) % 94);
  }
  return text;
}

function run(short) {
  const rounds = short ? 3 : 21;
  const addon = korin.backend === 'addon';
  const copy = addon ? floorAddon.copy : koffiFloor();
  console.log(`Node.js decrypt(string, string), backend ${korin.backend}, medians of ${rounds} rounds ` +
    `(Node.js ${process.version})`);
  const other = addon ? 'library' : '';
  console.log(`  ${'size'.padStart(9)} ${'binding ns'.padStart(14)} ${'floor ns'.padStart(14)} ${'ratio'.padStart(7)}` +
    (addon ? ` ${'library ns'.padStart(14)} ${'ratio'.padStart(7)}` : ''));
  let sink = 0;
  for (const size of SIZES) {
    const plain = plainText(size);
    const cipher = korin.encrypt(plain, KEY);
    const plainSize = korin.sizes.plainText(cipher.length);
    if (korin.decrypt(cipher, KEY) !== plain || copy(cipher, plainSize).length !== size) {
      throw new Error('the calls do not round-trip');
    }
    // About 20 ms a round.
    const calls = Math.max(short ? 1 : 5, Math.floor((short ? 2e5 : 2e6) / (200 + 3 * size)));
    const timed = {
      binding: () => perCallNs(() => { sink += korin.decrypt(cipher, KEY).length; }, calls),
      floor: () => perCallNs(() => { sink += copy(cipher, plainSize).length; }, calls),
    };
    if (addon) timed[other] = () => floorAddon.libraryNs(cipher, KEY, calls);
    const found = medians(rounds, timed);
    const number = (value) => Math.round(value).toLocaleString('en-US').padStart(14);
    const ratio = (value) => `${(found.binding / value).toFixed(2)}x`.padStart(7);
    console.log(`  ${String(size).padStart(9)} ${number(found.binding)} ${number(found.floor)} ${ratio(found.floor)}` +
      (addon ? ` ${number(found[other])} ${ratio(found[other])}` : ''));
  }
  if (sink === 0) throw new Error('nothing was computed');
}

const short = process.argv.includes('--short');
run(short);
if (process.env[korin.BACKEND_VARIABLE] !== 'koffi') {
  const again = spawnSync(process.execPath, process.argv.slice(1),
    { env: { ...process.env, [korin.BACKEND_VARIABLE]: 'koffi' }, stdio: 'inherit' });
  process.exitCode = again.status ?? 1;
}
