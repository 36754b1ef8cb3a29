// The exception a failed operation throws.
using System;

namespace Korin
{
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
}
