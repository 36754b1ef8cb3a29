// Encrypts or decrypts one text through the .NET binding, for the check that
// every binding reads the others' cipher texts:
//   CipherTool.exe encrypt PLAIN KEY   prints the cipher text
//   CipherTool.exe decrypt CIPHER KEY  prints the plain text
using System;
using System.Text;
using Korin;

static class CipherTool
{
    static int Main(string[] arguments)
    {
        if (arguments.Length != 3 || (arguments[0] != "encrypt" && arguments[0] != "decrypt"))
        {
            Console.Error.WriteLine("usage: CipherTool.exe encrypt|decrypt TEXT KEY");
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
