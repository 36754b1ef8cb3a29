// The platform's dynamic loader.
using System;
using System.Runtime.InteropServices;

namespace Korin
{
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
}
