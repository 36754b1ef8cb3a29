// The buffer sizes of korin_encrypt.h.

namespace Korin
{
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
}
