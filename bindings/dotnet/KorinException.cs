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
            return TableMessage(operation, code) ?? "unexpected result code";
        }

        /// <summary>What operation means by code, or null for a code it does not report.</summary>
        public static string TableMessage(string operation, int code)
        {
            string keyTooShort = "key shorter than " + KorinSize.MinKeyLength + " bytes";
            const string badChecksum = "checksum mismatch: wrong key or damaged cipher text";
            const string outputFailed = "output file cannot be written, or is the input file itself";
            if (code == KorinCode.EmbeddedNul) return "key or text holds a NUL byte";
            if (code == KorinCode.NulInPath) return "path holds a NUL byte";
            // Only decryption and comparison read a cipher text.
            if (code == KorinCode.NotACipherText)
                return operation == "decrypt" || operation == "compare" ? "not a cipher text" : null;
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
                    if (code == KorinCode.CompareDifferent && operation == "compare") return "texts differ";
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
            return null;
        }
    }
}
