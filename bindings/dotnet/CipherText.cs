// The check of a cipher text before the library decodes it: the library reads
// any text by its field rules, so "N/A" or a damaged copy would otherwise only
// show as a checksum mismatch, or not at all.
using System;
using System.Globalization;

namespace Korin
{
    static class CipherText
    {
        static readonly char[] white = { ' ', '\t', '\r', '\n', '\v', '\f' };

        /// <summary>cipher without the white space around it, as terminated ASCII bytes; refused
        /// with NotACipherText when it is not 6 + 2n hexadecimal digits and not lenient. An empty
        /// text passes, for the library to report. A character beyond ASCII is always refused.</summary>
        public static byte[] Bytes(string operation, string cipher, bool lenient)
        {
            if (cipher == null) throw new ArgumentNullException("cipher");
            string text = cipher.Trim(white);
            string fault = Fault(text, lenient);
            if (fault != null)
            {
                string detail = KorinException.TableMessage(operation, KorinCode.NotACipherText) + ": " + fault;
                throw new KorinException(operation, KorinCode.NotACipherText, detail, null, null);
            }
            byte[] bytes = new byte[text.Length + 1];
            for (int i = 0; i < text.Length; ++i)
            {
                if (text[i] == '\0') throw new KorinException(operation, KorinCode.EmbeddedNul);
                bytes[i] = (byte)text[i];
            }
            return bytes;
        }

        // The first character that is not a hexadecimal digit (lenient: not ASCII); else too short;
        // else an odd length.
        static string Fault(string text, bool lenient)
        {
            if (text.Length == 0) return null;
            for (int i = 0; i < text.Length; ++i)
            {
                char c = text[i];
                if (lenient ? c < 0x80 : Uri.IsHexDigit(c)) continue;
                int point = char.IsSurrogatePair(text, i) ? char.ConvertToUtf32(text, i) : c;
                string shown = c > ' ' && c < 0x7f ? "'" + c + "'"
                               : c < 0x80 ? "byte 0x" + point.ToString("x2", CultureInfo.InvariantCulture)
                                          : "U+" + point.ToString("X4", CultureInfo.InvariantCulture);
                return string.Format(CultureInfo.InvariantCulture, "character {0} ({1}) is not a hexadecimal digit",
                                     i + 1, shown);
            }
            if (lenient) return null;
            if (text.Length < 6) return "it is shorter than six characters";
            if (text.Length % 2 != 0) return "it has an odd number of characters";
            return null;
        }
    }
}
