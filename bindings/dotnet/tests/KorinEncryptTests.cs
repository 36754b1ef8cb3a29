// The .NET binding against the built library.
using System;
using System.IO;
using System.Text;
using System.Text.RegularExpressions;
using Korin;
using Korin.Testing;

namespace Korin.Tests
{
    static class Fixture
    {
        public const string Key = "a key of some length";
        // Every byte one more than Key's: each decoded byte is off by one, so
        // the checksum of a text shorter than 256 bytes cannot match by chance.
        public const string WrongKey = "b!lfz!pg!tpnf!mfohui";
        // Made with the library at a fixed second: this text under this key, as UTF-8.
        public const string KnownPlain = "Grüße aus Köln";
        public const string KnownKey = "Schlüssel";
        public const string KnownCipher = "2604071237403a3418c692d9f248efd24b31efd9";

        public static void AssertCipherText(string cipher, int plainLength)
        {
            Assert.AreEqual(KorinSize.CipherText(plainLength) - 1, cipher.Length);
            Assert.IsTrue(Regex.IsMatch(cipher, "^[0-9a-f]*$"), cipher);
        }

        // A scratch folder of its own with a small binary file and its cipher text.
        public static string MakeFiles(out string plainFile, out string cipherFile)
        {
            string folder = Path.Combine(Path.GetTempPath(), "korin-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            plainFile = Path.Combine(folder, "plain.bin");
            File.WriteAllBytes(plainFile, new byte[] { 0, 1, 98, 0xff, 13, 10 });
            cipherFile = Path.Combine(folder, "plain.enc");
            KorinEncrypt.EncryptFile(plainFile, cipherFile, Key);
            return folder;
        }
    }

    [TestFixture]
    public class TextTests
    {
        [Test]
        public void KnownCipherTextDecrypts()
        {
            Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(Fixture.KnownCipher, Fixture.KnownKey));
            Assert.AreEqual(Encoding.UTF8.GetBytes(Fixture.KnownPlain),
                            KorinEncrypt.Decrypt(Fixture.KnownCipher, Encoding.UTF8.GetBytes(Fixture.KnownKey)));
        }

        [Test]
        public void NamedEncodingIsUsedForTextAndKey()
        {
            Encoding latin1 = Encoding.GetEncoding("ISO-8859-1");
            string cipher = KorinEncrypt.Encrypt("Grüße", "Schlüssel", latin1);
            Fixture.AssertCipherText(cipher, 5);
            Assert.AreEqual(latin1.GetBytes("Grüße"), KorinEncrypt.Decrypt(cipher, latin1.GetBytes("Schlüssel")));
            Assert.AreEqual("Grüße", KorinEncrypt.Decrypt(cipher, "Schlüssel", latin1));
            Assert.IsTrue(KorinEncrypt.Matches(cipher, "GRüßE", "Schlüssel", latin1));
        }

        // A thread keeps a scratch array of up to 4 MiB for good and a larger one weakly: texts on
        // both sides of that size, one too large for that array, a smaller one after it (which reuses
        // its array), and a failed call among them all give their own text.
        [Test]
        public void TextsAroundTheKeptArraysSizeRoundTrip()
        {
            // Cipher text 6 + 2n, key, output n + 1 and a reason of 96 bytes.
            int limit = ((4 << 20) - 103 - Fixture.Key.Length) / 3;
            foreach (int size in new[] { limit - 1, limit, limit + 1, 2 * limit, limit + 1, 100, limit })
            {
                var letters = new char[size];
                for (int i = 0; i < size; ++i) letters[i] = (char)('a' + (i * 7 + size) % 26);
                string plain = new string(letters), cipher = KorinEncrypt.Encrypt(plain, Fixture.Key);
                string damaged = cipher.Substring(0, 10) + (cipher[10] == '0' ? '1' : '0') + cipher.Substring(11);
                Assert.AreEqual(KorinCode.DecryptChecksumMismatch,
                                Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt(damaged, Fixture.Key)).Code);
                Assert.AreEqual(plain, KorinEncrypt.Decrypt(cipher, Fixture.Key), "size {0}", size);
                Assert.IsTrue(KorinEncrypt.Matches(cipher, plain, Fixture.Key));
            }
        }

        [Test]
        public void EveryNonzeroByteRoundTrips()
        {
            byte[] plain = new byte[255];
            for (int i = 0; i < plain.Length; ++i) plain[i] = (byte)(i + 1);
            byte[] key = Encoding.ASCII.GetBytes(Fixture.Key);
            string cipher = KorinEncrypt.Encrypt(plain, key);
            Fixture.AssertCipherText(cipher, plain.Length);
            Assert.AreEqual(plain, KorinEncrypt.Decrypt(cipher, key));
        }

