// The exception a failed operation throws, with korin_encrypt_safe's message for its code.
using System;
using System.Runtime.InteropServices;

namespace Korin
{
    /// <summary>A failed operation: Operation names it, Code is its result code. When a file could
    /// not be read (FileInputFailed) or written (FileOutputFailed), Path names it; when the system
    /// refused something, SystemError is its error number (errno; GetLastError() on Windows) and
    /// InnerException the System.IO exception saying why.</summary>
    public class KorinException : Exception
    {
        public string Operation { get; private set; }
        public int Code { get; private set; }
        /// <summary>The file that could not be read or written, or null.</summary>
        public string Path { get; private set; }
        /// <summary>The system's error number, or 0 when the system refused nothing.</summary>
        public int SystemError { get; private set; }

        public KorinException(string operation, int code)
            : this(operation, code, TableText(operation, code), null, 0, null)
        {
        }

        // detail replaces the table's text, e.g. "not a cipher text: it has an odd number of characters".
        internal KorinException(string operation, int code, string detail, string path, int systemError,
                                Exception inner)
            : base(string.Format("{0}: {1} ({2})", operation, detail, code), inner)
        {
            Operation = operation;
            Code = code;
            Path = path;
            SystemError = systemError;
        }

        static string TableText(string operation, int code)
        {
            return TableMessage(operation, code) ?? "unexpected result code " + code;
        }

        /// <summary>What operation means by code, or null for a code it does not report: the text of
        /// korin_safe_result_message.</summary>
        public static string TableMessage(string operation, int code)
        {
            KorinLibrary library = KorinEncrypt.Library;
            for (int number = 0;; ++number)
            {
                IntPtr name = library.SafeOperationName(number);
                if (name == IntPtr.Zero) return null;
                if (Marshal.PtrToStringAnsi(name) != operation) continue;
                IntPtr text = library.SafeResultMessage(number, code);
                return text == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(text);
            }
        }
    }
}
