// EncryptMany and DecryptMany against the single calls, and the stack-buffer
// text calls' check of a cipher text, four characters a step.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using Korin;
using Korin.Testing;

namespace Korin.Tests
{
    [TestFixture]
    public class ColumnsTests
    {
        [Test]
        public void TheResultsAreThoseOfTheSingleCalls()
        {
            var texts = new List<string> { "x", "short", "Grüße aus Köln", "日本語のテキスト", new string('b', 300),
                                           new string('c', 5000) };
            for (int i = 0; i < 200; ++i) texts.Add("row " + i + " " + new string('é', i % 37));
            string[] ciphers = KorinEncrypt.EncryptMany(texts, Fixture.Key);
            CollectionAssert.AreEqual(texts, ciphers.Select(c => KorinEncrypt.Decrypt(c, Fixture.Key)).ToArray());
            CollectionAssert.AreEqual(texts, KorinEncrypt.DecryptMany(ciphers, Fixture.Key));
            CollectionAssert.AreEqual(texts, KorinEncrypt.DecryptMany(ciphers.Select(c => " " + c.ToUpperInvariant() + "\r\n"),
                                                                      Fixture.Key));
            Encoding cp1252 = Encoding.GetEncoding(1252);
            var latin = new[] { "Grüße", "façade" };
            string[] encrypted = KorinEncrypt.EncryptMany(latin, Fixture.KnownKey, cp1252);
            CollectionAssert.AreEqual(latin, KorinEncrypt.DecryptMany(encrypted, Fixture.KnownKey, cp1252,
                                                                      KorinEncrypt.ItemFailure.Throw));
            Assert.IsEmpty(KorinEncrypt.EncryptMany(new string[0], Fixture.Key));
        }

        // Texts the strict form refuses, among them characters that a check four at a time could
        // take for digits or letters (control characters 0x10 to 0x19 and their neighbours, '@',
        // '`', 'G', 'g', characters beyond ASCII), at every position of a step of four.
        static IEnumerable<string> NotCipherTexts()
        {
            string good = KorinEncrypt.Encrypt("good text", Fixture.Key);
            var odd = new[] { '\u0010', '\u0019', '\u001a', '/', ':', '@', '`', 'G', 'g', '\u0130', '\u0660', '\uff10' };
            foreach (char c in odd)
                for (int position = 0; position < 4; ++position)
                    yield return good.Substring(0, 8 + position) + c + good.Substring(9 + position);
            yield return good.Substring(1);
            yield return "0000";
        }

        [Test]
        public void EveryCharacterThatIsNoDigitIsFound()
        {
            foreach (string item in NotCipherTexts())
            {
                Assert.AreEqual(KorinCode.NotACipherText,
                                Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt(item, Fixture.Key), item).Code,
                                item);
                Assert.AreEqual(KorinCode.NotACipherText,
                                Assert.Throws<KorinException>(() => KorinEncrypt.Matches(item, "x", Fixture.Key), item).Code,
                                item);
            }
        }

        [Test]
        public void AFailedItemThrowsAsDecryptDoesOrIsNull()
        {
            string good = KorinEncrypt.Encrypt("good", Fixture.Key);
            var failing = NotCipherTexts().Concat(new[] { KorinEncrypt.Encrypt("text", Fixture.WrongKey), "",
                                                          good.Substring(0, 4) + "\0" + good.Substring(5) });
            foreach (string item in failing)
            {
                var single = Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt(item, Fixture.Key), item);
                var many = Assert.Throws<KorinException>(
                    () => KorinEncrypt.DecryptMany(new[] { good, item }, Fixture.Key), item);
                Assert.AreEqual(single.Message, many.Message, item);
                Assert.AreEqual(single.Code, many.Code, item);
                Assert.Throws<KorinException>(() => KorinEncrypt.Matches(item, "good", Fixture.Key), item);
                CollectionAssert.AreEqual(new[] { "good", null, "good" },
                                          KorinEncrypt.DecryptMany(new[] { good, item, good }, Fixture.Key,
                                                                   Encoding.UTF8, KorinEncrypt.ItemFailure.Null), item);
            }
        }

        [Test]
        public void RefusedCalls()
        {
            string good = KorinEncrypt.Encrypt("good", Fixture.Key);
            Assert.AreEqual(KorinCode.DecryptKeyTooShort, Assert.Throws<KorinException>(
                () => KorinEncrypt.DecryptMany(new[] { good }, "four", Encoding.UTF8, KorinEncrypt.ItemFailure.Null)).Code);
            Assert.AreEqual(KorinCode.EncryptKeyTooShort, Assert.Throws<KorinException>(
                () => KorinEncrypt.EncryptMany(new[] { "x" }, "four")).Code);
            Assert.AreEqual(KorinCode.EncryptPlainEmpty, Assert.Throws<KorinException>(
                () => KorinEncrypt.EncryptMany(new[] { "fine", "" }, Fixture.Key)).Code);
            Assert.Throws<ArgumentNullException>(() => KorinEncrypt.DecryptMany(new[] { good, null }, Fixture.Key));
            Assert.Throws<DecoderFallbackException>(() => KorinEncrypt.DecryptMany(
                new[] { KorinEncrypt.Encrypt(new byte[] { 0xff }, Encoding.ASCII.GetBytes(Fixture.Key)) }, Fixture.Key,
                Encoding.UTF8, KorinEncrypt.ItemFailure.Null));
        }
    }
}
