// korin_encrypt for .NET: texts and files in the korin_encrypt format.
//
// The operations go through korin_encrypt_safe, loaded beside the korin_encrypt
// library (see KorinLibrary). Strings go to it as UTF-8 unless an Encoding is
// named, which then applies to the key and every text of the call; a character
// the encoding cannot hold throws EncoderFallbackException. A cipher text given
// as a string always goes as its UTF-8 bytes, for the library to check. byte[]
// overloads pass bytes unchanged. A failure throws KorinException, whose Code is
// the library's result code and whose message is the library's. The format is
// a legacy obfuscation, not modern cryptography.
//
//     string stored = KorinEncrypt.Encrypt("secret text", key);
//     bool same = KorinEncrypt.Matches(stored, "SECRET TEXT", key);  // true
using System;
using System.Collections.Generic;
using System.Text;

namespace Korin
{
    /// <summary>The five operations and the version text, over strings, byte arrays and paths.</summary>
    public static class KorinEncrypt
    {
        static readonly Lazy<KorinLibrary> loaded = new Lazy<KorinLibrary>(KorinLibrary.Load);
        static readonly Encoding utf8 = new UTF8Encoding(false, true);
        // For cipher texts, which the library checks: a lone surrogate becomes U+FFFD's bytes, a
        // character that is no digit, rather than an exception of the encoder's.
        static readonly Encoding cipherUtf8 = new UTF8Encoding(false, false);

        const uint Lenient = 1u;       // KORIN_SAFE_LENIENT
        const uint Force = 1u;         // KORIN_SAFE_FORCE
        const int ReasonSize = 96;     // KORIN_SAFE_REASON_SIZE
        const int MessageSize = 512;   // KORIN_SAFE_MESSAGE_SIZE

        /// <summary>The loaded library, loaded on first use.</summary>
        public static KorinLibrary Library { get { return library ?? (library = loaded.Value); } }

        // Lazy's Value costs a call on every use; the field, once set, does not.
        static KorinLibrary library;

        /// <summary>The cipher text of plain: 6 + 2n lowercase hexadecimal digits. A NUL in plain or
        /// key is refused (EmbeddedNul).</summary>
        public static string Encrypt(string plain, string key) { return Encrypt(plain, key, utf8); }

        public static unsafe string Encrypt(string plain, string key, Encoding encoding)
        {
            Encoding strict = Strict(encoding);
            if (plain == null) throw new ArgumentNullException("plain");
            if (plain.Length > KorinSize.MaxPlainTextLength && (strict.IsSingleByte || strict.CodePage == 65001))
                throw TooLong(plain.Length);
            if (key == null) throw new ArgumentNullException("key");
            bool ownBytes = OwnBytes(strict), plainAscii, keyAscii;
            int plainCount = Count(plain, strict, ownBytes, out plainAscii);
            int keyCount = Count(key, strict, ownBytes, out keyAscii);
            if (plainCount > KorinSize.MaxPlainTextLength) throw TooLong(plainCount);
            long secret = (long)plainCount + keyCount;
            byte[] scratch = Scratch.Take(secret, "plain");
            fixed (byte* bytes = scratch)
                try
                {
                    Put(plain, plainAscii, strict, bytes, plainCount);
                    Put(key, keyAscii, strict, bytes + plainCount, keyCount);
                    return EncryptBytes(bytes, plainCount, bytes + plainCount, keyCount);
                }
                finally
                {
                    Scratch.Wipe(bytes, secret);
                    Scratch.Give(scratch);
                }
        }

        public static unsafe string Encrypt(byte[] plain, byte[] key)
        {
            if (plain == null) throw new ArgumentNullException("plain");
            if (key == null) throw new ArgumentNullException("key");
            if (plain.LongLength > KorinSize.MaxPlainTextLength) throw TooLong(plain.LongLength);
            fixed (byte* plainBytes = plain)
            fixed (byte* keyBytes = key)
                return EncryptBytes(plainBytes, plain.Length, keyBytes, key.Length);
        }

