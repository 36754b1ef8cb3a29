// The library's eleven functions, loaded from KORIN_ENCRYPT_LIBRARY or the
// system's library search path.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Korin
{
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

        /// <summary>The integer family over raw pointers: nothing to marshal, the binding's own calls
        /// from stack buffers.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal unsafe delegate int RawFunction(byte* first, byte* second, byte* key, int* result);

        public const string Variable = "KORIN_ENCRYPT_LIBRARY";

        public readonly string Path;
        public readonly IntegerFunction Encrypt, Decrypt, Compare, EncryptFile, DecryptFile;
        public readonly TextFunction PEncrypt, PDecrypt, PCompare, PEncryptFile, PDecryptFile;
        public readonly VersionFunction EncryptVersion;
        internal readonly RawFunction RawEncrypt, RawDecrypt, RawCompare;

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
            RawEncrypt = Marshal.GetDelegateForFunctionPointer<RawFunction>(Symbol(handle, "encrypt"));
            RawDecrypt = Marshal.GetDelegateForFunctionPointer<RawFunction>(Symbol(handle, "decrypt"));
            RawCompare = Marshal.GetDelegateForFunctionPointer<RawFunction>(Symbol(handle, "compare"));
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
}
