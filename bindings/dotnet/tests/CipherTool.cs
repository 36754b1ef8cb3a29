// Encrypts or decrypts one text through the .NET binding, for the check that
// every binding reads the others' cipher texts:
//   CipherTool.exe encrypt PLAIN KEY   prints the cipher text
//   CipherTool.exe decrypt CIPHER KEY  prints the plain text
// for the check that the binding states the header's facts,
//   CipherTool.exe facts               prints its codes and sizes
// and for the checks that every binding hands the same cases to the library alike,
//   CipherTool.exe encrypt-file|decrypt-file INPUT OUTPUT KEY [force]
//       exits 0, or 1 with "failed CODE ERRNO" and the message on standard error
//   CipherTool.exe decrypt-code CIPHER_HEX KEY strict|lenient
//       decrypts the string whose UTF-8 bytes CIPHER_HEX spells; prints "result CODE"
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Text;
using System.Text.RegularExpressions;
using Korin;

static class CipherTool
{
    // Every constant of KorinCode under the header's spelling (EncryptKeyTooShort
    // is ENCRYPT_KEY_TOO_SHORT), the sizes, and both sizes for lengths 0 to 300.
    static void PrintFacts()
    {
        var lines = new List<string>();
        foreach (FieldInfo field in typeof(KorinCode).GetFields(BindingFlags.Public | BindingFlags.Static))
        {
            string name = Regex.Replace(field.Name, "(?<=[a-z])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_").ToUpperInvariant();
            lines.Add(name + " " + field.GetRawConstantValue());
        }
        lines.Add("MIN_KEY_LENGTH " + KorinSize.MinKeyLength);
        lines.Add("RESULT_TEXT_SIZE " + KorinSize.ResultText);
        lines.Add("VERSION_TEXT_SIZE " + KorinSize.VersionText);
        IEnumerable<int> lengths = Enumerable.Range(0, 301);
        lines.Add("CIPHER_TEXT_SIZE " + string.Join(" ", lengths.Select(n => KorinSize.CipherText(n).ToString())));
        lines.Add("PLAIN_TEXT_SIZE " + string.Join(" ", lengths.Select(n => KorinSize.PlainText(n).ToString())));
        Console.Out.Write(string.Join("\n", lines) + "\n");
    }

    static readonly Encoding utf8 = new UTF8Encoding(false, true);

    static int RunFile(bool decrypting, string input, string output, string key, bool force)
    {
        try
        {
            if (decrypting)
                KorinEncrypt.DecryptFile(input, output, utf8.GetBytes(key), force);
            else
                KorinEncrypt.EncryptFile(input, output, utf8.GetBytes(key), force);
            return 0;
        }
        catch (KorinException error)
        {
            Console.Error.WriteLine("failed {0} {1}", error.Code, error.SystemError);
            Console.Error.WriteLine(error.Message);
            return 1;
        }
    }

    static int DecryptCode(string hex, string key, bool lenient)
    {
        var bytes = new byte[hex.Length / 2];
        for (int i = 0; i < bytes.Length; ++i) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
        string cipher = utf8.GetString(bytes);
        int code = 0;
        try
        {
            KorinEncrypt.Decrypt(cipher, utf8.GetBytes(key), lenient);
        }
        catch (KorinException error)
        {
            code = error.Code;
        }
        Console.Out.Write("result " + code + "\n");
        return 0;
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length == 1 && arguments[0] == "facts")
        {
            PrintFacts();
            return 0;
        }
        bool file = arguments.Length >= 1 && (arguments[0] == "encrypt-file" || arguments[0] == "decrypt-file");
        if (file && (arguments.Length == 4 || (arguments.Length == 5 && arguments[4] == "force")))
            return RunFile(arguments[0] == "decrypt-file", arguments[1], arguments[2], arguments[3],
                           arguments.Length == 5);
        if (arguments.Length == 4 && arguments[0] == "decrypt-code" &&
            (arguments[3] == "strict" || arguments[3] == "lenient"))
            return DecryptCode(arguments[1], arguments[2], arguments[3] == "lenient");
        if (arguments.Length != 3 || (arguments[0] != "encrypt" && arguments[0] != "decrypt"))
        {
            Console.Error.WriteLine("usage: CipherTool.exe encrypt|decrypt TEXT KEY | facts\n" +
                                    "       CipherTool.exe encrypt-file|decrypt-file INPUT OUTPUT KEY [force]\n" +
                                    "       CipherTool.exe decrypt-code CIPHER_HEX KEY strict|lenient");
            return 2;
        }
        try
        {
            string result = arguments[0] == "encrypt" ? KorinEncrypt.Encrypt(arguments[1], arguments[2])
                                                      : KorinEncrypt.Decrypt(arguments[1], arguments[2]);
            var output = Console.OpenStandardOutput();
            byte[] line = new UTF8Encoding(false).GetBytes(result + "\n");
            output.Write(line, 0, line.Length);
            return 0;
        }
        catch (KorinException error)
        {
            Console.Error.WriteLine(error.Message);
            return 1;
        }
    }
}
