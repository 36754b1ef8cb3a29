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

        // The loops below walk pointers of their own (Mono keeps a fixed pointer in memory and
        // reloads it every step) over whole lanes, then cover the rest with one last step that
        // overlaps the one before it, or character by character in a text shorter than a step; the
        // packing and spreading of lanes is written out in each, since Mono does not inline a helper.

        /// <summary>Whether text holds ASCII characters only, sixteen a step.</summary>
        public static unsafe bool Holds(string text)
        {
            int count = text.Length;
            ulong seen = 0;
            fixed (char* chars = text)
            {
                ulong* lanes = (ulong*)chars, sixteens = lanes + (count >> 4) * 4, fours = lanes + (count >> 2);
                for (; lanes < sixteens; lanes += 4) seen |= lanes[0] | lanes[1] | lanes[2] | lanes[3];
                for (; lanes < fours; ++lanes) seen |= *lanes;
                if ((count & 3) != 0)
                {
                    if (count >= 4)
                        seen |= *(ulong*)(chars + count - 4);
                    else
                        for (int i = 0; i < count; ++i) seen |= chars[i];
                }
            }
            return (seen & (0xFF80UL * CharLanes)) == 0;
        }

        /// <summary>Narrows count ASCII characters into bytes, eight a step.</summary>
        public static unsafe void Narrow(string text, byte* bytes, int count)
        {
            fixed (char* chars = text)
            {
                ulong* lanes = (ulong*)chars, eights = lanes + (count >> 3) * 2;
                ulong* to = (ulong*)bytes;
                for (; lanes < eights; lanes += 2, ++to)
                {
                    ulong low = lanes[0], high = lanes[1];
                    low = (low | (low >> 8)) & 0x0000FFFF0000FFFFUL;
                    high = (high | (high >> 8)) & 0x0000FFFF0000FFFFUL;
                    *to = ((low | (low >> 16)) & 0xFFFFFFFFUL) | ((high | (high >> 16)) << 32);
                }
                if ((count & 7) != 0)
                {
                    if (count >= 8)
                    {
                        ulong low = *(ulong*)(chars + count - 8), high = *(ulong*)(chars + count - 4);
                        low = (low | (low >> 8)) & 0x0000FFFF0000FFFFUL;
                        high = (high | (high >> 8)) & 0x0000FFFF0000FFFFUL;
                        *(ulong*)(bytes + count - 8) = ((low | (low >> 16)) & 0xFFFFFFFFUL) | ((high | (high >> 16)) << 32);
                    }
                    else
                        for (int i = 0; i < count; ++i) bytes[i] = (byte)chars[i];
                }
            }
        }

        /// <summary>A new string of the count bytes if they are ASCII alone, else null: one pass that
        /// widens and checks, eight a step.</summary>
        public static unsafe string Widened(byte* bytes, int count)
        {
            if (count == 0) return string.Empty;
            string text = new string('\0', count);
            ulong seen = 0;
            fixed (char* chars = text)
            {
                ulong* lanes = (ulong*)bytes, eights = lanes + (count >> 3);
                ulong* to = (ulong*)chars;
                for (; lanes < eights; ++lanes, to += 2)
                {
                    ulong eight = *lanes;
                    seen |= eight;
                    ulong low = eight & 0xFFFFFFFFUL, high = eight >> 32;
                    low = (low | (low << 16)) & 0x0000FFFF0000FFFFUL;
                    high = (high | (high << 16)) & 0x0000FFFF0000FFFFUL;
                    to[0] = (low | (low << 8)) & 0x00FF00FF00FF00FFUL;
                    to[1] = (high | (high << 8)) & 0x00FF00FF00FF00FFUL;
                }
                if ((count & 7) != 0)
                {
                    if (count >= 8)
                    {
                        ulong eight = *(ulong*)(bytes + count - 8);
                        seen |= eight;
                        ulong low = eight & 0xFFFFFFFFUL, high = eight >> 32;
                        low = (low | (low << 16)) & 0x0000FFFF0000FFFFUL;
                        high = (high | (high << 16)) & 0x0000FFFF0000FFFFUL;
                        *(ulong*)(chars + count - 8) = (low | (low << 8)) & 0x00FF00FF00FF00FFUL;
                        *(ulong*)(chars + count - 4) = (high | (high << 8)) & 0x00FF00FF00FF00FFUL;
                    }
                    else
                        for (int i = 0; i < count; ++i)
                        {
                            seen |= bytes[i];
                            chars[i] = (char)bytes[i];
                        }
                }
            }
            return (seen & (0x80UL * ByteLanes)) == 0 ? text : null;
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
