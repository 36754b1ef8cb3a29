// The library's eleven functions, loaded from KORIN_ENCRYPT_LIBRARY, beside
// this assembly (or in runtimes/<rid>/native/ beside it, as a NuGet package
// lays it out in a build's output), or from the system's library search path;
// and korin_encrypt_safe, which the binding's operations go through, from
// KORIN_ENCRYPT_SAFE_LIBRARY, else beside that library, else by name.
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

        // korin_encrypt_safe's functions over raw pointers (size_t as UIntPtr): nothing to marshal,
        // the binding's own calls from pinned buffers. All are __cdecl on every platform.
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal unsafe delegate int SafeEncryptFunction(byte* plain, UIntPtr plainLength, byte* key,
                                                         UIntPtr keyLength, byte* output, UIntPtr outputSize,
                                                         UIntPtr* cipherLength);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal unsafe delegate int SafeDecryptFunction(byte* cipher, UIntPtr cipherLength, byte* key,
                                                         UIntPtr keyLength, uint flags, byte* output,
                                                         UIntPtr outputSize, UIntPtr* plainLength, byte* reason,
                                                         UIntPtr reasonSize);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal unsafe delegate int SafeCompareFunction(byte* cipher, UIntPtr cipherLength, byte* plain,
                                                         UIntPtr plainLength, byte* key, UIntPtr keyLength,
                                                         uint flags, byte* reason, UIntPtr reasonSize);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal unsafe delegate int SafeFileFunction(byte* input, UIntPtr inputLength, byte* output,
                                                      UIntPtr outputLength, byte* key, UIntPtr keyLength,
                                                      uint flags, int* systemError, byte* message,
                                                      UIntPtr messageSize);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate IntPtr SafeMessageFunction(int operation, int code);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate IntPtr SafeNameFunction(int operation);

        public const string Variable = "KORIN_ENCRYPT_LIBRARY";
        public const string SafeVariable = "KORIN_ENCRYPT_SAFE_LIBRARY";

        public readonly string Path;
        /// <summary>Where korin_encrypt_safe was loaded from.</summary>
        public readonly string SafePath;
        public readonly IntegerFunction Encrypt, Decrypt, Compare, EncryptFile, DecryptFile;
        public readonly TextFunction PEncrypt, PDecrypt, PCompare, PEncryptFile, PDecryptFile;
        public readonly VersionFunction EncryptVersion;
        internal readonly SafeEncryptFunction SafeEncrypt;
        internal readonly SafeDecryptFunction SafeDecrypt;
        internal readonly SafeCompareFunction SafeCompare;
        internal readonly SafeFileFunction SafeEncryptFile, SafeDecryptFile;
        internal readonly SafeMessageFunction SafeResultMessage;
        internal readonly SafeNameFunction SafeOperationName;

        KorinLibrary(string path, IntPtr handle, string safePath, IntPtr safe)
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
            SafePath = safePath;
            SafeEncrypt = Safe<SafeEncryptFunction>(safe, "korin_safe_encrypt");
            SafeDecrypt = Safe<SafeDecryptFunction>(safe, "korin_safe_decrypt");
            SafeCompare = Safe<SafeCompareFunction>(safe, "korin_safe_compare");
            SafeEncryptFile = Safe<SafeFileFunction>(safe, "korin_safe_encrypt_file");
            SafeDecryptFile = Safe<SafeFileFunction>(safe, "korin_safe_decrypt_file");
            SafeResultMessage = Safe<SafeMessageFunction>(safe, "korin_safe_result_message");
            SafeOperationName = Safe<SafeNameFunction>(safe, "korin_safe_operation_name");
        }

        static T Safe<T>(IntPtr handle, string name)
        {
            IntPtr function = Loader.Symbol(handle, name);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException("korin_encrypt_safe library lacks " + name);
            return Marshal.GetDelegateForFunctionPointer<T>(function);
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

        static string[] SafeLibraryNames()
        {
            if (Loader.IsWindows) return new[] { "korin_encrypt_safe.dll" };
            return new[] { "libkorin_encrypt_safe.so.1", "libkorin_encrypt_safe.so" };
        }

        // The library files that may have come with this assembly: beside it,
        // then in runtimes/<rid>/native/ beside it.
        static string[] PackagedPaths()
        {
            string location = typeof(KorinLibrary).Assembly.Location;
            if (string.IsNullOrEmpty(location)) return new string[0];
            string folder = System.IO.Path.GetDirectoryName(location);
            string rid = (Loader.IsWindows ? "win-" : "linux-") + (IntPtr.Size == 8 ? "x64" : "x86");
            string native = System.IO.Path.Combine(folder, "runtimes", rid, "native");
            var paths = new System.Collections.Generic.List<string>();
            foreach (string name in LibraryNames())
            {
                paths.Add(System.IO.Path.Combine(folder, name));
                paths.Add(System.IO.Path.Combine(native, name));
            }
            return paths.ToArray();
        }

        /// <summary>Loads the library: KORIN_ENCRYPT_LIBRARY, else the copy that came with
        /// this assembly, else the system's search path; then korin_encrypt_safe:
        /// KORIN_ENCRYPT_SAFE_LIBRARY, else the file beside the library, else the system's search
        /// path.</summary>
        public static KorinLibrary Load()
        {
            string path;
            IntPtr handle = OpenLibrary(out path);
            string safePath;
            IntPtr safe = OpenSafeLibrary(path, out safePath);
            return new KorinLibrary(path, handle, safePath, safe);
        }

        static IntPtr OpenLibrary(out string path)
        {
            string explicitPath = Environment.GetEnvironmentVariable(Variable);
            if (!string.IsNullOrEmpty(explicitPath))
            {
                path = explicitPath;
                return OpenNamed(Variable, explicitPath);
            }
            var tried = new StringBuilder();
            foreach (string packaged in PackagedPaths())
            {
                if (!System.IO.File.Exists(packaged)) continue;
                IntPtr handle = Loader.Open(path = packaged);
                if (handle != IntPtr.Zero) return handle;
                tried.Append("; ").Append(Loader.LastError());
            }
            foreach (string name in LibraryNames())
            {
                IntPtr handle = Loader.Open(path = name);
                if (handle != IntPtr.Zero) return handle;
                tried.Append("; ").Append(Loader.LastError());
            }
            throw new DllNotFoundException("the korin_encrypt library was not found: set " + Variable +
                                           " or install it on the system's library path" + tried);
        }

        static IntPtr OpenSafeLibrary(string libraryPath, out string path)
        {
            string explicitPath = Environment.GetEnvironmentVariable(SafeVariable);
            if (!string.IsNullOrEmpty(explicitPath))
            {
                path = explicitPath;
                return OpenNamed(SafeVariable, explicitPath);
            }
            var tried = new StringBuilder();
            string folder = System.IO.Path.GetDirectoryName(libraryPath);
            if (!string.IsNullOrEmpty(folder))
                foreach (string name in SafeLibraryNames())
                {
                    string beside = System.IO.Path.Combine(folder, name);
                    if (!System.IO.File.Exists(beside)) continue;
                    IntPtr handle = Loader.Open(path = beside);
                    if (handle != IntPtr.Zero) return handle;
                    tried.Append("; ").Append(Loader.LastError());
                }
            foreach (string name in SafeLibraryNames())
            {
                IntPtr handle = Loader.Open(path = name);
                if (handle != IntPtr.Zero) return handle;
                tried.Append("; ").Append(Loader.LastError());
            }
            throw new DllNotFoundException("the korin_encrypt_safe library was not found beside " + libraryPath +
                                           ": set " + SafeVariable + " or install it there" + tried);
        }

        static IntPtr OpenNamed(string variable, string path)
        {
            IntPtr handle = Loader.Open(path);
            if (handle == IntPtr.Zero)
                throw new DllNotFoundException(string.Format("{0}={1} cannot be loaded: {2}", variable, path,
                                                             Loader.LastError()));
            return handle;
        }
    }
}
