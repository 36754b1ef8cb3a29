'use strict';
// The Node.js package's text calls against their floor, in alternating
// rounds of one run; medians are printed, and their ratios:
//   encrypt and decrypt of a 64-byte text, each against
//   Buffer.from(s).toString('hex') of the same text.
//
//   node bench/node_bench.js [--short]
//
// The package is the folder KORIN_ENCRYPT_PACKAGE names (a build's
// bindings/node/package, which holds its table of messages); its compiled
// addon comes from KORIN_ENCRYPT_ADDON, koffi from NODE_PATH and the library
// from KORIN_ENCRYPT_LIBRARY (KORIN_ENCRYPT_BACKEND=koffi times the koffi
// path). --short runs a few small rounds, to show that
// the benchmark works; nothing is checked against a time.
if (!process.env.KORIN_ENCRYPT_PACKAGE) {
  console.error('node_bench.js: KORIN_ENCRYPT_PACKAGE must name the package folder');
  process.exit(2);
}
const korin = require(process.env.KORIN_ENCRYPT_PACKAGE);

const short = process.argv.includes('--short');
const rounds = short ? 3 : 51;
const calls = short ? 200 : 20000;
const key = 'a benchmark key';
// 64 characters of ASCII: 64 bytes in UTF-8, as the floor encodes them.
const text = 'The quick brown fox jumps over the lazy dog, twice: 0123456789.!';
const cipher = korin.encrypt(text, key);
if (text.length !== 64 || korin.decrypt(cipher, key) !== text) throw new Error('the calls do not round-trip');

function perCallNs(work) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i += 1) work();
  return Number(process.hrtime.bigint() - start) / calls;
}

let sink = 0;
const timed = {
  "Buffer.from(s).toString('hex')": () => perCallNs(() => { sink += Buffer.from(text).toString('hex').length; }),
  encrypt: () => perCallNs(() => { sink += korin.encrypt(text, key).length; }),
  decrypt: () => perCallNs(() => { sink += korin.decrypt(cipher, key).length; }),
};
const names = Object.keys(timed);
const times = Object.fromEntries(names.map((name) => [name, []]));
for (let round = 0; round < rounds; round += 1) {
  const turn = round % names.length;
  for (const name of [...names.slice(turn), ...names.slice(0, turn)]) times[name].push(timed[name]());
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const floor = median(times[names[0]]);
console.log(`Node.js text calls (${korin.backend}), 64 B, medians of ${rounds} rounds of ${calls} calls`);
for (const name of names) {
  const value = median(times[name]);
  const ratio = name === names[0] ? '' : `  ${(value / floor).toFixed(2)}x the floor`;
  console.log(`  ${name.padEnd(32)} ${value.toFixed(0).padStart(8)} ns a call${ratio}`);
}
if (sink === 0) throw new Error('nothing was computed');