        // The library writes the cipher text's bytes and terminator into the new string's own
        // characters, which have room for twice as many, and they are widened where they are.
        static unsafe string EncryptBytes(byte* plain, int plainCount, byte* key, int keyCount)
        {
            int cipherLength = (int)KorinSize.CipherText(plainCount) - 1;
            string cipher = new string('\0', cipherLength);
            fixed (char* characters = cipher)
            {
                Check("encrypt", (library ?? Library).SafeEncrypt(plain, (UIntPtr)(void*)plainCount, key,
                                                     (UIntPtr)(void*)keyCount, (byte*)characters,
                                                     (UIntPtr)(void*)(2 * cipherLength), null), null);
                Ascii.WidenInPlace(characters, cipherLength);
            }
            return cipher;
        }

        /// <summary>The text that cipher holds. Bytes that decode to zero are not part of it. White space
        /// around cipher is dropped; anything but 6 + 2n hexadecimal digits is refused (NotACipherText)
        /// unless lenient, which leaves the digits to the library's field rules.</summary>
        public static string Decrypt(string cipher, string key) { return Decrypt(cipher, key, utf8, false); }

        public static string Decrypt(string cipher, string key, bool lenient)
        {
            return Decrypt(cipher, key, utf8, lenient);
        }

        public static string Decrypt(string cipher, string key, Encoding encoding)
        {
            return Decrypt(cipher, key, encoding, false);
        }

        public static unsafe string Decrypt(string cipher, string key, Encoding encoding, bool lenient)
        {
            Encoding strict = encoding == utf8 ? utf8 : Strict(encoding);
            if (key == null) throw new ArgumentNullException("key");
            if (cipher == null) throw new ArgumentNullException("cipher");
            bool ownBytes = OwnBytes(strict), cipherAscii, keyAscii;
            int cipherCount = Count(cipher, cipherUtf8, true, out cipherAscii);
            int keyCount = Count(key, strict, ownBytes, out keyAscii);
            long outputSize = KorinSize.PlainText(cipherCount), secret = keyCount + outputSize;
            byte[] scratch = Scratch.Take(cipherCount + secret + ReasonSize, "cipher");
            fixed (byte* bytes = scratch)
                try
                {
                    byte* keyBytes = bytes + cipherCount, output = keyBytes + keyCount;
                    Put(cipher, cipherAscii, cipherUtf8, bytes, cipherCount);
                    Put(key, keyAscii, strict, keyBytes, keyCount);
                    int length = DecryptInto(bytes, cipherCount, keyBytes, keyCount, lenient, output, (int)outputSize,
                                             output + outputSize);
                    string text = ownBytes ? Ascii.Widened(output, length) : null;
                    return text ?? strict.GetString(output, length);
                }
                finally
                {
                    Scratch.Wipe(bytes + cipherCount, secret);
                    Scratch.Give(scratch);
                }
        }

        public static byte[] Decrypt(string cipher, byte[] key) { return Decrypt(cipher, key, false); }

        public static unsafe byte[] Decrypt(string cipher, byte[] key, bool lenient)
        {
            if (cipher == null) throw new ArgumentNullException("cipher");
            if (key == null) throw new ArgumentNullException("key");
            bool cipherAscii;
            int cipherCount = Count(cipher, cipherUtf8, true, out cipherAscii);
            long outputSize = KorinSize.PlainText(cipherCount);
            byte[] scratch = Scratch.Take(cipherCount + outputSize + ReasonSize, "cipher");
            fixed (byte* bytes = scratch)
            fixed (byte* keyBytes = key)
                try
                {
                    byte* output = bytes + cipherCount;
                    Put(cipher, cipherAscii, cipherUtf8, bytes, cipherCount);
                    int length = DecryptInto(bytes, cipherCount, keyBytes, key.Length, lenient, output,
                                             (int)outputSize, output + outputSize);
                    byte[] plain = new byte[length];
                    if (length != 0)
                        fixed (byte* to = plain) Buffer.MemoryCopy(output, to, length, length);
                    return plain;
                }
                finally
                {
                    Scratch.Wipe(bytes + cipherCount, outputSize);
                    Scratch.Give(scratch);
                }
        }

