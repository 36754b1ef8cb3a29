/// <reference types="node" />

/** A text or key: strings are encoded (UTF-8 unless options name another encoding). */
export type Bytes = string | Uint8Array;
/** A path: strings are UTF-8; on Windows a non-ASCII path is a Buffer in the ANSI code page. */
export type PathLike = string | Uint8Array;

export interface TextOptions {
  /** How strings are encoded, and for decrypt how the result is decoded ('buffer': a Buffer). */
  encoding?: BufferEncoding;
}


/** A failed operation: `operation` names it, `code` is its result code. */
export class KorinError extends Error {
  readonly operation: 'encrypt' | 'decrypt' | 'compare' | 'encrypt_file' | 'decrypt_file';
  readonly code: number;
}

export const LIBRARY_VARIABLE: 'KORIN_ENCRYPT_LIBRARY';

export const codes: Readonly<{
  OK: 0;
  ENCRYPT_KEY_TOO_SHORT: -3;
  ENCRYPT_PLAIN_EMPTY: -4;
  DECRYPT_KEY_TOO_SHORT: -1;
  DECRYPT_CIPHER_EMPTY: -2;
  DECRYPT_CHECKSUM_MISMATCH: -6;
  COMPARE_DIFFERENT: -5;
  FILE_INPUT_FAILED: -1;
  FILE_OUTPUT_FAILED: -2;
  FILE_KEY_TOO_SHORT: -3;
  FILE_CHECKSUM_MISMATCH: -6;
  EMBEDDED_NUL: 100;
}>;

export const sizes: Readonly<{
  MIN_KEY_LENGTH: 5;
  RESULT_TEXT: 3;
  VERSION_TEXT: 20;
  cipherText(n: number): number;
  plainText(length: number): number;
}>;

/** The cipher text of `plain`: 6 + 2n lowercase hexadecimal digits. */
export function encrypt(plain: Bytes, key: Bytes, options?: TextOptions): string;
/** The text that `cipher` holds: a string, or a Buffer with `{ encoding: 'buffer' }`. */
export function decrypt(cipher: Bytes, key: Bytes, options?: { encoding?: BufferEncoding }): string;
export function decrypt(cipher: Bytes, key: Bytes, options: { encoding: 'buffer' }): Buffer;
/** Whether `cipher` holds `plain`, ignoring the case of ASCII letters. */
export function matches(cipher: Bytes, plain: Bytes, key: Bytes, options?: TextOptions): boolean;
export function encryptFile(input: PathLike, output: PathLike, key: Bytes, options?: TextOptions): void;
/** After a failure `output` is left empty. */
export function decryptFile(input: PathLike, output: PathLike, key: Bytes, options?: TextOptions): void;
export function version(): string;

type IntegerFunction = (first: Uint8Array, second: Uint8Array, key: Uint8Array, result: Int32Array) => number;
type TextFunction = (first: Uint8Array, second: Uint8Array, key: Uint8Array, resultText: Uint8Array) => void;

/** The library's eleven functions; strings are NUL-terminated byte arrays. */
export function library(): Readonly<{
  path: string;
  encrypt: IntegerFunction;
  decrypt: IntegerFunction;
  compare: IntegerFunction;
  encryptf: IntegerFunction;
  decryptf: IntegerFunction;
  encrypt_version: (destination: Uint8Array) => void;
  pencrypt: TextFunction;
  pdecrypt: TextFunction;
  pcompare: TextFunction;
  pencryptf: TextFunction;
  pdecryptf: TextFunction;
}>;
