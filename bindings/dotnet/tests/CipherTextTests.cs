// What the library makes of a cipher text given as a string: its UTF-8 bytes, checked there
// (strict) or decoded as they are (lenient), with the library's reason for a refusal.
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
        [TestCase("1404855d\u0135a5b1564", "character 9 (byte 0xc4) is not a hexadecimal digit")]
        [TestCase("260407\ud83d\ude00", "character 7 (byte 0xf0) is not a hexadecimal digit")]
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

        // The reason's room is kept from call to call: a refusal's reason does not follow into the next
        // call's failure, whose message is the table's alone.
        [Test]
        public void AReasonDoesNotOutliveItsCall()
        {
            string cipher = Fixture.KnownCipher;
            string damaged = cipher.Substring(0, 10) + (cipher[10] == '0' ? '1' : '0') + cipher.Substring(11);
            Refused("decrypt", () => KorinEncrypt.Decrypt("0123z", Fixture.KnownKey));
            Assert.AreEqual("decrypt: " + KorinException.TableMessage("decrypt", -6) + " (-6)",
                            Assert.Throws<KorinException>(() => KorinEncrypt.Decrypt(damaged, Fixture.KnownKey)).Message);
            Refused("compare", () => KorinEncrypt.Matches("0123z", "x", Fixture.KnownKey));
            Assert.AreEqual("compare: " + KorinException.TableMessage("compare", -6) + " (-6)",
                            Assert.Throws<KorinException>(() => KorinEncrypt.Matches(damaged, "x", Fixture.KnownKey)).Message);
        }

        // A fault at any place of any length is found, also a character whose low byte is a digit.
        [Test]
        public void AFaultAtEveryPlaceIsFound()
        {
            for (int length = 6; length <= 40; length += 2)
                for (int place = 0; place < length; ++place)
                    foreach (char fault in new[] { 'g', '\u0130', '/' })
                    {
                        string cipher = new string('0', length).Remove(place, 1).Insert(place, fault.ToString());
                        StringAssert.Contains(string.Format(": character {0} (", place + 1),
                                              Refused("decrypt", () => KorinEncrypt.Decrypt(cipher, Fixture.Key)).Message);
                    }
        }

        // A lone surrogate has no UTF-8 form: it goes as U+FFFD's bytes, which are no digits. (It cannot
        // be written in an attribute, which is stored as UTF-8.)
        [Test]
        public void ALoneSurrogateGoesAsTheReplacementCharacter()
        {
            var error = Refused("decrypt", () => KorinEncrypt.Decrypt("2604\ud83d0102", Fixture.KnownKey));
            StringAssert.EndsWith(": " + KorinException.TableMessage("decrypt", KorinCode.NotACipherText) +
                                  ": character 5 (byte 0xef) is not a hexadecimal digit (102)",
                                  error.Message);
            Refused("compare", () => KorinEncrypt.Matches("\udc00", "x", Fixture.KnownKey));
            Assert.AreEqual(KorinCode.DecryptChecksumMismatch, Assert.Throws<KorinException>(
                () => KorinEncrypt.Matches("2604\udc000102", "x", Fixture.KnownKey, true)).Code);
        }

        // The same code from every text call for a NUL, a character beyond ASCII and white space.
        [TestCase("2604071237\u00003a3418c692d9f248efd24b31efd9", false, KorinCode.NotACipherText)]
        [TestCase("2604071237\u00003a3418c692d9f248efd24b31efd9", true, KorinCode.EmbeddedNul)]
        [TestCase("\u00002604071237403a3418c692d9f248efd24b31efd9", false, KorinCode.NotACipherText)]
        [TestCase("2604071237403a3418c692d9f248efd24b31efd9\u0000", true, KorinCode.EmbeddedNul)]
        [TestCase("2604071237403a3418c692d9f248efd24b31efd9\u00a0", false, KorinCode.NotACipherText)]
        [TestCase("\u00a02604071237403a3418c692d9f248efd24b31efd9", false, KorinCode.NotACipherText)]
        [TestCase("2604071237403a3418c692d9f248efd24b31efd9\u00a0", true, KorinCode.DecryptChecksumMismatch)]
        [TestCase(" \t2604071237403a3418c692d9f248efd24b31efd9\r\n", false, KorinCode.Ok)]
        [TestCase(" \t2604071237403a3418c692d9f248efd24b31efd9\r\n", true, KorinCode.Ok)]
        public void EachTextCallGivesTheLibrarysCode(string cipher, bool lenient, int code)
        {
            byte[] key = System.Text.Encoding.UTF8.GetBytes(Fixture.KnownKey);
            byte[] plain = System.Text.Encoding.UTF8.GetBytes(Fixture.KnownPlain);
            var calls = new TestDelegate[] {
                () => Assert.AreEqual(Fixture.KnownPlain, KorinEncrypt.Decrypt(cipher, Fixture.KnownKey, lenient)),
                () => Assert.AreEqual(plain, KorinEncrypt.Decrypt(cipher, key, lenient)),
                () => Assert.IsTrue(KorinEncrypt.Matches(cipher, Fixture.KnownPlain, Fixture.KnownKey, lenient)),
                () => Assert.IsTrue(KorinEncrypt.Matches(cipher, plain, key, lenient)),
            };
            foreach (TestDelegate call in calls)
                if (code == KorinCode.Ok)
                    call();
                else
                    Assert.AreEqual(code, Assert.Throws<KorinException>(call).Code);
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
        public void LenientGivesCharactersBeyondAsciiToTheLibrary()
        {
            var error = Assert.Throws<KorinException>(
                () => KorinEncrypt.Matches("1404855d\u0135a5b1564", "x", Fixture.Key, true));
            Assert.AreEqual(KorinCode.DecryptChecksumMismatch, error.Code);
            error = Assert.Throws<KorinException>(
                () => KorinEncrypt.Decrypt(Fixture.KnownCipher + "\u00e4", Fixture.KnownKey, true));
            Assert.AreEqual(KorinCode.DecryptChecksumMismatch, error.Code);
        }
    }
}
