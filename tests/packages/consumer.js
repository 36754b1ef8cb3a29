'use strict';
// Uses the installed npm package as a user would: the library it carries, a
// stored cipher text and a round trip.  Run: node consumer.js VERSION
const path = require('node:path');
const korin = require('korin-encrypt');

const KEY = 'packaging key';
const STORED = 'a1078541530d680f71610e526e116c63661b226a687d'; // "Meet me at the mill"

function fail(message) {
  console.error(`npm package on Node ${process.version}: ${message}`);
  process.exit(1);
}

const manifest = require('korin-encrypt/package.json');
if (manifest.version !== process.argv[2]) fail(`version ${manifest.version}, expected ${process.argv[2]}`);
const prebuilds = path.join(path.dirname(require.resolve('korin-encrypt')), 'prebuilds');
const loaded = korin.library().path;
if (path.dirname(path.dirname(loaded)) !== prebuilds) fail(`loaded ${loaded}, not the package's copy`);
if (String(korin.decrypt(STORED, KEY)) !== 'Meet me at the mill') fail('the stored cipher text does not decrypt');
if (!korin.matches(korin.encrypt('packaged', KEY), 'PACKAGED', KEY)) fail('a round trip failed');
console.log(`npm package on Node ${process.version}: ${korin.version()} from ${loaded}`);
