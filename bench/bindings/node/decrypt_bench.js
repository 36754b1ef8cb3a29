'use strict';
// The Node.js package's decrypt(string, string) of cipher texts of several
// plain-text sizes against its floors, in alternating rounds of one run;
// medians are printed, and their ratios. Run once for each backend: the
// compiled addon, then koffi (a child process with KORIN_ENCRYPT_BACKEND=koffi).
//
// The floors are what a plain Node.js program does moving the same bytes
// through the same kind of native call:
//   language floor: one empty call through the backend's mechanism (the
//          addon: a Node-API function of floor_addon.c that does nothing,
//          given the binding's three arguments; koffi: an empty C function
//          of floor_addon.c declared as the package declares
//          korin_safe_decrypt, given Buffers' addresses as the package
//          gives them, koffi's cheapest kind of argument), plus
//          Buffer.from(hex, 'hex').toString() over the plain text's 2n
//          hexadecimal digits (the cipher text's plain part; its six header
//          digits are not decoded);
//   native-copy floor: one call that takes the cipher text's UTF-8 bytes,
//          copies a plain text's size of them and makes the string of it
//          (the addon: floor_addon.c's copy; koffi: the string's UTF-8
//          written into a Buffer, as the package writes it, and the C
//          library's memcpy of it);
//   library: korin_safe_decrypt itself in a C loop over prepared memory,
//          which no binding goes below.
// Then a sweep of sizes (8 * 1.25^k up to 1 MiB, and each size where a
// call's path changes, LIMITS, one byte either side) times the binding and
// the language floor, and prints the largest ratio between neighbouring
// sizes of binding / floor: a step where the binding changes its path shows
// there; beside it, how the binding's time and the floor's changed there,
// and the largest step between sizes on one side of each limit.
//
//   NODE_PATH=<node_modules with koffi> taskset -c 6 \
//     bench/bindings/node/decrypt_bench.sh BUILD [--short]
//
// --short runs a few small rounds, to show that the benchmark works; nothing
// is checked against a time.
const { spawnSync } = require('node:child_process');
const koffi = require('koffi');

const korin = require(process.env.KORIN_ENCRYPT_PACKAGE);
const floorAddon = require(process.env.KORIN_FLOOR_ADDON);

const KEY = 'a benchmark key';
const SIZES = [8, 64, 1024, 65536, 1 << 20];
// Sizes where what a call does changes: none in the package's code (its
// work buffers are kept at any size; a limit added there belongs here), but
// V8 puts a string of more than 131056 one-byte characters in its
// large-object space, and Node's Buffer toString makes a string of more than
// 1031913 bytes an external one.
const LIMITS = [131057, 1031914];

function perCallNs(work, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i += 1) work();
  return Number(process.hrtime.bigint() - start) / calls;
}