        // Decrypts the cipher text's count bytes at cipher into output; the plain text's length. Sizes
        // go through void*, which Mono converts in place, where a cast to UIntPtr is a call; reason
        // has ReasonSize bytes.
        static unsafe int DecryptInto(byte* cipher, int cipherCount, byte* key, int keyCount, bool lenient,
                                      byte* output, int outputSize, byte* reason)
        {
            void* length;
            int code = (library ?? Library)
                           .SafeDecrypt(cipher, (UIntPtr)(void*)cipherCount, key, (UIntPtr)(void*)keyCount,
                                        lenient ? Lenient : 0u, output, (UIntPtr)(void*)outputSize,
                                        (UIntPtr*)&length, reason, (UIntPtr)(void*)ReasonSize);
            if (code != KorinCode.Ok) Check("decrypt", code, reason);
            return (int)(long)length;
        }

        /// <summary>Whether cipher holds plain, ignoring the case of ASCII letters. A wrong key, a damaged
        /// cipher text or one that is not 6 + 2n hexadecimal digits throws rather than answering false.</summary>
        public static bool Matches(string cipher, string plain, string key)
        {
            return Matches(cipher, plain, key, utf8, false);
        }

        public static bool Matches(string cipher, string plain, string key, bool lenient)
        {
            return Matches(cipher, plain, key, utf8, lenient);
        }

        public static bool Matches(string cipher, string plain, string key, Encoding encoding)
        {
            return Matches(cipher, plain, key, encoding, false);
        }

        public static unsafe bool Matches(string cipher, string plain, string key, Encoding encoding, bool lenient)
        {
            Encoding strict = Strict(encoding);
            if (plain == null) throw new ArgumentNullException("plain");
            if (key == null) throw new ArgumentNullException("key");
            if (cipher == null) throw new ArgumentNullException("cipher");
            bool ownBytes = OwnBytes(strict), cipherAscii, plainAscii, keyAscii;
            int cipherCount = Count(cipher, cipherUtf8, true, out cipherAscii);
            int plainCount = Count(plain, strict, ownBytes, out plainAscii);
            int keyCount = Count(key, strict, ownBytes, out keyAscii);
            long secret = (long)plainCount + keyCount;
            byte[] scratch = Scratch.Take(cipherCount + secret + ReasonSize, "cipher");
            fixed (byte* bytes = scratch)
                try
                {
                    byte* plainBytes = bytes + cipherCount, keyBytes = plainBytes + plainCount;
                    Put(cipher, cipherAscii, cipherUtf8, bytes, cipherCount);
                    Put(plain, plainAscii, strict, plainBytes, plainCount);
                    Put(key, keyAscii, strict, keyBytes, keyCount);
                    return CompareBytes(bytes, cipherCount, plainBytes, plainCount, keyBytes, keyCount, lenient,
                                        keyBytes + keyCount);
                }
                finally
                {
                    Scratch.Wipe(bytes + cipherCount, secret);
                    Scratch.Give(scratch);
                }
        }

        public static bool Matches(string cipher, byte[] plain, byte[] key) { return Matches(cipher, plain, key, false); }

        public static unsafe bool Matches(string cipher, byte[] plain, byte[] key, bool lenient)
        {
            if (cipher == null) throw new ArgumentNullException("cipher");
            if (plain == null) throw new ArgumentNullException("plain");
            if (key == null) throw new ArgumentNullException("key");
            bool cipherAscii;
            int cipherCount = Count(cipher, cipherUtf8, true, out cipherAscii);
            byte[] scratch = Scratch.Take(cipherCount + ReasonSize, "cipher");
            fixed (byte* bytes = scratch)
            fixed (byte* plainBytes = plain)
            fixed (byte* keyBytes = key)
                try
                {
                    Put(cipher, cipherAscii, cipherUtf8, bytes, cipherCount);
                    return CompareBytes(bytes, cipherCount, plainBytes, plain.Length, keyBytes, key.Length, lenient,
                                        bytes + cipherCount);
                }
                finally
                {
                    Scratch.Give(scratch);
                }
        }

        static unsafe bool CompareBytes(byte* cipher, int cipherCount, byte* plain, int plainCount, byte* key,
                                        int keyCount, bool lenient, byte* reason)
        {
            int code = (library ?? Library).SafeCompare(cipher, (UIntPtr)(void*)cipherCount, plain, (UIntPtr)(void*)plainCount,
                                                        key, (UIntPtr)(void*)keyCount, lenient ? Lenient : 0u,
                                                        reason, (UIntPtr)(void*)ReasonSize);
            if (code == KorinCode.CompareDifferent) return false;
            Check("compare", code, reason);
            return true;
        }

