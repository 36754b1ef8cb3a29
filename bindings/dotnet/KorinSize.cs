// The buffer sizes of korin_encrypt.h, and the longest texts the binding takes.

namespace Korin
{
    /// <summary>Sizes of the library's buffers, computed in 64 bits so that none can overflow.</summary>
    public static class KorinSize
    {
        public const int MinKeyLength = 5;
        public const int ResultText = 3;
        public const int VersionText = 20;

        /// <summary>The longest string the .NET runtimes hold (Mono holds more), so the longest cipher text.</summary>
        public const long MaxCipherTextLength = 0x3FFFFFDF;
        /// <summary>The longest plain text whose cipher text is at most MaxCipherTextLength characters.</summary>
        public const long MaxPlainTextLength = (MaxCipherTextLength - 6) / 2;
        /// <summary>The most elements a byte array holds, terminator included.</summary>
        public const long MaxArrayLength = 0x7FFFFFC7;

        /// <summary>Bytes the output of encrypt needs for a plain text of n bytes.</summary>
        public static long CipherText(long n) { return 6 + 2 * n + 1; }

        /// <summary>Bytes the output of decrypt needs for a cipher text of length characters.</summary>
        public static long PlainText(long length) { return length < 7 ? 1 : (length - 5) / 2 + 1; }
    }
}
