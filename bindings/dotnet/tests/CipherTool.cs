// Encrypts or decrypts one text through the .NET binding, for the check that
// every binding reads the others' cipher texts:
//   CipherTool.exe encrypt PLAIN KEY   prints the cipher text
//   CipherTool.exe decrypt CIPHER KEY  prints the plain text
// and, for the check that the binding states the header's facts,
//   CipherTool.exe facts               prints its codes, sizes and messages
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

    static int Main(string[] arguments)
    {
        if (arguments.Length == 1 && arguments[0] == "facts")
        {
            PrintFacts();
            return 0;
        }
        if (arguments.Length != 3 || (arguments[0] != "encrypt" && arguments[0] != "decrypt"))
        {
            Console.Error.WriteLine("usage: CipherTool.exe encrypt|decrypt TEXT KEY | facts");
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
