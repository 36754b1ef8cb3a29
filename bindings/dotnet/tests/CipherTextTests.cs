// The check every cipher text passes before the library decodes it.
using System;
using Korin;
using Korin.Testing;

namespace Korin.Tests
{
    [TestFixture]
    public class CipherTextTests
    {
        static KorinException Refused(string operation, TestDelegate call)
        {
            var error = Assert.Throws<KorinException>(call);
            Assert.AreEqual(operation, error.Operation);
            Assert.AreEqual(KorinCode.NotACipherText, error.Code);
            return error;
        }

        [TestCase("N/A", "character 1 ('N') is not a hexadecimal digit")]
        [TestCase("zz", "character 1 ('z') is not a hexadecimal digit")]
        [TestCase("0123z", "character 5 ('z') is not a hexadecimal digit")]
        [TestCase("2604071237403a3418c692d9f248efd24b31efdg", "character 40 ('g') is not a hexadecimal digit")]
        [TestCase("2604071237403a3418c692d9f248efd24b31efd", "it has an odd number of characters")]
        [TestCase("01234", "it is shorter than six characters")]
        [TestCase("0a", "it is shorter than six characters")]
        [TestCase("260407 1237", "character 7 (byte 0x20) is not a hexadecimal digit")]
        [TestCase("2604\u00010712", "character 5 (byte 0x01) is not a hexadecimal digit")]
        [TestCase("1404855d\u0135a5b1564", "character 9 (U+0135) is not a hexadecimal digit")]
        [TestCase("260407\ud83d\ude00", "character 7 (U+1F600) is not a hexadecimal digit")]
        [TestCase("  0x1234  \n", "character 2 ('x') is not a hexadecimal digit")]
        public void MalformedCipherTextsAreRefusedWithTheReason(string cipher, string reason)
        {
            string expected = KorinException.TableMessage("decrypt", KorinCode.NotACipherText) + ": " + reason + " (102)";
            Assert.AreEqual("decrypt: " + expected,
                            Refused("decrypt", () => KorinEncrypt.Decrypt(cipher, Fixture.KnownKey)).Message);
            Assert.AreEqual("compare: " + expected,
                            Refused("compare", () => KorinEncrypt.Matches(cipher, "x", Fixture.KnownKey)).Message);
            Refused("decrypt", () => KorinEncrypt.Decrypt(cipher, new byte[] { 1, 2, 3, 4, 5 }));
        }

        // The check goes eight characters a step, its last step overlapping: a fault at any place of any
        // length is found, also a character whose low byte is a digit.
        [Test]
        public void AFaultAtEveryPlaceIsFound()
        {
            for (int length = 6; length <= 26; length += 2)
                for (int place = 0; place < length; ++place)
                    foreach (char fault in new[] { 'g', '\u0130', '/' })
                    {
                        string cipher = new string('0', length).Remove(place, 1).Insert(place, fault.ToString());
                        StringAssert.Contains(string.Format(": character {0} (", place + 1),
                                              Refused("decrypt", () => KorinEncrypt.Decrypt(cipher, Fixture.Key)).Message);
                    }
        }

        // A lone surrogate cannot be written in an attribute, which is stored as UTF-8.
        [Test]
        public void ALoneSurrogateIsNamedByItsValue()
        {
            var error = Refused("decrypt", () => KorinEncrypt.Decrypt("2604\ud83d0102", Fixture.KnownKey));
            StringAssert.EndsWith(": " + KorinException.TableMessage("decrypt", KorinCode.NotACipherText) +
                                  ": character 5 (U+D83D) is not a hexadecimal digit (102)",
                                  error.Message);
            Refused("compare", () => KorinEncrypt.Matches("\udc00", "x", Fixture.KnownKey, true));
        }

        [TestCase(" {0}\n")]
        [TestCase("\t\v\f{0}\r\n")]
        [TestCase("{0}   ")]
        public void WhiteSpaceAroundIsDropped(string layout)
        {
            string cipher = string.Format(layout, Fixture.KnownCipher);
            Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(cipher, Fixture.KnownKey));
            Assert.IsTrue(KorinEncrypt.Matches(cipher, Fixture.KnownPlain, Fixture.KnownKey));
        }

        [Test]
        public void DigitsOfEitherCaseAreACipherText()
        {
            Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(Fixture.KnownCipher.ToUpperInvariant(),
                                                                     Fixture.KnownKey));
        }

        [TestCase("")]
        [TestCase(" \r\n\t")]
        public void AnEmptyCipherTextIsTheLibrarysToReport(string cipher)
        {
            var error = Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt(cipher, Fixture.KnownKey));
            Assert.AreEqual(KorinCode.DecryptCipherEmpty, error.Code);
            error = Assert.Throws<KorinException>(() => KorinEncrypt.Matches(cipher, "x", Fixture.KnownKey, true));
            Assert.AreEqual(KorinCode.DecryptCipherEmpty, error.Code);
        }

        // The library reads a field as strtol does, so "+4" is the field "04".
        [TestCase("26+4071237403a3418c692d9f248efd24b31efd9")]
        [TestCase(" 2604 71237403a3418c692d9f248efd24b31efd9\n")]
        public void LenientLeavesTheFieldsToTheLibrary(string cipher)
        {
            Refused("decrypt", () => KorinEncrypt.Decrypt(cipher, Fixture.KnownKey));
            Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(cipher, Fixture.KnownKey, true));
            Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(cipher, Fixture.KnownKey, new System.Text.UTF8Encoding(), true));
            Assert.IsTrue(KorinEncrypt.Matches(cipher, Fixture.KnownPlain, Fixture.KnownKey, true));
        }

        [Test]
        public void LenientDecodesWhatTheStrictCheckRefuses()
        {
            Refused("decrypt", () => KorinEncrypt.Decrypt("zz00000000", Fixture.Key));
            var error = Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt("zz00000000", Fixture.Key, true));
            Assert.AreEqual(KorinCode.DecryptChecksumMismatch, error.Code);
        }

        [Test]
        public void LenientStillRefusesCharactersBeyondAscii()
        {
            var error = Refused("compare", () => KorinEncrypt.Matches("1404855d\u0135a5b1564", "x", Fixture.Key, true));
            StringAssert.Contains("character 9 (U+0135)", error.Message);
            Refused("decrypt", () => KorinEncrypt.Decrypt(Fixture.KnownCipher + "\u00e4", Fixture.KnownKey, true));
        }
    }
}
