// The check of a cipher text before the library decodes it: the library reads
// any text by its field rules, so "N/A" or a damaged copy would otherwise only
// show as a checksum mismatch, or not at all.
using System;
using System.Globalization;

namespace Korin
{
    static class CipherText
    {

        /// <summary>cipher without the white space around it, as terminated ASCII bytes; refused
        /// with NotACipherText when it is not 6 + 2n hexadecimal digits and not lenient. An empty
        /// text passes, for the library to report. A character beyond ASCII is always refused.</summary>
        public static byte[] Bytes(string operation, string cipher, bool lenient)
        {
            int start, length;
            Find(operation, cipher, lenient, out start, out length);
            byte[] bytes = new byte[length + 1];
            for (int i = 0; i < length; ++i) bytes[i] = (byte)cipher[start + i];
            return bytes;
        }

        /// <summary>The part of cipher without the white space around it.</summary>
        public static void Trim(string cipher, out int start, out int length)
        {
            int first = 0, end = cipher.Length;
            while (first < end && IsWhite(cipher[first])) ++first;
            while (end > first && IsWhite(cipher[end - 1])) --end;
            start = first;
            length = end - first;
        }

        // The white space a copy and paste brings: space, tab, LF, VT, FF, CR.
        static bool IsWhite(char c)
        {
            return c == ' ' || (c >= '\t' && c <= '\r');
        }

        /// <summary>Copies length characters of cipher from start to destination as bytes, and says
        /// whether they are 6 + 2n hexadecimal digits: the strict form's common case, eight characters a
        /// step, the last step overlapping the one before it. Where they are not, Find gives the
        /// fault.</summary>
        public static unsafe bool CopyIfStrict(string cipher, int start, int length, byte* destination)
        {
            if (length < 6 || length % 2 != 0) return false;
            fixed (char* text = cipher)
            {
                char* from = text + start;
                if (length < 8)
                {
                    for (int i = 0; i < length; ++i)
                    {
                        char c = from[i];
                        if (!IsHexDigit(c)) return false;
                        destination[i] = (byte)c;
                    }
                    return true;
                }
                const ulong lanes = 0x0101010101010101UL;
                ulong wide = 0, faults = 0;
                for (int i = 0;; i += 8)
                {
                    if (i > length - 8) i = length - 8;
                    ulong low = *(ulong*)(from + i), high = *(ulong*)(from + i + 4);
                    wide |= low | high;
                    // Both halves packed into byte lanes (written out: Mono does not inline a helper
                    // here). Each lane is below 0x80 unless wide says otherwise, so no sum below
                    // carries into the next.
                    low = (low | (low >> 8)) & 0x0000FFFF0000FFFFUL;
                    high = (high | (high >> 8)) & 0x0000FFFF0000FFFFUL;
                    ulong eight = (uint)(low | (low >> 16)) | ((high | (high >> 16)) << 32);
                    ulong digit = (eight + 0x50UL * lanes) & ~(eight + 0x46UL * lanes);  // 0x30 to 0x39
                    ulong lower = eight | (0x20UL * lanes);                               // 'A' to 'a'
                    ulong letter = (lower + 0x1FUL * lanes) & ~(lower + 0x19UL * lanes);  // 'a' to 'f'
                    faults |= ~(digit | letter);
                    *(ulong*)(destination + i) = eight;
                    if (i == length - 8) break;
                }
                return (wide & 0xFF80FF80FF80FF80UL) == 0 && (faults & (0x80UL * lanes)) == 0;
            }
        }

        /// <summary>Where the checked cipher text lies in cipher, without the white space around it,
        /// refused as Bytes refuses it; a NUL in it is EmbeddedNul. Every character in it is
        /// ASCII.</summary>
        public static void Find(string operation, string cipher, bool lenient, out int start, out int length)
        {
            if (cipher == null) throw new ArgumentNullException("cipher");
            int first, end;
            Trim(cipher, out first, out end);
            end += first;
            string fault = Fault(cipher, first, end, lenient);
            if (fault != null)
            {
                string detail = KorinException.TableMessage(operation, KorinCode.NotACipherText) + ": " + fault;
                throw new KorinException(operation, KorinCode.NotACipherText, detail, null, null);
            }
            if (cipher.IndexOf('\0', first, end - first) >= 0) throw new KorinException(operation, KorinCode.EmbeddedNul);
            start = first;
            length = end - first;
        }

        // The first character that is not a hexadecimal digit (lenient: not ASCII); else too short;
        // else an odd length.
        static string Fault(string text, int first, int end, bool lenient)
        {
            int length = end - first;
            if (length == 0) return null;
            for (int i = first; i < end; ++i)
            {
                char c = text[i];
                if (lenient ? c < 0x80 : IsHexDigit(c)) continue;
                int point = char.IsSurrogatePair(text, i) ? char.ConvertToUtf32(text, i) : c;
                string shown = c > ' ' && c < 0x7f ? "'" + c + "'"
                               : c < 0x80 ? "byte 0x" + point.ToString("x2", CultureInfo.InvariantCulture)
                                          : "U+" + point.ToString("X4", CultureInfo.InvariantCulture);
                return string.Format(CultureInfo.InvariantCulture, "character {0} ({1}) is not a hexadecimal digit",
                                     i - first + 1, shown);
            }
            if (lenient) return null;
            if (length < 6) return "it is shorter than six characters";
            if (length % 2 != 0) return "it has an odd number of characters";
            return null;
        }

        static bool IsHexDigit(char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
    }
}
