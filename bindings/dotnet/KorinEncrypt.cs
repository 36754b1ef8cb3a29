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
using System.Runtime.InteropServices;
using System.Text;

namespace Korin
{
    /// <summary>The five operations and the version text, over strings, byte arrays and paths.</summary>
    public static class KorinEncrypt
    {
        static readonly Lazy<KorinLibrary> loaded = new Lazy<KorinLibrary>(KorinLibrary.Load);
        static readonly Encoding utf8 = new UTF8Encoding(false, true);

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
            return Encrypt(Bytes(plain, strict, "plain"), Bytes(key, strict, "key"));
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
            return strict.GetString(Decrypt(cipher, Bytes(key, strict, "key"), lenient));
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
            return Matches(cipher, Bytes(plain, strict, "plain"), Bytes(key, strict, "key"), lenient);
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

        static int Length(byte[] terminated)
        {
            int length = Array.IndexOf(terminated, (byte)0);
            return length < 0 ? terminated.Length : length;
        }
    }
}