        [TestCase("Mixed Case Text", true)]
        [TestCase("MIXED CASE TEXT", true)]
        [TestCase("mixed case text", true)]
        [TestCase("Mixed Case Tex", false)]
        [TestCase("Mixed Case Text!", false)]
        [TestCase("", false)]
        public void MatchesIgnoresAsciiCase(string plain, bool expected)
        {
            string cipher = KorinEncrypt.Encrypt("Mixed Case Text", Fixture.Key);
            Assert.AreEqual(expected, KorinEncrypt.Matches(cipher, plain, Fixture.Key));
        }

        [Test]
        public void MatchesDoesNotFoldLettersBeyondAscii()
        {
            Assert.IsFalse(KorinEncrypt.Matches(KorinEncrypt.Encrypt("Ä", Fixture.Key), "ä", Fixture.Key));
        }

        [Test]
        public void VersionText()
        {
            Assert.AreEqual("1.05 22/08/2000 PQT", KorinEncrypt.Version());
        }

        [Test]
        public void TextFamilyWritesResultTexts()
        {
            KorinLibrary library = KorinEncrypt.Library;
            byte[] key = Encoding.ASCII.GetBytes(Fixture.Key + "\0");
            byte[] output = new byte[64];
            var cases = new[] {
                new { Function = library.PEncrypt, Text = "\0", Key = key, Expected = "-4" },
                new { Function = library.PEncrypt, Text = "text\0", Key = Encoding.ASCII.GetBytes("four\0"), Expected = "-3" },
                new { Function = library.PDecrypt, Text = "01\0", Key = key, Expected = "-6" },
                new { Function = library.PDecrypt, Text = "00\0", Key = key, Expected = "0" },
            };
            foreach (var c in cases)
            {
                byte[] resultText = { 0xaa, 0xaa, 0xaa };
                c.Function(Encoding.ASCII.GetBytes(c.Text), output, c.Key, resultText);
                Assert.AreEqual(c.Expected, Encoding.ASCII.GetString(resultText, 0, Array.IndexOf(resultText, (byte)0)),
                                c.Text);
            }
        }
    }

    [TestFixture]
    public class FailureTests
    {
        string folder, plainFile, cipherFile;

        [SetUp]
        public void MakeFiles() { folder = Fixture.MakeFiles(out plainFile, out cipherFile); }

        [TearDown]
        public void RemoveFiles() { Directory.Delete(folder, true); }

        static void ExpectFailure(string operation, int code, TestDelegate call)
        {
            var error = Assert.Throws<KorinException>(call);
            Assert.AreEqual(operation, error.Operation);
            Assert.AreEqual(code, error.Code);
            StringAssert.StartsWith(operation + ": ", error.Message);
        }

        [Test]
        public void WrongKeyRaisesChecksumMismatchAndLeavesTheOutputAsItWas()
        {
            string output = Path.Combine(folder, "out");
            File.WriteAllText(output, "old content");
            ExpectFailure("decrypt", KorinCode.DecryptChecksumMismatch,
                          () => KorinEncrypt.Decrypt(Fixture.KnownCipher, Fixture.WrongKey));
            ExpectFailure("compare", KorinCode.DecryptChecksumMismatch,
                          () => KorinEncrypt.Matches(Fixture.KnownCipher, Fixture.KnownPlain, Fixture.WrongKey));
            ExpectFailure("decrypt_file", KorinCode.FileChecksumMismatch,
                          () => KorinEncrypt.DecryptFile(cipherFile, output, Fixture.WrongKey));
            Assert.AreEqual("old content", File.ReadAllText(output));
        }

        [Test]
        public void ShortKeyRaisesTheOperationsCode()
        {
            string output = Path.Combine(folder, "out");
            ExpectFailure("encrypt", KorinCode.EncryptKeyTooShort, () => KorinEncrypt.Encrypt("text", "four"));
            ExpectFailure("decrypt", KorinCode.DecryptKeyTooShort, () => KorinEncrypt.Decrypt(Fixture.KnownCipher, "four"));
            ExpectFailure("compare", KorinCode.DecryptKeyTooShort,
                          () => KorinEncrypt.Matches(Fixture.KnownCipher, "x", "four"));
            ExpectFailure("encrypt_file", KorinCode.FileKeyTooShort,
                          () => KorinEncrypt.EncryptFile(plainFile, output, "four"));
            ExpectFailure("decrypt_file", KorinCode.FileKeyTooShort,
                          () => KorinEncrypt.DecryptFile(cipherFile, output, "four"));
        }

        [Test]
        public void OtherFailuresCarryTheirCodes()
        {
            string missing = Path.Combine(folder, "missing");
            ExpectFailure("encrypt", KorinCode.EncryptPlainEmpty, () => KorinEncrypt.Encrypt("", Fixture.Key));
            ExpectFailure("decrypt", KorinCode.DecryptCipherEmpty, () => KorinEncrypt.Decrypt("", Fixture.Key));
            ExpectFailure("encrypt_file", KorinCode.FileInputFailed,
                          () => KorinEncrypt.EncryptFile(missing, Path.Combine(folder, "out"), Fixture.Key));
            ExpectFailure("decrypt_file", KorinCode.FileOutputFailed,
                          () => KorinEncrypt.DecryptFile(cipherFile, Path.Combine(missing, "x"), Fixture.Key));
        }

        [Test]
        public void NulBytesAreRefusedNotCut()
        {
            ExpectFailure("encrypt", KorinCode.EmbeddedNul, () => KorinEncrypt.Encrypt("text", Fixture.Key + "\0tail"));
            ExpectFailure("compare", KorinCode.EmbeddedNul,
                          () => KorinEncrypt.Matches(Fixture.KnownCipher, "text\0more", Fixture.Key));
            // In UTF-16 an ASCII text is no longer its own bytes: they hold NULs.
            ExpectFailure("encrypt", KorinCode.EmbeddedNul, () => KorinEncrypt.Encrypt("text", Fixture.Key, Encoding.Unicode));
            ExpectFailure("decrypt", KorinCode.EmbeddedNul,
                          () => KorinEncrypt.Decrypt(Fixture.KnownCipher, Fixture.Key, Encoding.Unicode));
            ExpectFailure("decrypt_file", KorinCode.NulInPath,
                          () => KorinEncrypt.DecryptFile(cipherFile + "\0x", Path.Combine(folder, "out"), Fixture.Key));
            ExpectFailure("encrypt_file", KorinCode.NulInPath,
                          () => KorinEncrypt.EncryptFile(plainFile, Path.Combine(folder, "out") + "\0x", Fixture.Key));
        }
    }

    [TestFixture]
    public class LocationTests
    {
        [Test]
        public void UnloadableEnvironmentVariableNamesItself()
        {
            string saved = Environment.GetEnvironmentVariable(KorinLibrary.Variable);
            try
            {
                Environment.SetEnvironmentVariable(KorinLibrary.Variable, "/nonexistent/korin.so");
                var error = Assert.Throws<DllNotFoundException>(() => KorinLibrary.Load());
                StringAssert.Contains(KorinLibrary.Variable + "=/nonexistent/korin.so cannot be loaded", error.Message);
            }
            finally
            {
                Environment.SetEnvironmentVariable(KorinLibrary.Variable, saved);
            }
            Assert.AreEqual(saved, KorinLibrary.Load().Path);
        }
    }

    [TestFixture]
    public class FileTests
    {
        string folder;

        [SetUp]
        public void MakeFolder()
        {
            folder = Path.Combine(Path.GetTempPath(), "korin-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
        }

        [TearDown]
        public void RemoveFolder() { Directory.Delete(folder, true); }

        [Test]
        public void BinaryFileRoundTripsUnderANonAsciiName()
        {
            byte[] data = new byte[256 * 8 + 5];
            for (int i = 0; i < 256 * 8; ++i) data[i] = (byte)i;
            new byte[] { 0, 0, 13, 10, 13 }.CopyTo(data, 256 * 8);
            string source = Path.Combine(folder, "daten-ä.bin");
            string cipher = Path.Combine(folder, "daten-ä.enc");
            string copy = Path.Combine(folder, "daten-ä.out");
            File.WriteAllBytes(source, data);
            KorinEncrypt.EncryptFile(source, cipher, Fixture.Key);
            Fixture.AssertCipherText(File.ReadAllText(cipher, Encoding.ASCII), data.Length);
            KorinEncrypt.DecryptFile(cipher, copy, Fixture.Key);
            Assert.AreEqual(data, File.ReadAllBytes(copy));
        }

        [Test]
        public void TextFileCipherTextIsATextCipherText()
        {
            string source = Path.Combine(folder, "text.txt");
            string cipher = Path.Combine(folder, "text.enc");
            File.WriteAllBytes(source, Encoding.UTF8.GetBytes(Fixture.KnownPlain + "\r\n"));
            KorinEncrypt.EncryptFile(source, cipher, Fixture.KnownKey);
            Assert.AreEqual(Fixture.KnownPlain + "\r\n",
                            KorinEncrypt.Decrypt(File.ReadAllText(cipher, Encoding.ASCII), Fixture.KnownKey));
            KorinEncrypt.DecryptFile(cipher, source + ".out", Fixture.KnownKey);
            Assert.AreEqual(File.ReadAllBytes(source), File.ReadAllBytes(source + ".out"));
        }
    }
}
