// ASCII texts without the encoder: in the encodings where every ASCII character is its own byte,
// a key, a plain text or a decrypted text of ASCII alone is narrowed or widened directly, four
// characters a step, which Mono does several times faster than its encoders and decoders.
using System.Text;

namespace Korin
{
    static class Ascii
    {
        const ulong CharLanes = 0x0001000100010001UL;
        const ulong ByteLanes = 0x0101010101010101UL;

        /// <summary>Whether every ASCII character is its own byte in encoding, both ways.</summary>
        public static bool IsOwnByte(Encoding encoding)
        {
            switch (encoding.CodePage)
            {
            case 65001: // UTF-8
            case 20127: // US-ASCII
            case 28591: // ISO-8859-1
            case 1252:  // Windows-1252
                return true;
            default:
                return false;
            }
        }

        // Each loop below goes four characters a step, its last step overlapping the one before it
        // where the count is not a multiple of four; the packing and spreading of lanes is written out
        // in each, since Mono does not inline a helper there.

        /// <summary>Whether text holds ASCII characters only.</summary>
        public static unsafe bool Holds(string text)
        {
            int count = text.Length;
            ulong seen = 0;
            fixed (char* chars = text)
            {
                if (count < 4)
                    for (int i = 0; i < count; ++i) seen |= chars[i];
                else
                    for (int i = 0;; i += 4)
                    {
                        if (i > count - 4) i = count - 4;
                        seen |= *(ulong*)(chars + i);
                        if (i == count - 4) break;
                    }
            }
            return (seen & (0xFF80UL * CharLanes)) == 0;
        }

        /// <summary>Narrows count ASCII characters into bytes.</summary>
        public static unsafe void Narrow(string text, byte* bytes, int count)
        {
            fixed (char* chars = text)
            {
                if (count < 4)
                    for (int i = 0; i < count; ++i) bytes[i] = (byte)chars[i];
                else
                    for (int i = 0;; i += 4)
                    {
                        if (i > count - 4) i = count - 4;
                        ulong four = *(ulong*)(chars + i);
                        four = (four | (four >> 8)) & 0x0000FFFF0000FFFFUL;
                        *(uint*)(bytes + i) = (uint)(four | (four >> 16));
                        if (i == count - 4) break;
                    }
            }
        }

        /// <summary>Whether the count bytes are ASCII alone, eight bytes a step.</summary>
        public static unsafe bool Holds(byte* bytes, int count)
        {
            ulong seen = 0;
            int i = 0;
            for (; i + 8 <= count; i += 8) seen |= *(ulong*)(bytes + i);
            for (; i < count; ++i) seen |= bytes[i];
            return (seen & (0x80UL * ByteLanes)) == 0;
        }

        /// <summary>A new string of the count ASCII bytes.</summary>
        public static unsafe string Widen(byte* bytes, int count)
        {
            if (count == 0) return string.Empty;
            string text = new string('\0', count);
            fixed (char* chars = text)
            {
                if (count < 4)
                    for (int i = 0; i < count; ++i) chars[i] = (char)bytes[i];
                else
                    for (int i = 0;; i += 4)
                    {
                        if (i > count - 4) i = count - 4;
                        ulong lanes = *(uint*)(bytes + i);
                        lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFUL;
                        *(ulong*)(chars + i) = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFUL;
                        if (i == count - 4) break;
                    }
            }
            return text;
        }

        /// <summary>Widens the count ASCII bytes at the start of chars into its count characters, from the
        /// end, so that no byte is overwritten before it is read.</summary>
        public static unsafe void WidenInPlace(char* chars, int count)
        {
            byte* bytes = (byte*)chars;
            int i = count;
            while (i % 4 != 0)
            {
                --i;
                chars[i] = (char)bytes[i];
            }
            while (i > 0)
            {
                i -= 4;
                ulong lanes = *(uint*)(bytes + i);
                lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFUL;
                *(ulong*)(chars + i) = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFUL;
            }
        }
    }
}
