// The exception a failed operation throws, and the message of each code.
using System;

namespace Korin
{
    /// <summary>A failed operation: Operation names it, Code is its result code. When the system
    /// refused a file, Path names it and InnerException is the System.IO exception saying why.</summary>
    public class KorinException : Exception
    {
        public string Operation { get; private set; }
        public int Code { get; private set; }
        /// <summary>The file the system refused, or null.</summary>
        public string Path { get; private set; }

        public KorinException(string operation, int code)
            : this(operation, code, TableText(operation, code), null, null)
        {
        }

        // detail replaces the table's text, e.g. "not a cipher text: it has an odd number of characters".
        internal KorinException(string operation, int code, string detail, string path, Exception inner)
            : base(string.Format("{0}: {1} ({2})", operation, detail, code), inner)
        {
            Operation = operation;
            Code = code;
            Path = path;
        }

        static string TableText(string operation, int code)
        {
            return TableMessage(operation, code) ?? KorinMessages.Unexpected;
        }

        /// <summary>What operation means by code, or null for a code it does not report: the C++
        /// API's table, which the build writes into KorinMessages.</summary>
        public static string TableMessage(string operation, int code)
        {
            // A NUL byte in a key, text or path reads the same whatever the operation.
            if (code == KorinCode.EmbeddedNul) return KorinMessages.Find("encrypt", code);
            if (code == KorinCode.NulInPath) return KorinMessages.Find("encrypt_file", code);
            return KorinMessages.Find(operation, code);
        }
    }
}
