// Null arguments and texts too long for a string, refused before the library is called.
using System;
using System.Text;
using Korin;
using Korin.Testing;

namespace Korin.Tests
{
    [TestFixture]
    public class ArgumentTests
    {
        static readonly byte[] key = Encoding.ASCII.GetBytes(Fixture.Key);
        const string cipher = Fixture.KnownCipher;

        static TestCaseData Case(string name, string parameter, TestDelegate call)
        {
            return new TestCaseData(parameter, call).SetName(name);
        }

        public static readonly TestCaseData[] nullArguments = {
            Case("Encrypt(null, key)", "plain", () => KorinEncrypt.Encrypt(null, Fixture.Key)),
            Case("Encrypt(plain, null)", "key", () => KorinEncrypt.Encrypt("text", (string)null)),
            Case("Encrypt(plain, key, null)", "encoding", () => KorinEncrypt.Encrypt("text", Fixture.Key, null)),
            Case("Encrypt(null bytes, key)", "plain", () => KorinEncrypt.Encrypt(null, key)),
            Case("Encrypt(bytes, null)", "key", () => KorinEncrypt.Encrypt(new byte[] { 1 }, (byte[])null)),
            Case("Decrypt(null, key)", "cipher", () => KorinEncrypt.Decrypt(null, Fixture.Key)),
            Case("Decrypt(cipher, null)", "key", () => KorinEncrypt.Decrypt(cipher, (string)null)),
            Case("Decrypt(cipher, key, null)", "encoding", () => KorinEncrypt.Decrypt(cipher, Fixture.Key, (Encoding)null)),
            Case("Decrypt(cipher, null bytes)", "key", () => KorinEncrypt.Decrypt(cipher, (byte[])null)),
            Case("Decrypt(null, key bytes, lenient)", "cipher", () => KorinEncrypt.Decrypt(null, key, true)),
            Case("Matches(null, plain, key)", "cipher", () => KorinEncrypt.Matches(null, "x", Fixture.Key)),
            Case("Matches(cipher, null, key)", "plain", () => KorinEncrypt.Matches(cipher, (string)null, Fixture.Key)),
            Case("Matches(cipher, plain, null)", "key", () => KorinEncrypt.Matches(cipher, "x", (string)null)),
            Case("Matches(cipher, plain, key, null)", "encoding",
                 () => KorinEncrypt.Matches(cipher, "x", Fixture.Key, (Encoding)null)),
            Case("Matches(cipher, null bytes, key)", "plain", () => KorinEncrypt.Matches(cipher, null, key)),
            Case("Matches(cipher, bytes, null)", "key", () => KorinEncrypt.Matches(cipher, key, null)),
            Case("EncryptFile(null, output, key)", "input", () => KorinEncrypt.EncryptFile(null, "out", Fixture.Key)),
            Case("EncryptFile(input, null, key)", "output", () => KorinEncrypt.EncryptFile("in", null, Fixture.Key)),
            Case("EncryptFile(input, output, null)", "key", () => KorinEncrypt.EncryptFile("in", "out", (string)null)),
            Case("EncryptFile(input, output, null bytes)", "key",
                 () => KorinEncrypt.EncryptFile("in", "out", (byte[])null)),
            Case("EncryptFile(input, output, key, null)", "encoding",
                 () => KorinEncrypt.EncryptFile("in", "out", Fixture.Key, null)),
            Case("DecryptFile(null, output, key bytes)", "input", () => KorinEncrypt.DecryptFile(null, "out", key)),
            Case("DecryptFile(input, null, key)", "output", () => KorinEncrypt.DecryptFile("in", null, Fixture.Key)),
            Case("DecryptFile(input, output, null bytes)", "key",
                 () => KorinEncrypt.DecryptFile("in", "out", (byte[])null)),
        };

        [TestCaseSource("nullArguments")]
        public void NullArgumentsAreNamed(string parameter, TestDelegate call)
        {
            Assert.AreEqual(parameter, Assert.Throws<ArgumentNullException>(call).ParamName);
        }

        [Test]
        public void SizesAreComputedWithoutOverflow()
        {
            Assert.AreEqual(2147483655L, KorinSize.CipherText(1073741824));
            Assert.AreEqual(1073741825L, KorinSize.PlainText(2147483653L));
        }

        [Test]
        public void APlainTextWhoseCipherTextNoStringHoldsIsRefused()
        {
            byte[] plain = new byte[KorinSize.MaxPlainTextLength + 1];
            var error = Assert.Throws<ArgumentOutOfRangeException>(() => KorinEncrypt.Encrypt(plain, key));
            Assert.AreEqual("plain", error.ParamName);
            plain = null;
            string text = new string('a', (int)KorinSize.MaxPlainTextLength + 1);
            error = Assert.Throws<ArgumentOutOfRangeException>(() => KorinEncrypt.Encrypt(text, Fixture.Key));
            Assert.AreEqual("plain", error.ParamName);
        }
    }
}
