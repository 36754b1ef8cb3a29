'use strict';
// Encrypts or decrypts one text through the Node.js binding, for the check
// that every binding reads the others' cipher texts:
//   node cipher-tool.js encrypt PLAIN KEY   prints the cipher text
//   node cipher-tool.js decrypt CIPHER KEY  prints the plain text
const korin = require('..');

const [command, text, key] = process.argv.slice(2);
if (process.argv.length !== 5 || !['encrypt', 'decrypt'].includes(command)) {
  process.stderr.write('usage: cipher-tool.js encrypt|decrypt TEXT KEY\n');
  process.exit(2);
}
try {
  process.stdout.write(`${command === 'encrypt' ? korin.encrypt(text, key) : korin.decrypt(text, key)}\n`);
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exitCode = 1;
}
