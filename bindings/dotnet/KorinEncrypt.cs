// korin_encrypt for .NET: texts and files in the korin_encrypt format.
//
// The library is loaded from the file named by the environment variable
// KORIN_ENCRYPT_LIBRARY, else by name from the system's library search path.
// Strings go to it as UTF-8 unless an Encoding is named, which then applies to
// the key and every text of the call; a character the encoding cannot hold
// throws EncoderFallbackException. byte[] overloads pass bytes unchanged. A
// failure throws KorinException, whose Code is the library's result code. The
// format is a legacy obfuscation, not modern cryptography.
//
//     string stored = KorinEncrypt.Encrypt("secret text", key);
//     bool same = KorinEncrypt.Matches(stored, "SECRET TEXT", key);  // true
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Korin
{
    /// <summary>The five operations and the version text, over strings, byte arrays and paths.</summary>
    public static class KorinEncrypt
    {
        static readonly Lazy<KorinLibrary> loaded = new Lazy<KorinLibrary>(KorinLibrary.Load);
        static readonly Encoding utf8 = new UTF8Encoding(false, true);

        // Texts and keys of up to this many bytes are worked in buffers on the call's stack,
        // wiped before it returns, so that a call allocates nothing but its result; longer ones
        // in arrays.
        const int StackBytes = 2048;

        /// <summary>The loaded library, loaded on first use.</summary>
        public static KorinLibrary Library { get { return loaded.Value; } }

        /// <summary>The cipher text of plain: 6 + 2n lowercase hexadecimal digits.</summary>
        public static string Encrypt(string plain, string key) { return Encrypt(plain, key, utf8); }

        public static string Encrypt(string plain, string key, Encoding encoding)
        {
            Encoding strict = Strict(encoding);
            if (plain == null) throw new ArgumentNullException("plain");
            if (plain.Length > KorinSize.MaxPlainTextLength && (strict.IsSingleByte || strict.CodePage == 65001))
                throw TooLong(plain.Length);
            bool ownBytes = Ascii.IsOwnByte(strict);
            bool plainAscii = ownBytes && Ascii.Holds(plain);
            int plainCount = plainAscii ? plain.Length : strict.GetByteCount(plain);
            if (key == null) throw new ArgumentNullException("key");
            bool keyAscii = ownBytes && Ascii.Holds(key);
            int keyCount = keyAscii ? key.Length : strict.GetByteCount(key);
            if (plainCount > StackBytes || keyCount > StackBytes)
                return Encrypt(strict.GetBytes(plain), strict.GetBytes(key));
            return EncryptOnStack(plain, plainCount, plainAscii, key, keyCount, keyAscii, strict);
        }

        static unsafe string EncryptOnStack(string plain, int plainCount, bool plainAscii, string key, int keyCount,
                                            bool keyAscii, Encoding strict)
        {
            const string operation = "encrypt";
            int cipherLength = (int)KorinSize.CipherText(plainCount) - 1;
            byte* plainBytes = stackalloc byte[plainCount + 1];
            byte* keyBytes = stackalloc byte[keyCount + 1];
            try
            {
                bool nul = Encode(strict, plain, plainAscii, plainBytes, plainCount);
                nul |= Encode(strict, key, keyAscii, keyBytes, keyCount);
                if (nul) throw new KorinException(operation, KorinCode.EmbeddedNul);
                // The library writes the cipher text's bytes and terminator into the new string's own
                // characters, which have room for twice as many, and they are widened where they are.
                string cipher = new string('\0', cipherLength);
                fixed (char* characters = cipher)
                {
                    int result;
                    Check(operation, Library.RawEncrypt(plainBytes, (byte*)characters, keyBytes, &result));
                    Ascii.WidenInPlace(characters, cipherLength);
                }
                return cipher;
            }
            finally
            {
                Wipe(plainBytes, plainCount + 1);
                Wipe(keyBytes, keyCount + 1);
            }
        }

        public static string Encrypt(byte[] plain, byte[] key)
        {
            const string operation = "encrypt";
            if (plain == null) throw new ArgumentNullException("plain");
            if (key == null) throw new ArgumentNullException("key");
            if (plain.LongLength > KorinSize.MaxPlainTextLength) throw TooLong(plain.LongLength);
            byte[] output = new byte[KorinSize.CipherText(plain.LongLength)];
            int result;
            Check(operation, Library.Encrypt(Terminated(operation, plain, "plain"), output,
                                             Terminated(operation, key, "key"), out result));
            return Encoding.ASCII.GetString(output, 0, Length(output));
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

        public static string Decrypt(string cipher, string key, Encoding encoding, bool lenient)
        {
            Encoding strict = Strict(encoding);
            if (key == null) throw new ArgumentNullException("key");
            bool keyAscii = Ascii.IsOwnByte(strict) && Ascii.Holds(key);
            int keyCount = keyAscii ? key.Length : strict.GetByteCount(key);
            if (cipher == null) throw new ArgumentNullException("cipher");
            int start, length;
            CipherText.Trim(cipher, out start, out length);
            if (keyCount > StackBytes || length > 2 * StackBytes)
                return strict.GetString(Decrypt(cipher, strict.GetBytes(key), lenient));
            return DecryptOnStack(cipher, start, length, lenient, key, keyCount, keyAscii, strict);
        }

        // Copies the cipher text, trimmed to length characters from start, to destination with a
        // terminator, refusing it as CipherText.Find does.
        static unsafe void CopyCipher(string operation, string cipher, int start, int length, bool lenient,
                                      byte* destination)
        {
            if (lenient || !CipherText.CopyIfStrict(cipher, start, length, destination))
            {
                CipherText.Find(operation, cipher, lenient, out start, out length);
                for (int i = 0; i < length; ++i) destination[i] = (byte)cipher[start + i];
            }
            destination[length] = 0;
        }

        static unsafe string DecryptOnStack(string cipher, int start, int length, bool lenient, string key,
                                            int keyCount, bool keyAscii, Encoding strict)
        {
            const string operation = "decrypt";
            int outputSize = (int)KorinSize.PlainText(length);
            byte* cipherBytes = stackalloc byte[length + 1];
            byte* keyBytes = stackalloc byte[keyCount + 1];
            byte* output = stackalloc byte[outputSize];
            try
            {
                CopyCipher(operation, cipher, start, length, lenient, cipherBytes);
                if (Encode(strict, key, keyAscii, keyBytes, keyCount))
                    throw new KorinException(operation, KorinCode.EmbeddedNul);
                int result;
                Check(operation, Library.RawDecrypt(cipherBytes, output, keyBytes, &result));
                bool ascii;
                int plainLength = Ascii.TextLength(output, outputSize, out ascii);
                return ascii && Ascii.IsOwnByte(strict) ? Ascii.Widen(output, plainLength)
                                                        : strict.GetString(output, plainLength);
            }
            finally
            {
                Wipe(keyBytes, keyCount + 1);
                Wipe(output, outputSize);
            }
        }

        public static byte[] Decrypt(string cipher, byte[] key) { return Decrypt(cipher, key, false); }

        public static byte[] Decrypt(string cipher, byte[] key, bool lenient)
        {
            const string operation = "decrypt";
            byte[] cipherBytes = CipherText.Bytes(operation, cipher, lenient);
            if (key == null) throw new ArgumentNullException("key");
            byte[] output = new byte[KorinSize.PlainText(cipherBytes.Length - 1)];
            int result;
            Check(operation, Library.Decrypt(cipherBytes, output, Terminated(operation, key, "key"), out result));
            byte[] plain = new byte[Length(output)];
            Array.Copy(output, plain, plain.Length);
            return plain;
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

        public static bool Matches(string cipher, string plain, string key, Encoding encoding, bool lenient)
        {
            Encoding strict = Strict(encoding);
            if (plain == null) throw new ArgumentNullException("plain");
            bool ownBytes = Ascii.IsOwnByte(strict);
            bool plainAscii = ownBytes && Ascii.Holds(plain);
            int plainCount = plainAscii ? plain.Length : strict.GetByteCount(plain);
            if (key == null) throw new ArgumentNullException("key");
            bool keyAscii = ownBytes && Ascii.Holds(key);
            int keyCount = keyAscii ? key.Length : strict.GetByteCount(key);
            if (cipher == null) throw new ArgumentNullException("cipher");
            int start, length;
            CipherText.Trim(cipher, out start, out length);
            if (plainCount > StackBytes || keyCount > StackBytes || length > 2 * StackBytes)
                return Matches(cipher, strict.GetBytes(plain), strict.GetBytes(key), lenient);
            return CompareOnStack(cipher, start, length, lenient, plain, plainCount, plainAscii, key, keyCount,
                                  keyAscii, strict);
        }

        static unsafe bool CompareOnStack(string cipher, int start, int length, bool lenient, string plain,
                                          int plainCount, bool plainAscii, string key, int keyCount, bool keyAscii,
                                          Encoding strict)
        {
            const string operation = "compare";
            byte* cipherBytes = stackalloc byte[length + 1];
            byte* plainBytes = stackalloc byte[plainCount + 1];
            byte* keyBytes = stackalloc byte[keyCount + 1];
            try
            {
                CopyCipher(operation, cipher, start, length, lenient, cipherBytes);
                bool nul = Encode(strict, plain, plainAscii, plainBytes, plainCount);
                nul |= Encode(strict, key, keyAscii, keyBytes, keyCount);
                if (nul) throw new KorinException(operation, KorinCode.EmbeddedNul);
                int result;
                int code = Library.RawCompare(cipherBytes, plainBytes, keyBytes, &result);
                if (code == KorinCode.CompareDifferent) return false;
                Check(operation, code);
                return true;
            }
            finally
            {
                Wipe(plainBytes, plainCount + 1);
                Wipe(keyBytes, keyCount + 1);
            }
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

        public static bool Matches(string cipher, byte[] plain, byte[] key) { return Matches(cipher, plain, key, false); }

        public static bool Matches(string cipher, byte[] plain, byte[] key, bool lenient)
        {
            const string operation = "compare";
            byte[] cipherBytes = CipherText.Bytes(operation, cipher, lenient);
            int result;
            int code = Library.Compare(cipherBytes, Terminated(operation, plain, "plain"),
                                       Terminated(operation, key, "key"), out result);
            if (code == KorinCode.CompareDifferent) return false;
            Check(operation, code);
            return true;
        }

        /// <summary>Encrypts the file input into the cipher-text file output. An existing output is
        /// replaced whole only when the operation succeeds; after a failure it is as it was.</summary>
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
            const string operation = "encrypt_file";
            SafeOutput.Run(operation, Library.EncryptFile, input, output, Terminated(operation, key, "key"), false);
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
            const string operation = "decrypt_file";
            SafeOutput.Run(operation, Library.DecryptFile, input, output, Terminated(operation, key, "key"), true);
        }

        /// <summary>The library's version text.</summary>
        public static string Version()
        {
            byte[] text = new byte[KorinSize.VersionText];
            Library.EncryptVersion(text);
            return Encoding.ASCII.GetString(text, 0, Length(text));
        }

        static void Check(string operation, int code)
        {
            if (code != KorinCode.Ok) throw new KorinException(operation, code);
        }

        // The encoding, throwing on a character it cannot hold and on bytes it cannot read,
        // rather than putting '?' or U+FFFD in their place.
        static Encoding Strict(Encoding encoding)
        {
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

        // The bytes with a terminator; a NUL inside would cut them short.
        static byte[] Terminated(string operation, byte[] bytes, string name)
        {
            if (bytes == null) throw new ArgumentNullException(name);
            if (bytes.LongLength + 1 > KorinSize.MaxArrayLength)
                throw new ArgumentOutOfRangeException(name, bytes.LongLength, "longer than the library takes");
            if (Array.IndexOf(bytes, (byte)0) >= 0) throw new KorinException(operation, KorinCode.EmbeddedNul);
            byte[] terminated = new byte[bytes.Length + 1];
            Array.Copy(bytes, terminated, bytes.Length);
            return terminated;
        }

        // A path as the library opens it: in the ANSI code page on Windows,
        // UTF-8 elsewhere, which is how the runtime passes strings to C.
        internal static byte[] PathBytes(string operation, string path, string name)
        {
            if (path == null) throw new ArgumentNullException(name);
            if (path.IndexOf('\0') >= 0) throw new KorinException(operation, KorinCode.NulInPath);
            IntPtr native = Marshal.StringToHGlobalAnsi(path);
            try
            {
                int length = 0;
                while (Marshal.ReadByte(native, length) != 0) ++length;
                byte[] bytes = new byte[length + 1];
                Marshal.Copy(native, bytes, 0, length);
                return bytes;
            }
            finally
            {
                Marshal.FreeHGlobal(native);
            }
        }

        // text in the strict encoding, into count bytes at bytes (GetByteCount's count, or the length
        // of an ASCII text in an encoding where each is its own byte), and a terminator; says whether
        // the bytes hold a NUL.
        static unsafe bool Encode(Encoding strict, string text, bool ascii, byte* bytes, int count)
        {
            bytes[count] = 0;
            if (ascii) return Ascii.Narrow(text, bytes, count);
            fixed (char* chars = text) strict.GetBytes(chars, text.Length, bytes, count);
            for (int i = 0; i < count; ++i)
                if (bytes[i] == 0) return true;
            return false;
        }

        // Volatile stores, which the JIT keeps although nothing reads them after; eight bytes a step.
        static unsafe void Wipe(byte* bytes, int count)
        {
            int i = 0;
            for (; i + 8 <= count; i += 8) System.Threading.Volatile.Write(ref *(long*)(bytes + i), 0L);
            for (; i < count; ++i) System.Threading.Volatile.Write(ref bytes[i], (byte)0);
        }

        static int Length(byte[] terminated)
        {
            int length = Array.IndexOf(terminated, (byte)0);
            return length < 0 ? terminated.Length : length;
        }
    }
}