        /// <summary>What DecryptMany does with an item that fails with a KorinException.</summary>
        public enum ItemFailure
        {
            /// <summary>Throws the first such item's exception, as Decrypt would.</summary>
            Throw,
            /// <summary>Gives null for it and goes on.</summary>
            Null,
        }

        /// <summary>The cipher text of each of texts, in order, as Encrypt makes it; the first text that
        /// fails throws as Encrypt would. A key shorter than MinKeyLength bytes throws before any.</summary>
        public static string[] EncryptMany(IEnumerable<string> texts, string key)
        {
            return EncryptMany(texts, key, utf8);
        }

        public static string[] EncryptMany(IEnumerable<string> texts, string key, Encoding encoding)
        {
            if (texts == null) throw new ArgumentNullException("texts");
            Encoding strict = Strict(encoding);
            RefuseShortKey("encrypt", key, strict, KorinCode.EncryptKeyTooShort);
            var ciphers = new List<string>();
            foreach (string text in texts) ciphers.Add(Encrypt(text, key, strict));
            return ciphers.ToArray();
        }

        /// <summary>The text each of ciphers holds, in order, as Decrypt gives it; an item that fails with
        /// a KorinException (not a cipher text, wrong key, damaged) throws or, with ItemFailure.Null, is
        /// null. A key shorter than MinKeyLength bytes throws either way.</summary>
        public static string[] DecryptMany(IEnumerable<string> ciphers, string key)
        {
            return DecryptMany(ciphers, key, utf8, ItemFailure.Throw);
        }

        public static string[] DecryptMany(IEnumerable<string> ciphers, string key, Encoding encoding,
                                           ItemFailure onFailure)
        {
            if (ciphers == null) throw new ArgumentNullException("ciphers");
            Encoding strict = Strict(encoding);
            RefuseShortKey("decrypt", key, strict, KorinCode.DecryptKeyTooShort);
            var texts = new List<string>();
            foreach (string cipher in ciphers)
            {
                string text = null;
                try
                {
                    text = Decrypt(cipher, key, strict, false);
                }
                catch (KorinException)
                {
                    if (onFailure == ItemFailure.Throw) throw;
                }
                texts.Add(text);
            }
            return texts.ToArray();
        }

        static void RefuseShortKey(string operation, string key, Encoding strict, int code)
        {
            if (key == null) throw new ArgumentNullException("key");
            if (strict.GetByteCount(key) < KorinSize.MinKeyLength) throw new KorinException(operation, code);
        }


        /// <summary>Encrypts the file input into the cipher-text file output. An existing output is
        /// replaced whole only when the operation succeeds; after a failure it is as it was. A file
        /// someone else planted in a shared folder is never written; an output with other hard links
        /// is refused unless force is given.</summary>
        public static void EncryptFile(string input, string output, string key)
        {
            EncryptFile(input, output, key, utf8);
        }

        public static void EncryptFile(string input, string output, string key, Encoding encoding)
        {
            EncryptFile(input, output, Bytes(key, Strict(encoding), "key"));
        }

        public static void EncryptFile(string input, string output, byte[] key)
        {
            EncryptFile(input, output, key, false);
        }

        public static void EncryptFile(string input, string output, byte[] key, bool force)
        {
            RunFile("encrypt_file", Library.SafeEncryptFile, input, output, key, force);
        }

        /// <summary>Decrypts the cipher-text file input into output, as EncryptFile does; a new output
        /// is readable by its owner only.</summary>
        public static void DecryptFile(string input, string output, string key)
        {
            DecryptFile(input, output, key, utf8);
        }

        public static void DecryptFile(string input, string output, string key, Encoding encoding)
        {
            DecryptFile(input, output, Bytes(key, Strict(encoding), "key"));
        }

        public static void DecryptFile(string input, string output, byte[] key)
        {
            DecryptFile(input, output, key, false);
        }

        public static void DecryptFile(string input, string output, byte[] key, bool force)
        {
            RunFile("decrypt_file", Library.SafeDecryptFile, input, output, key, force);
        }