// Each round times every entry once, the order turning from round to round,
// after a third as many rounds of warm-up; the median of each.
function medians(rounds, timed) {
  const names = Object.keys(timed);
  const times = Object.fromEntries(names.map((name) => [name, []]));
  for (let round = -Math.ceil(rounds / 3); round < rounds; round += 1) {
    const turn = (round + rounds) % names.length;
    for (const name of [...names.slice(turn), ...names.slice(0, turn)]) {
      const ns = timed[name]();
      if (round >= 0) times[name].push(ns);
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return Object.fromEntries(names.map((name) => [name, median(times[name])]));
}

// The backend's calls of the floors: empty(cipher) and copy(cipher, plainSize).
function floorCalls(addon) {
  if (addon) return { empty: (cipher) => floorAddon.empty(cipher, KEY, 0), copy: floorAddon.copy };
  const floorLibrary = koffi.load(process.env.KORIN_FLOOR_ADDON);
  const empty = floorLibrary.func('int32_t korin_floor_empty_decrypt(const uint8_t *cipher, size_t cipher_length, ' +
    'const uint8_t *key, size_t key_length, unsigned int flags, uint8_t *output, size_t output_size, ' +
    'size_t *plain_length, uint8_t *reason, size_t reason_size)');
  const scratch = Buffer.from(new ArrayBuffer(64));
  const memory = koffi.address(scratch);
  const libc = koffi.load(process.platform === 'win32' ? 'msvcrt.dll' : 'libc.so.6');
  const memcpy = libc.func('void *memcpy(uint8_t *destination, const uint8_t *source, size_t size)');
  const utf8 = new TextEncoder();
  // Buffers grown as the package grows its own, passed by their address.
  const buffers = [];
  const room = (which, size) => {
    if (buffers[which] === undefined || buffers[which].size < size) {
      const bytes = Buffer.from(new ArrayBuffer(size));
      buffers[which] = { pointer: koffi.address(bytes), bytes, size };
    }
    return buffers[which];
  };
  return {
    scratch,
    empty: () => empty(memory, 22, memory, 15, 0, memory, 9, memory, memory, 8),
    copy: (cipher, size) => {
      const input = room(0, 3 * cipher.length + 1);
      const output = room(1, size);
      utf8.encodeInto(cipher, input.bytes);
      memcpy(output.pointer, input.pointer, size - 1);
      return output.bytes.toString('utf8', 0, size - 1);
    },
  };
}

// Printable ASCII from a fixed sequence, so that every run times the same texts.
function plainText(size) {
  let seed = 7;
  const codes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    codes[i] = 0x21 + (seed >> 16) % 94;
  }
  return Buffer.from(codes).toString('latin1');
}

let sink = 0;

// The timed calls of one size, each checked to give what it should first.
function works(size, floors, withCopies) {
  const plain = plainText(size);
  const cipher = korin.encrypt(plain, KEY);
  const hex = Buffer.from(plain, 'utf8').toString('hex');
  const plainSize = korin.sizes.plainText(cipher.length);
  const language = () => {
    floors.empty(cipher);
    return Buffer.from(hex, 'hex').toString();
  };
  if (korin.decrypt(cipher, KEY) !== plain || language() !== plain || hex.length !== cipher.length - 6) {
    throw new Error(`the binding or the language floor does not give the plain text of ${size} bytes`);
  }
  // About 20 ms a round in the table, 5 ms in the sweep (from about 0.2 us
  // a call and 1 ns a byte).
  const budget = withCopies ? 2e7 : 5e6;
  const calls = Math.max(short ? 1 : 3, Math.floor((short ? 1e5 : budget) / (200 + size)));
  const timed = {
    binding: () => perCallNs(() => { sink += korin.decrypt(cipher, KEY).length; }, calls),
    language: () => perCallNs(() => { sink += language().length; }, calls),
  };
  if (withCopies) {
    if (floors.copy(cipher, plainSize).length !== size) throw new Error('the native copy does not give its size');
    floorAddon.libraryNs(cipher, KEY, 1);
    timed.copy = () => perCallNs(() => { sink += floors.copy(cipher, plainSize).length; }, calls);
    timed.library = () => floorAddon.libraryNs(cipher, KEY, calls);
  }
  return timed;
}

const number = (value, width = 12) => Math.round(value).toLocaleString('en-US').padStart(width);
const times = (value) => `${value.toFixed(2)}x`.padStart(7);

function table(floors, rounds) {
  console.log(`  ${'size'.padStart(9)} ${'binding ns'.padStart(12)} ${'language ns'.padStart(12)} ${'ratio'.padStart(7)}` +
    ` ${'copy ns'.padStart(12)} ${'ratio'.padStart(7)} ${'library ns'.padStart(12)} ${'ratio'.padStart(7)}`);
  for (const size of SIZES) {
    const found = medians(rounds, works(size, floors, true));
    console.log(`  ${String(size).padStart(9)} ${number(found.binding)} ${number(found.language)}` +
      ` ${times(found.binding / found.language)} ${number(found.copy)} ${times(found.binding / found.copy)}` +
      ` ${number(found.library)} ${times(found.binding / found.library)}`);
  }
}

function sweepSizes() {
  const sizes = new Set();
  for (let size = 8; Math.round(size) <= 1 << 20; size *= 1.25) sizes.add(Math.round(size));
  sizes.add(1 << 20);
  for (const limit of LIMITS) for (const near of [limit - 1, limit, limit + 1]) sizes.add(near);
  const all = [...sizes].filter((size) => size >= 1).sort((a, b) => a - b);
  return short ? all.filter((size, index) => index % 8 === 0) : all;
}

function sweep(floors, rounds) {
  const rows = sweepSizes().map((size) => {
    const found = medians(rounds, works(size, floors, false));
    return { size, ...found, ratio: found.binding / found.language };
  });
  // The largest step, and the largest between sizes on one side of each of
  // the runtime's limits.
  let largest = { step: 0 };
  let apart = { step: 0 };
  for (let i = 1; i < rows.length; i += 1) {
    const step = Math.max(rows[i].ratio / rows[i - 1].ratio, rows[i - 1].ratio / rows[i].ratio);
    const found = { step, from: rows[i - 1], to: rows[i] };
    if (step > largest.step) largest = found;
    const crosses = LIMITS.some((limit) => rows[i - 1].size < limit && rows[i].size >= limit);
    if (!crosses && step > apart.step) apart = found;
  }
  console.log(`  sweep of ${rows.length} sizes, binding / language floor (medians of ${rounds} rounds):`);
  for (let i = 0; i < rows.length; i += 4) {
    console.log('   ' + rows.slice(i, i + 4)
      .map((row) => `${String(row.size).padStart(8)} ${number(row.binding, 9)} ${times(row.ratio)}`).join(' '));
  }
  const told = ({ step, from, to }) => `${step.toFixed(2)}x ` +
    `(${from.size} B ${from.ratio.toFixed(2)}x -> ${to.size} B ${to.ratio.toFixed(2)}x; there the binding's time ` +
    `is ${(to.binding / from.binding).toFixed(2)}x, the floor's ${(to.language / from.language).toFixed(2)}x, ` +
    `for ${(to.size / from.size).toFixed(2)}x the size)`;
  console.log(`  largest step between neighbouring sizes of binding / language floor: ${told(largest)}`);
  console.log(`  largest step between neighbouring sizes on one side of each limit: ${told(apart)}`);
}

const short = process.argv.includes('--short');
const addon = korin.backend === 'addon';
const floors = floorCalls(addon);
console.log(`Node.js decrypt(string, string), backend ${korin.backend}, medians of alternating rounds ` +
  `(Node.js ${process.version}); ratios are the binding's`);
table(floors, short ? 3 : 21);
sweep(floors, short ? 3 : 15);
if (sink === 0) throw new Error('nothing was computed');
if (process.env[korin.BACKEND_VARIABLE] !== 'koffi') {
  const again = spawnSync(process.execPath, process.argv.slice(1),
    { env: { ...process.env, [korin.BACKEND_VARIABLE]: 'koffi' }, stdio: 'inherit' });
  process.exitCode = again.status ?? 1;
}
