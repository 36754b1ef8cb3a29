// korin_encrypt for .NET: texts and files in the korin_encrypt format.
//
// The library is loaded from the file named by the environment variable
// KORIN_ENCRYPT_LIBRARY, else by name from the system's library search path.
// Strings go to it as UTF-8 unless an Encoding is named; byte[] overloads pass
// bytes unchanged. A failure throws KorinException, whose Code is the library's
// result code. The format is a legacy obfuscation, not modern cryptography.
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

        /// <summary>The loaded library, loaded on first use.</summary>
        public static KorinLibrary Library { get { return loaded.Value; } }

        /// <summary>The cipher text of plain: 6 + 2n lowercase hexadecimal digits.</summary>
        public static string Encrypt(string plain, string key) { return Encrypt(plain, key, Encoding.UTF8); }

        public static string Encrypt(string plain, string key, Encoding encoding)
        {
            return Encrypt(Bytes(plain, encoding), Bytes(key, encoding));
        }

        public static string Encrypt(byte[] plain, byte[] key)
        {
            const string operation = "encrypt";
            byte[] output = new byte[KorinSize.CipherText(plain.Length)];
            int result;
            Check(operation, Library.Encrypt(Terminated(operation, plain), output, Terminated(operation, key), out result));
            return Encoding.ASCII.GetString(output, 0, Length(output));
        }

        /// <summary>The text that cipher holds. Bytes that decode to zero are not part of it.</summary>
        public static string Decrypt(string cipher, string key) { return Decrypt(cipher, key, Encoding.UTF8); }

        public static string Decrypt(string cipher, string key, Encoding encoding)
        {
            return encoding.GetString(Decrypt(cipher, Bytes(key, encoding)));
        }

        public static byte[] Decrypt(string cipher, byte[] key)
        {
            const string operation = "decrypt";
            byte[] cipherBytes = Bytes(cipher, Encoding.UTF8);
            byte[] output = new byte[KorinSize.PlainText(cipherBytes.Length)];
            int result;
            Check(operation, Library.Decrypt(Terminated(operation, cipherBytes), output, Terminated(operation, key), out result));
            byte[] plain = new byte[Length(output)];
            Array.Copy(output, plain, plain.Length);
            return plain;
        }

        /// <summary>Whether cipher holds plain, ignoring the case of ASCII letters.
        /// A wrong key or a damaged cipher text throws rather than answering false.</summary>
        public static bool Matches(string cipher, string plain, string key)
        {
            return Matches(cipher, plain, key, Encoding.UTF8);
        }

        public static bool Matches(string cipher, string plain, string key, Encoding encoding)
        {
            return Matches(cipher, Bytes(plain, encoding), Bytes(key, encoding));
        }

        public static bool Matches(string cipher, byte[] plain, byte[] key)
        {
            const string operation = "compare";
            int result;
            int code = Library.Compare(Terminated(operation, Bytes(cipher, Encoding.UTF8)), Terminated(operation, plain),
                                       Terminated(operation, key), out result);
            if (code == KorinCode.CompareDifferent) return false;
            Check(operation, code);
            return true;
        }

        /// <summary>Encrypts the file input into the cipher-text file output.</summary>
        public static void EncryptFile(string input, string output, string key)
        {
            EncryptFile(input, output, Bytes(key, Encoding.UTF8));
        }

        public static void EncryptFile(string input, string output, string key, Encoding encoding)
        {
            EncryptFile(input, output, Bytes(key, encoding));
        }

        public static void EncryptFile(string input, string output, byte[] key)
        {
            RunFile("encrypt_file", Library.EncryptFile, input, output, key);
        }

        /// <summary>Decrypts the cipher-text file input into output; after a failure output is left empty.</summary>
        public static void DecryptFile(string input, string output, string key)
        {
            DecryptFile(input, output, Bytes(key, Encoding.UTF8));
        }

        public static void DecryptFile(string input, string output, string key, Encoding encoding)
        {
            DecryptFile(input, output, Bytes(key, encoding));
        }

        public static void DecryptFile(string input, string output, byte[] key)
        {
            RunFile("decrypt_file", Library.DecryptFile, input, output, key);
        }

        /// <summary>The library's version text.</summary>
        public static string Version()
        {
            byte[] text = new byte[KorinSize.VersionText];
            Library.EncryptVersion(text);
            return Encoding.ASCII.GetString(text, 0, Length(text));
        }

        static void RunFile(string operation, KorinLibrary.IntegerFunction function, string input, string output,
                            byte[] key)
        {
            int result;
            Check(operation, function(PathBytes(operation, input), PathBytes(operation, output),
                                      Terminated(operation, key), out result));
        }

        static void Check(string operation, int code)
        {
            if (code != KorinCode.Ok) throw new KorinException(operation, code);
        }

        static byte[] Bytes(string text, Encoding encoding)
        {
            if (text == null) throw new ArgumentNullException("text");
            return encoding.GetBytes(text);
        }

        // The bytes with a terminator; a NUL inside would cut them short.
        static byte[] Terminated(string operation, byte[] bytes)
        {
            if (bytes == null) throw new ArgumentNullException(operation);
            if (Array.IndexOf(bytes, (byte)0) >= 0) throw new KorinException(operation, KorinCode.EmbeddedNul);
            byte[] terminated = new byte[bytes.Length + 1];
            Array.Copy(bytes, terminated, bytes.Length);
            return terminated;
        }

        // A path as the library opens it: in the ANSI code page on Windows,
        // UTF-8 elsewhere, which is how the runtime passes strings to C.
        static byte[] PathBytes(string operation, string path)
        {
            if (path == null) throw new ArgumentNullException(operation);
            if (path.IndexOf('\0') >= 0) throw new KorinException(operation, KorinCode.EmbeddedNul);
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
