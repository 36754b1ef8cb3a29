// The result codes of korin_encrypt.h, and the binding's own codes.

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
        /// <summary>Not the library's: a key or text held a NUL byte, which the library would take as its end.</summary>
        public const int EmbeddedNul = 100;
        /// <summary>Not the library's: a path held a NUL byte.</summary>
        public const int NulInPath = 101;
        /// <summary>Not the library's: a cipher text is not 6 + 2n hexadecimal digits.</summary>
        public const int NotACipherText = 102;
    }
}
