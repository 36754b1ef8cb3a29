// One encoding for the key and every text of a call, which never replaces a
// character it cannot hold.
using System;
using System.IO;
using System.Text;
using Korin;
using Korin.Testing;

namespace Korin.Tests
{
    [TestFixture]
    public class EncodingTests
    {
        // As a caller gets it: with the runtime's best-fit replacement, not an exception.
        static readonly Encoding windows1252 = Encoding.GetEncoding(1252);

        [TestCase("9d034d01bdbfa31cdf082d31e39fc2392e", "Schlüssel", "Grüße aus Köln")]
        [TestCase("700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba", "Müller-Kennwort", "Straße 5, Zürich – Büro")]
        public void Windows1252CipherTexts(string cipher, string key, string plain)
        {
            Assert.AreEqual(plain, KorinEncrypt.Decrypt(cipher, key, windows1252));
            Assert.IsTrue(KorinEncrypt.Matches(cipher, plain, key, windows1252));
            Assert.IsFalse(KorinEncrypt.Matches(cipher, plain + ".", key, windows1252));
            Assert.AreEqual(plain, KorinEncrypt.Decrypt(KorinEncrypt.Encrypt(plain, key, windows1252), key, windows1252));
        }

        [Test]
        public void TheWindows1252KeyIsNotTheUtf8Key()
        {
            var error = Assert.Throws<KorinException>(
                () => KorinEncrypt.Decrypt("9d034d01bdbfa31cdf082d31e39fc2392e", "Schlüssel"));
            Assert.AreEqual(KorinCode.DecryptChecksumMismatch, error.Code);
        }

        [Test]
        public void TheEncodingAppliesToTheKeyOfAFileOperation()
        {
            string folder = Path.Combine(Path.GetTempPath(), "korin-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                string cipher = Path.Combine(folder, "text.enc"), copy = Path.Combine(folder, "text.out");
                File.WriteAllText(cipher, "9d034d01bdbfa31cdf082d31e39fc2392e");
                KorinEncrypt.DecryptFile(cipher, copy, "Schlüssel", windows1252);
                Assert.AreEqual(windows1252.GetBytes("Grüße aus Köln"), File.ReadAllBytes(copy));
                KorinEncrypt.EncryptFile(copy, cipher, "Schlüssel", windows1252);
                Assert.AreEqual("Grüße aus Köln",
                                KorinEncrypt.Decrypt(File.ReadAllText(cipher), "Schlüssel", windows1252));
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }

        public static readonly object[] unencodable = {
            new object[] { "a\ud83d", Fixture.Key, new UTF8Encoding() },
            new object[] { "text", "kkkk\ud800", new UTF8Encoding() },
            new object[] { "text", "kkkk\udc00kk", Encoding.UTF8 },
            new object[] { "\u0135", Fixture.Key, windows1252 },
            new object[] { "text", "Schlüssel\u2192", windows1252 },
        };

        [TestCaseSource("unencodable")]
        public void CharactersTheEncodingCannotHoldAreRefused(string plain, string key, Encoding encoding)
        {
            string cipher = KorinEncrypt.Encrypt("text", Fixture.Key);
            Assert.Throws<EncoderFallbackException>(() => KorinEncrypt.Encrypt(plain, key, encoding));
            Assert.Throws<EncoderFallbackException>(() => KorinEncrypt.Matches(cipher, plain, key, encoding));
            if (key != Fixture.Key)
            {
                Assert.Throws<EncoderFallbackException>(() => KorinEncrypt.Decrypt(cipher, key, encoding));
                Assert.Throws<EncoderFallbackException>(() => KorinEncrypt.EncryptFile("in", "out", key, encoding));
            }
            if (encoding.CodePage == 65001)
                Assert.Throws<EncoderFallbackException>(() => KorinEncrypt.Encrypt(plain, key));
        }

        // ASCII texts and keys skip the encoder, checked sixteen characters a step and narrowed or
        // widened eight a step, with a rest: every length up to two of the longest steps, with one
        // character beyond ASCII at each place or none, and a key of each rest, must give the bytes
        // the encoder gives.
        [Test]
        public void TextsOfEveryLengthAndPlaceOfALetterBeyondAsciiRoundTrip()
        {
            for (int length = 1; length <= 33; ++length)
                for (int place = -1; place < length; ++place)
                {
                    var text = new StringBuilder(new string('q', length));
                    if (place >= 0) text[place] = 'é';
                    string plain = text.ToString(), key = Fixture.Key.Substring(0, 5 + length % 8);
                    string cipher = KorinEncrypt.Encrypt(plain, key);
                    Fixture.AssertCipherText(cipher, Encoding.UTF8.GetByteCount(plain));
                    Assert.AreEqual(Encoding.UTF8.GetBytes(plain), KorinEncrypt.Decrypt(cipher, Encoding.UTF8.GetBytes(key)));
                    Assert.AreEqual(plain, KorinEncrypt.Decrypt(cipher, key), "length {0}, place {1}", length, place);
                    Assert.IsTrue(KorinEncrypt.Matches(cipher, plain.ToUpperInvariant().Replace('É', 'é'), key));
                }
        }

        [Test]
        public void ANulAnywhereInAnAsciiTextOrKeyIsRefused()
        {
            string cipher = KorinEncrypt.Encrypt("text", Fixture.Key);
            for (int length = 1; length <= 9; ++length)
                for (int place = 0; place < length; ++place)
                {
                    string text = new string('q', length).Remove(place, 1).Insert(place, "\0");
                    string key = "kkkkk" + text;
                    foreach (TestDelegate call in new TestDelegate[] {
                        () => KorinEncrypt.Encrypt(text, Fixture.Key), () => KorinEncrypt.Encrypt("text", key),
                        () => KorinEncrypt.Matches(cipher, text, Fixture.Key), () => KorinEncrypt.Decrypt(cipher, key),
                    })
                        Assert.AreEqual(KorinCode.EmbeddedNul, Assert.Throws<KorinException>(call).Code,
                                        "length {0}, place {1}", length, place);
                }
        }

        [Test]
        public void BytesTheEncodingCannotReadAreRefused()
        {
            string cipher = KorinEncrypt.Encrypt(new byte[] { 0x41, 0xff, 0x42 }, Encoding.ASCII.GetBytes(Fixture.Key));
            Assert.Throws<DecoderFallbackException>(() => KorinEncrypt.Decrypt(cipher, Fixture.Key));
            Assert.AreEqual("A\u00ffB", KorinEncrypt.Decrypt(cipher, Fixture.Key, windows1252));
        }
    }
}
