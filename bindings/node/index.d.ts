/// <reference types="node" />

/** A text or key: strings are encoded (UTF-8 unless options name another encoding). */
export type Bytes = string | Uint8Array;
/** A cipher text: a string (given to the library as its UTF-8 bytes), or its bytes. */
export type CipherText = string | Uint8Array;
/** A path: strings as UTF-8, bytes as UTF-8 too, on every system. */
export type PathLike = string | Uint8Array;

/**
 * An encoding for the key and every text of a call. 'buffer': strings are UTF-8 and decrypt
 * returns a Buffer. A string the encoding cannot represent is a RangeError, never replaced.
 */
export type TextEncoding = BufferEncoding | 'windows-1252' | 'cp1252' | 'buffer';

export interface TextOptions {
  /** How the key and texts are encoded, in and out (default UTF-8). */
  encoding?: TextEncoding;
}

export interface CipherTextOptions extends TextOptions {
  /** Skip the check that the cipher text is 6 + 2n hexadecimal digits (white space is still dropped). */
  lenient?: boolean;
}

export interface FileOptions extends TextOptions {
  /** Replace an output that has other hard links (which keep the old content); refused otherwise. */
  force?: boolean;
}


export type Operation = 'encrypt' | 'decrypt' | 'compare' | 'encrypt_file' | 'decrypt_file';

/**
 * A failed operation: `operation` names it, `code` is its result code, and the message is the
 * library's. When the operating system refused a file, `path` says which one and `systemError`
 * the system's error number (errno; GetLastError() on Windows); elsewhere than on Windows
 * `errno` (negative, as Node's) and `systemCode` ('ENOENT', ...) name it too.
 */
export class KorinError extends Error {
  readonly operation: Operation;
  readonly code: number;
  /** Why a cipher text is not one (code NOT_A_CIPHER_TEXT), in the library's words. */
  readonly reason?: string;
  readonly path?: PathLike;
  readonly systemError?: number;
  readonly systemCode?: string;
  readonly errno?: number;
}

export const LIBRARY_VARIABLE: 'KORIN_ENCRYPT_LIBRARY';
/** The environment variable that names korin_encrypt_safe, else found beside korin_encrypt or by name. */
export const SAFE_LIBRARY_VARIABLE: 'KORIN_ENCRYPT_SAFE_LIBRARY';
/** The environment variable that names the compiled addon to load. */
export const ADDON_VARIABLE: 'KORIN_ENCRYPT_ADDON';
/** The environment variable that chooses the backend: 'koffi' forces koffi, 'addon' requires the addon. */
export const BACKEND_VARIABLE: 'KORIN_ENCRYPT_BACKEND';
/** How the text calls reach korin_encrypt_safe: the package's compiled addon, or koffi (the file operations always use koffi). */
export const backend: 'addon' | 'koffi';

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
  NUL_IN_PATH: 101;
  NOT_A_CIPHER_TEXT: 102;
}>;

/** The message of each operation's result codes, the library's. */
export const messages: Readonly<Record<Operation, Readonly<Record<number, string>>>>;

export const sizes: Readonly<{
  MIN_KEY_LENGTH: 5;
  RESULT_TEXT: 3;
  VERSION_TEXT: 20;
  cipherText(n: number): number;
  plainText(length: number): number;
}>;

/** The cipher text of `plain`: 6 + 2n lowercase hexadecimal digits. */
export function encrypt(plain: Bytes, key: Bytes, options?: TextOptions): string;
/** The text that `cipher` holds: a Buffer with `{ encoding: 'buffer' }`, else a string. */
export function decrypt(cipher: CipherText, key: Bytes, options: CipherTextOptions & { encoding: 'buffer' }): Buffer;
export function decrypt(
  cipher: CipherText, key: Bytes, options?: CipherTextOptions & { encoding?: Exclude<TextEncoding, 'buffer'> }): string;
/** Whether `cipher` holds `plain`, ignoring the case of ASCII letters. */
export function matches(cipher: CipherText, plain: Bytes, key: Bytes, options?: CipherTextOptions): boolean;
/** `errors`: 'throw' (the default) throws the first failed item's error; 'null' gives null for an item that fails with a KorinError. */
export interface ManyOptions extends CipherTextOptions {
  errors?: 'throw' | 'null';
}
/** The cipher text of each of `texts`, as encrypt makes it. */
export function encryptMany(texts: Iterable<Bytes>, key: Bytes, options?: TextOptions): string[];
/** The text each of `ciphers` holds, as decrypt gives it. */
export function decryptMany(ciphers: Iterable<CipherText>, key: Bytes,
  options: ManyOptions & { encoding: 'buffer' }): Array<Buffer | null>;
export function decryptMany(ciphers: Iterable<CipherText>, key: Bytes,
  options?: ManyOptions & { encoding?: Exclude<TextEncoding, 'buffer'> }): Array<string | null>;
/**
 * An existing output is replaced only on success, never written in place; after a failure it is
 * as it was. A file, FIFO or link another user planted in a sticky folder is refused.
 */
export function encryptFile(input: PathLike, output: PathLike, key: Bytes, options?: FileOptions): void;
/** An existing output is replaced only on success; after a failure it is as it was. */
export function decryptFile(input: PathLike, output: PathLike, key: Bytes, options?: FileOptions): void;

/** The file operations on a worker thread, so that the event loop keeps running. */
export const promises: Readonly<{
  encryptFile(input: PathLike, output: PathLike, key: Bytes, options?: FileOptions): Promise<void>;
  decryptFile(input: PathLike, output: PathLike, key: Bytes, options?: FileOptions): Promise<void>;
}>;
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

/** korin_encrypt_safe's functions as the package calls them, and the file it loaded. */
export function safeLibrary(): Readonly<{ path: string }>;
