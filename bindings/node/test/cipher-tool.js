'use strict';
// Encrypts or decrypts one text through the Node.js binding, for the check
// that every binding reads the others' cipher texts:
//   node cipher-tool.js encrypt PLAIN KEY   prints the cipher text
//   node cipher-tool.js decrypt CIPHER KEY  prints the plain text
// and, for the check that the binding states the header's facts,
//   node cipher-tool.js facts               prints its codes and sizes
const korin = require('..');

const [command, text, key] = process.argv.slice(2);
if (process.argv.length === 3 && command === 'facts') {
  const { cipherText, plainText, MIN_KEY_LENGTH, RESULT_TEXT, VERSION_TEXT } = korin.sizes;
  const lengths = Array.from({ length: 301 }, (_, n) => n);
  const lines = Object.entries(korin.codes).map(([name, value]) => `${name} ${value}`);
  lines.push(`MIN_KEY_LENGTH ${MIN_KEY_LENGTH}`, `RESULT_TEXT_SIZE ${RESULT_TEXT}`,
    `VERSION_TEXT_SIZE ${VERSION_TEXT}`, `CIPHER_TEXT_SIZE ${lengths.map(cipherText).join(' ')}`,
    `PLAIN_TEXT_SIZE ${lengths.map(plainText).join(' ')}`);
  process.stdout.write(`${lines.join('\n')}\n`);
  process.exit(0);
}
if (process.argv.length !== 5 || !['encrypt', 'decrypt'].includes(command)) {
  process.stderr.write('usage: cipher-tool.js encrypt|decrypt TEXT KEY | facts\n');
  process.exit(2);
}
try {
  process.stdout.write(`${command === 'encrypt' ? korin.encrypt(text, key) : korin.decrypt(text, key)}\n`);
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exitCode = 1;
}
