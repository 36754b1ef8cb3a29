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
    /// <summary>The library's result codes. A value's meaning depends on the operation.</summary>
    public static class KorinCode
    {
        public const int Ok = 0;
        public const int EncryptKeyTooShort = -3;
        public const int EncryptPlainEmpty = -4;
        public const int DecryptKeyTooShort = -1;
        public const int DecryptCipherEmpty = -2;
        public const int DecryptChecksumMismatch = -6;
        public const int CompareDifferent = -5;
        public const int FileInputFailed = -1;
        public const int FileOutputFailed = -2;
        public const int FileKeyTooShort = -3;
        public const int FileChecksumMismatch = -6;
        /// <summary>Not the library's: an argument held a NUL byte, which the library would take as its end.</summary>
        public const int EmbeddedNul = 100;
    }

    /// <summary>Sizes of the library's buffers.</summary>
    public static class KorinSize
    {
        public const int MinKeyLength = 5;
        public const int ResultText = 3;
        public const int VersionText = 20;

        /// <summary>Bytes the output of encrypt needs for a plain text of n bytes.</summary>
        public static int CipherText(int n) { return 6 + 2 * n + 1; }

        /// <summary>Bytes the output of decrypt needs for a cipher text of length characters.</summary>
        public static int PlainText(int length) { return length < 7 ? 1 : (length - 5) / 2 + 1; }
    }

    /// <summary>A failed operation: Operation names it, Code is its result code.</summary>
    public class KorinException : Exception
    {
        public string Operation { get; private set; }
        public int Code { get; private set; }

        public KorinException(string operation, int code)
            : base(string.Format("{0}: {1} ({2})", operation, FailureText(operation, code), code))
        {
            Operation = operation;
            Code = code;
        }

        static string FailureText(string operation, int code)
        {
            const string keyTooShort = "key shorter than 5 bytes";
            const string badChecksum = "checksum mismatch: wrong key or damaged cipher text";
            const string outputFailed = "output file cannot be written, or is the input file itself";
            if (code == KorinCode.EmbeddedNul) return "key or text holds a NUL byte";
            switch (operation)
            {
                case "encrypt":
                    if (code == KorinCode.EncryptKeyTooShort) return keyTooShort;
                    if (code == KorinCode.EncryptPlainEmpty) return "plain text empty";
                    break;
                case "decrypt":
                case "compare":
                    if (code == KorinCode.DecryptKeyTooShort) return keyTooShort;
                    if (code == KorinCode.DecryptCipherEmpty) return "cipher text empty";
                    if (code == KorinCode.CompareDifferent) return "texts differ";
                    if (code == KorinCode.DecryptChecksumMismatch) return badChecksum;
                    break;
                case "encrypt_file":
                    if (code == KorinCode.FileInputFailed)
                        return "input file cannot be opened or read, or changed while read";
                    if (code == KorinCode.FileOutputFailed) return outputFailed;
                    if (code == KorinCode.FileKeyTooShort) return keyTooShort;
                    break;
                case "decrypt_file":
                    if (code == KorinCode.FileInputFailed) return "input file cannot be opened or read";
                    if (code == KorinCode.FileOutputFailed) return outputFailed;
                    if (code == KorinCode.FileKeyTooShort) return keyTooShort;
                    if (code == KorinCode.FileChecksumMismatch)
                        return "checksum mismatch: wrong key, damaged or truncated cipher-text file";
                    break;
            }
            return "unexpected result code";
        }
    }

    /// <summary>The library's eleven functions. Strings are NUL-terminated byte arrays.</summary>
    public sealed class KorinLibrary
    {
        public delegate int IntegerFunction(byte[] first, byte[] second, byte[] key, out int result);
        public delegate void TextFunction(byte[] first, byte[] second, byte[] key, byte[] resultText);
        public delegate void VersionFunction(byte[] destination);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int CdeclInteger(byte[] first, byte[] second, byte[] key, out int result);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void CdeclText(byte[] first, byte[] second, byte[] key, byte[] resultText);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate void StdCallText(byte[] first, byte[] second, byte[] key, byte[] resultText);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void CdeclVersion(byte[] destination);

        public const string Variable = "KORIN_ENCRYPT_LIBRARY";

        public readonly string Path;
        public readonly IntegerFunction Encrypt, Decrypt, Compare, EncryptFile, DecryptFile;
        public readonly TextFunction PEncrypt, PDecrypt, PCompare, PEncryptFile, PDecryptFile;
        public readonly VersionFunction EncryptVersion;

        KorinLibrary(string path, IntPtr handle)
        {
            Path = path;
            Encrypt = Integer(handle, "encrypt");
            Decrypt = Integer(handle, "decrypt");
            Compare = Integer(handle, "compare");
            EncryptFile = Integer(handle, "encryptf");
            DecryptFile = Integer(handle, "decryptf");
            PEncrypt = Text(handle, "pencrypt");
            PDecrypt = Text(handle, "pdecrypt");
            PCompare = Text(handle, "pcompare");
            PEncryptFile = Text(handle, "pencryptf");
            PDecryptFile = Text(handle, "pdecryptf");
            EncryptVersion = Marshal.GetDelegateForFunctionPointer<CdeclVersion>(Symbol(handle, "encrypt_version")).Invoke;
        }

        static IntegerFunction Integer(IntPtr handle, string name)
        {
            return Marshal.GetDelegateForFunctionPointer<CdeclInteger>(Symbol(handle, name)).Invoke;
        }

        // On 32-bit Windows the text family is __stdcall, the rest __cdecl;
        // elsewhere there is one convention.
        static TextFunction Text(IntPtr handle, string name)
        {
            IntPtr function = Symbol(handle, name);
            if (Loader.IsWindows && IntPtr.Size == 4)
                return Marshal.GetDelegateForFunctionPointer<StdCallText>(function).Invoke;
            return Marshal.GetDelegateForFunctionPointer<CdeclText>(function).Invoke;
        }

        static IntPtr Symbol(IntPtr handle, string name)
        {
            IntPtr function = Loader.Symbol(handle, name);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException("korin_encrypt library lacks " + name);
            return function;
        }

        static string[] LibraryNames()
        {
            if (Loader.IsWindows) return new[] { "korin_encrypt.dll" };
            return new[] { "libkorin_encrypt.so.1", "libkorin_encrypt.so" };
        }

        /// <summary>Loads the library: KORIN_ENCRYPT_LIBRARY, else the system's search path.</summary>
        public static KorinLibrary Load()
        {
            string explicitPath = Environment.GetEnvironmentVariable(Variable);
            if (!string.IsNullOrEmpty(explicitPath))
            {
                IntPtr handle = Loader.Open(explicitPath);
                if (handle == IntPtr.Zero)
                    throw new DllNotFoundException(string.Format(
                        "{0}={1} cannot be loaded: {2}", Variable, explicitPath, Loader.LastError()));
                return new KorinLibrary(explicitPath, handle);
            }
            var tried = new StringBuilder();
            foreach (string name in LibraryNames())
            {
                IntPtr handle = Loader.Open(name);
                if (handle != IntPtr.Zero) return new KorinLibrary(name, handle);
                tried.Append("; ").Append(Loader.LastError());
            }
            throw new DllNotFoundException("the korin_encrypt library was not found: set " + Variable +
                                           " or install it on the system's library path" + tried);
        }
    }

    // The platform's dynamic loader.
    static class Loader
    {
        public static readonly bool IsWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        public static IntPtr Open(string path)
        {
            if (IsWindows) return Kernel32.LoadLibraryW(path);
            // Clears a stale error, and binds dlerror before it is needed: the
            // runtime's own loading on its first call would clear the error.
            Dl.dlerror();
            return Dl.dlopen(path, Dl.Now);
        }

        public static IntPtr Symbol(IntPtr handle, string name)
        {
            return IsWindows ? Kernel32.GetProcAddress(handle, name) : Dl.dlsym(handle, name);
        }

        public static string LastError()
        {
            if (IsWindows) return "Windows error " + Marshal.GetLastWin32Error();
            IntPtr text = Dl.dlerror();
            return text == IntPtr.Zero ? "unknown error" : Marshal.PtrToStringAnsi(text);
        }

        static class Kernel32
        {
            [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
            public static extern IntPtr LoadLibraryW(string path);
            [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
            public static extern IntPtr GetProcAddress(IntPtr module, string name);
        }

        static class Dl
        {
            public const int Now = 2;
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlopen(string path, int mode);
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")]
            public static extern IntPtr dlerror();
        }
    }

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