        // Paths go as UTF-8 on every platform; one that UTF-8 cannot hold (a lone surrogate) throws
        // EncoderFallbackException rather than naming another file.
        static unsafe void RunFile(string operation, KorinLibrary.SafeFileFunction function, string input,
                                   string output, byte[] key, bool force)
        {
            byte[] inputPath = Bytes(input, utf8, "input");
            byte[] outputPath = Bytes(output, utf8, "output");
            if (key == null) throw new ArgumentNullException("key");
            byte* message = stackalloc byte[MessageSize];
            int error, code;
            fixed (byte* from = inputPath)
            fixed (byte* to = outputPath)
            fixed (byte* keyBytes = key)
                code = function(from, (UIntPtr)inputPath.Length, to, (UIntPtr)outputPath.Length, keyBytes,
                                (UIntPtr)key.Length, force ? Force : 0u, &error, message, (UIntPtr)MessageSize);
            if (code != KorinCode.Ok)
                throw FileFault.Raise(operation, code, input, output, error, Text(message, MessageSize));
        }

        /// <summary>The library's version text.</summary>
        public static string Version()
        {
            byte[] text = new byte[KorinSize.VersionText];
            Library.EncryptVersion(text);
            int length = Array.IndexOf(text, (byte)0);
            return Encoding.ASCII.GetString(text, 0, length < 0 ? text.Length : length);
        }

        // Throws for a failed code; a cipher text that is none gets the library's reason.
        static unsafe void Check(string operation, int code, byte* reason)
        {
            if (code == KorinCode.Ok) return;
            string why = reason == null ? "" : Text(reason, ReasonSize);
            if (why.Length == 0) throw new KorinException(operation, code);
            string meaning = KorinException.TableMessage(operation, code) ?? "unexpected result code " + code;
            throw new KorinException(operation, code, meaning + ": " + why, null, 0, null);
        }

        // The NUL-terminated UTF-8 text in size bytes.
        static unsafe string Text(byte* bytes, int size)
        {
            int length = 0;
            while (length < size && bytes[length] != 0) ++length;
            return cipherUtf8.GetString(bytes, length);
        }

        // The encoding, throwing on a character it cannot hold and on bytes it cannot read,
        // rather than putting '?' or U+FFFD in their place.
        static Encoding Strict(Encoding encoding)
        {
            if (encoding == utf8) return encoding;
            if (encoding == null) throw new ArgumentNullException("encoding");
            if (encoding.EncoderFallback is EncoderExceptionFallback &&
                encoding.DecoderFallback is DecoderExceptionFallback)
                return encoding;
            var strict = (Encoding)encoding.Clone();
            strict.EncoderFallback = EncoderFallback.ExceptionFallback;
            strict.DecoderFallback = DecoderFallback.ExceptionFallback;
            return strict;
        }

        static byte[] Bytes(string text, Encoding encoding, string name)
        {
            if (text == null) throw new ArgumentNullException(name);
            return encoding.GetBytes(text);
        }

        static ArgumentOutOfRangeException TooLong(long length)
        {
            return new ArgumentOutOfRangeException(
                "plain", length, string.Format("a plain text of more than {0} bytes has a cipher text longer " +
                                               "than a string holds", KorinSize.MaxPlainTextLength));
        }

        // The texts of a call go one after another into a scratch array of the thread's (Scratch): the
        // cipher text as UTF-8, the others in the call's encoding, then the output, then room for the
        // library's reason; all but the cipher text and the reason are wiped after the call. Plain
        // statics rather than a struct of the layout: Mono keeps a struct's fields in memory and calls
        // each of its methods, which cost a sixth of a short text's call.

        // Whether every ASCII character is its own byte in the (strict) encoding.
        static bool OwnBytes(Encoding strict) { return strict == utf8 || Ascii.IsOwnByte(strict); }

        // A text's byte count; ascii tells whether it is ASCII alone in such an encoding, which Put then
        // narrows without the encoder.
        static int Count(string text, Encoding encoding, bool ownBytes, out bool ascii)
        {
            ascii = ownBytes && Ascii.Holds(text);
            return ascii ? text.Length : encoding.GetByteCount(text);
        }

        static unsafe void Put(string text, bool ascii, Encoding encoding, byte* bytes, int count)
        {
            if (ascii)
                Ascii.Narrow(text, bytes, count);
            else if (count != 0)
                fixed (char* chars = text) encoding.GetBytes(chars, text.Length, bytes, count);
        }
    }
}
