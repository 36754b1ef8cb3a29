'use strict';
// Uses the installed npm package as a user would: the library it carries, a
// stored cipher text and a round trip, through the package's compiled addon
// on Linux x64 and again, in a second process, through koffi, its fallback.
//   Run: node consumer.js VERSION
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const korin = require('korin-encrypt');

const KEY = 'packaging key';
const STORED = 'a1078541530d680f71610e526e116c63661b226a687d'; // "Meet me at the mill"
const fallback = process.env[korin.BACKEND_VARIABLE] === 'koffi';
const expected = fallback || `${process.platform}-${process.arch}` !== 'linux-x64' ? 'koffi' : 'addon';

function fail(message) {
  console.error(`npm package on Node ${process.version} (${korin.backend}): ${message}`);
  process.exit(1);
}

const manifest = require('korin-encrypt/package.json');
if (manifest.version !== process.argv[2]) fail(`version ${manifest.version}, expected ${process.argv[2]}`);
if (korin.backend !== expected) fail(`the text calls go through ${korin.backend}, not ${expected}`);
const prebuilds = path.join(path.dirname(require.resolve('korin-encrypt')), 'prebuilds');
const loaded = korin.library().path;
if (path.dirname(path.dirname(loaded)) !== prebuilds) fail(`loaded ${loaded}, not the package's copy`);
if (String(korin.decrypt(STORED, KEY)) !== 'Meet me at the mill') fail('the stored cipher text does not decrypt');
if (!korin.matches(korin.encrypt('packaged', KEY), 'PACKAGED', KEY)) fail('a round trip failed');
try {
  korin.decrypt(`${STORED}x`, KEY);
  fail('a text that is not a cipher text decrypted');
} catch (error) {
  if (!(error instanceof korin.KorinError) || error.code !== korin.codes.NOT_A_CIPHER_TEXT) throw error;
}
console.log(`npm package on Node ${process.version}: ${korin.version()} through ${korin.backend}, library ${loaded}`);
if (!fallback) {
  const again = spawnSync(process.execPath, [__filename, ...process.argv.slice(2)],
    { env: { ...process.env, [korin.BACKEND_VARIABLE]: 'koffi' }, stdio: 'inherit' });
  if (again.status !== 0) process.exit(1);
}
