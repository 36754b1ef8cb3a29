'use strict';
// Encrypts or decrypts through the Node.js binding, for the checks that
// every binding reads the others' cipher texts and writes its outputs safely:
//   node cipher-tool.js encrypt PLAIN KEY   prints the cipher text
//   node cipher-tool.js decrypt CIPHER KEY  prints the plain text
//   node cipher-tool.js encrypt-file INPUT OUTPUT KEY [force]
//   node cipher-tool.js decrypt-file INPUT OUTPUT KEY [force]
//       exit 0, or 1 with "failed CODE ERRNO" and the message on standard error
//   node cipher-tool.js decrypt-code CIPHER_HEX KEY strict|lenient
//       prints "result CODE" for the cipher text whose UTF-8 bytes CIPHER_HEX spells
// and, for the check that the binding states the header's facts,
//   node cipher-tool.js facts               prints its codes and sizes
const korin = require('..');

const USAGE = 'usage: cipher-tool.js encrypt|decrypt TEXT KEY | encrypt-file|decrypt-file INPUT OUTPUT KEY [force] | ' +
  'decrypt-code CIPHER_HEX KEY strict|lenient | facts\n';

function usage() {
  process.stderr.write(USAGE);
  process.exit(2);
}

function facts() {
  const { cipherText, plainText, MIN_KEY_LENGTH, RESULT_TEXT, VERSION_TEXT } = korin.sizes;
  const lengths = Array.from({ length: 301 }, (_, n) => n);
  const lines = Object.entries(korin.codes).map(([name, value]) => `${name} ${value}`);
  lines.push(`MIN_KEY_LENGTH ${MIN_KEY_LENGTH}`, `RESULT_TEXT_SIZE ${RESULT_TEXT}`,
    `VERSION_TEXT_SIZE ${VERSION_TEXT}`, `CIPHER_TEXT_SIZE ${lengths.map(cipherText).join(' ')}`,
    `PLAIN_TEXT_SIZE ${lengths.map(plainText).join(' ')}`);
  process.stdout.write(`${lines.join('\n')}\n`);
}

function file(command, [input, output, key, force]) {
  if (force !== undefined && force !== 'force') usage();
  const call = command === 'encrypt-file' ? korin.encryptFile : korin.decryptFile;
  try {
    call(input, output, key, { force: force === 'force' });
  } catch (error) {
    if (!(error instanceof korin.KorinError)) throw error;
    process.stderr.write(`failed ${error.code} ${error.systemError ?? 0}\n${error.message}\n`);
    process.exitCode = 1;
  }
}

function decryptCode([hex, key, mode]) {
  if (!/^(?:[0-9a-fA-F]{2})*$/.test(hex) || !['strict', 'lenient'].includes(mode)) usage();
  const cipher = new TextDecoder('utf-8', { fatal: true }).decode(Buffer.from(hex, 'hex'));
  let code = korin.codes.OK;
  try {
    korin.decrypt(cipher, key, { lenient: mode === 'lenient', encoding: 'buffer' });
  } catch (error) {
    if (!(error instanceof korin.KorinError)) throw error;
    code = error.code;
  }
  process.stdout.write(`result ${code}\n`);
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'facts' && rest.length === 0) {
  facts();
} else if ((command === 'encrypt-file' || command === 'decrypt-file') && (rest.length === 3 || rest.length === 4)) {
  file(command, rest);
} else if (command === 'decrypt-code' && rest.length === 3) {
  decryptCode(rest);
} else if ((command === 'encrypt' || command === 'decrypt') && rest.length === 2) {
  const [text, key] = rest;
  try {
    process.stdout.write(`${command === 'encrypt' ? korin.encrypt(text, key) : korin.decrypt(text, key)}\n`);
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exitCode = 1;
  }
} else {
  usage();
}
