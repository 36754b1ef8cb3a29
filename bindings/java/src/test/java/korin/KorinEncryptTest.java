package korin;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.Assume;
import org.junit.Rule;
import org.junit.Test;
import org.junit.function.ThrowingRunnable;
import org.junit.rules.TemporaryFolder;

/** The Java binding against the built library. */
public class KorinEncryptTest {
    static final String KEY = "a key of some length";
    // Every byte one more than KEY's: each decoded byte is off by one, so the
    // checksum of a text shorter than 256 bytes cannot match by chance.
    static final String WRONG_KEY = "b!lfz!pg!tpnf!mfohui";
    // Made with the library at a fixed second: this text under this key, as UTF-8.
    static final String KNOWN_PLAIN = "Grüße aus Köln";
    static final String KNOWN_KEY = "Schlüssel";
    static final String KNOWN_CIPHER = "2604071237403a3418c692d9f248efd24b31efd9";

    // Windows-1252 texts, made with the library at a fixed second: cipher, plain, key.
    static final String[][] WINDOWS_1252 = {
        {"9d034d01bdbfa31cdf082d31e39fc2392e", "Grüße aus Köln", "Schlüssel"},
        {"700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba", "Straße 5, Zürich – Büro",
                "Müller-Kennwort"},
    };
    static final Charset CP1252 = Charset.forName("windows-1252");

    @Rule public TemporaryFolder folder = new TemporaryFolder();

    static void assertCipherText(String cipher, int plainLength) {
        assertEquals(KorinCode.cipherTextSize(plainLength) - 1, cipher.length());
        assertTrue(cipher, cipher.matches("[0-9a-f]*"));
    }

    static void expectFailure(String operation, int code, ThrowingRunnable call) {
        KorinException error = assertThrows(KorinException.class, call);
        assertEquals(operation, error.operation());
        assertEquals(code, error.code());
        assertTrue(error.getMessage(), error.getMessage().startsWith(operation + ": "));
    }

    @Test
    public void knownCipherTextDecrypts() {
        assertEquals(KNOWN_PLAIN, KorinEncrypt.decrypt(KNOWN_CIPHER, KNOWN_KEY));
        assertArrayEquals(KNOWN_PLAIN.getBytes(StandardCharsets.UTF_8),
                KorinEncrypt.decrypt(KNOWN_CIPHER, KNOWN_KEY.getBytes(StandardCharsets.UTF_8)));
    }

    @Test
    public void namedCharsetIsUsedForTextAndKey() {
        Charset latin1 = StandardCharsets.ISO_8859_1;
        String cipher = KorinEncrypt.encrypt("Grüße", "Schlüssel", latin1);
        assertCipherText(cipher, 5);
        assertArrayEquals("Grüße".getBytes(latin1),
                KorinEncrypt.decrypt(cipher, "Schlüssel".getBytes(latin1)));
        assertEquals("Grüße", KorinEncrypt.decrypt(cipher, "Schlüssel", latin1));
        assertTrue(KorinEncrypt.matches(cipher, "GRüßE", "Schlüssel", latin1));
    }

    @Test
    public void everyNonzeroByteRoundTrips() {
        byte[] plain = new byte[255];
        for (int i = 0; i < plain.length; ++i) plain[i] = (byte) (i + 1);
        byte[] key = KEY.getBytes(StandardCharsets.US_ASCII);
        String cipher = KorinEncrypt.encrypt(plain, key);
        assertCipherText(cipher, plain.length);
        assertArrayEquals(plain, KorinEncrypt.decrypt(cipher, key));
    }

    // A thread reuses its native memory from call to call: a short text after a long one must
    // not read the rest of the long one, nor a text after a failure; texts larger than what a
    // thread keeps, and threads at once, must round-trip as well.
    @Test
    public void textsOfEverySizeRoundTripOneAfterAnotherAndOnSeveralThreads() throws Exception {
        int[] lengths = {3 * CallMemory.KEPT, 1, 200, CallMemory.KEPT / 2 - 3, 7, CallMemory.KEPT, 2};
        for (int length : lengths) {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < length; i++) text.append((char) ('a' + i % 26));
            for (String plain : new String[] {text.toString(), text + "é"}) {
                String cipher = KorinEncrypt.encrypt(plain, KEY);
                assertCipherText(cipher, plain.getBytes(StandardCharsets.UTF_8).length);
                assertEquals(plain, KorinEncrypt.decrypt(cipher, KEY));
                assertArrayEquals(plain.getBytes(StandardCharsets.UTF_8),
                        KorinEncrypt.decrypt(cipher, KEY.getBytes(StandardCharsets.UTF_8)));
                assertTrue(KorinEncrypt.matches(cipher, plain.toUpperCase(java.util.Locale.ROOT)
                        .replace('É', 'é'), KEY));
                if (plain.length() < 255) {
                    assertThrows(KorinException.class, () -> KorinEncrypt.decrypt(cipher, WRONG_KEY));
                }
            }
        }
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.length; t++) {
            String prefix = "thread " + t + ": ";
            String large = new String(new char[CallMemory.KEPT + t]).replace('\0', (char) ('k' + t));
            threads[t] = new Thread(() -> {
                try {
                    for (int i = 0; i < 500; i++) {
                        // Every third text is larger than a thread keeps: threads take turns
                        // at the process's spare memory.
                        String plain = prefix + i + (i % 3 == 0 ? large : "");
                        assertEquals(plain, KorinEncrypt.decrypt(KorinEncrypt.encrypt(plain, KEY), KEY));
                    }
                } catch (Throwable error) {
                    failure.compareAndSet(null, error);
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) thread.join();
        if (failure.get() != null) throw new AssertionError(failure.get());
    }

    @Test
    public void matchesIgnoresAsciiCaseOnly() {
        String cipher = KorinEncrypt.encrypt("Mixed Case Text", KEY);
        Object[][] cases = {
            {"Mixed Case Text", true}, {"MIXED CASE TEXT", true}, {"mixed case text", true},
            {"Mixed Case Tex", false}, {"Mixed Case Text!", false}, {"", false},
        };
        for (Object[] c : cases) {
            assertEquals((String) c[0], c[1], KorinEncrypt.matches(cipher, (String) c[0], KEY));
        }
        assertFalse(KorinEncrypt.matches(KorinEncrypt.encrypt("Ä", KEY), "ä", KEY));
    }

    @Test
    public void versionText() {
        assertEquals("1.05 22/08/2000 PQT", KorinEncrypt.version());
    }

    @Test
    public void textFamilyWritesResultTexts() {
        KorinLibrary.TextFamily text = KorinEncrypt.library().text;
        byte[] key = (KEY + "\0").getBytes(StandardCharsets.US_ASCII);
        byte[] output = new byte[64];
        byte[] result = new byte[KorinCode.RESULT_TEXT_SIZE];
        text.pencrypt(new byte[] {0}, output, key, result);
        assertEquals("-4", cut(result));
        text.pencrypt("text\0".getBytes(StandardCharsets.US_ASCII), output,
                "four\0".getBytes(StandardCharsets.US_ASCII), result);
        assertEquals("-3", cut(result));
        text.pdecrypt("01\0".getBytes(StandardCharsets.US_ASCII), output, key, result);
        assertEquals("-6", cut(result));
        text.pdecrypt((KNOWN_CIPHER + "\0").getBytes(StandardCharsets.US_ASCII), output,
                (KNOWN_KEY + "\0").getBytes(StandardCharsets.UTF_8), result);
        assertEquals("0", cut(result));
        assertEquals(KNOWN_PLAIN, new String(output, 0, cut(output).length(), StandardCharsets.UTF_8));
    }

    private static String cut(byte[] terminated) {
        int length = 0;
        while (terminated[length] != 0) ++length;
        return new String(terminated, 0, length, StandardCharsets.ISO_8859_1);
    }

    @Test
    public void wrongKeyRaisesChecksumMismatchAndLeavesTheOutputAsItWas() throws IOException {
        Path plain = folder.newFile("plain.bin").toPath();
        Files.write(plain, new byte[] {0, 1, 'b', (byte) 0xff, '\r', '\n'});
        Path cipher = folder.getRoot().toPath().resolve("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, KEY);
        Path output = folder.newFile("out").toPath();
        Files.write(output, "old content".getBytes(StandardCharsets.US_ASCII));
        expectFailure("decrypt", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.decrypt(KNOWN_CIPHER, WRONG_KEY));
        expectFailure("compare", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.matches(KNOWN_CIPHER, KNOWN_PLAIN, WRONG_KEY));
        expectFailure("decrypt_file", KorinCode.FILE_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.decryptFile(cipher, output, WRONG_KEY));
        assertArrayEquals("old content".getBytes(StandardCharsets.US_ASCII),
                Files.readAllBytes(output));
    }

    @Test
    public void shortKeyRaisesTheOperationsCode() throws IOException {
        Path plain = folder.newFile("plain.bin").toPath();
        Files.write(plain, new byte[] {1, 2, 3});
        Path cipher = folder.getRoot().toPath().resolve("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, KEY);
        Path output = folder.getRoot().toPath().resolve("out");
        expectFailure("encrypt", KorinCode.ENCRYPT_KEY_TOO_SHORT,
                () -> KorinEncrypt.encrypt("text", "four"));
        expectFailure("decrypt", KorinCode.DECRYPT_KEY_TOO_SHORT,
                () -> KorinEncrypt.decrypt(KNOWN_CIPHER, "four"));
        expectFailure("compare", KorinCode.DECRYPT_KEY_TOO_SHORT,
                () -> KorinEncrypt.matches(KNOWN_CIPHER, "x", "four"));
        expectFailure("encrypt_file", KorinCode.FILE_KEY_TOO_SHORT,
                () -> KorinEncrypt.encryptFile(plain, output, "four"));
        expectFailure("decrypt_file", KorinCode.FILE_KEY_TOO_SHORT,
                () -> KorinEncrypt.decryptFile(cipher, output, "four"));
    }

    @Test
    public void otherFailuresCarryTheirCodes() throws IOException {
        Path missing = folder.getRoot().toPath().resolve("missing");
        Path plain = folder.newFile("plain.bin").toPath();
        Files.write(plain, new byte[] {1, 2, 3});
        Path cipher = folder.getRoot().toPath().resolve("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, KEY);
        expectFailure("encrypt", KorinCode.ENCRYPT_PLAIN_EMPTY, () -> KorinEncrypt.encrypt("", KEY));
        expectFailure("decrypt", KorinCode.DECRYPT_CIPHER_EMPTY, () -> KorinEncrypt.decrypt("", KEY));
        expectFailure("encrypt_file", KorinCode.FILE_INPUT_FAILED,
                () -> KorinEncrypt.encryptFile(missing, missing.resolveSibling("out"), KEY));
        expectFailure("decrypt_file", KorinCode.FILE_OUTPUT_FAILED,
                () -> KorinEncrypt.decryptFile(cipher, missing.resolve("x"), KEY));
    }

    @Test
    public void nulBytesAreRefusedNotCut() {
        expectFailure("encrypt", KorinCode.EMBEDDED_NUL,
                () -> KorinEncrypt.encrypt("text", KEY + "\0tail"));
        expectFailure("compare", KorinCode.EMBEDDED_NUL,
                () -> KorinEncrypt.matches(KNOWN_CIPHER, "text\0more", KEY));
        // In UTF-16 an ASCII text is no longer its own bytes: they hold NULs.
        expectFailure("encrypt", KorinCode.EMBEDDED_NUL,
                () -> KorinEncrypt.encrypt("text", KEY, StandardCharsets.UTF_16LE));
        expectFailure("decrypt", KorinCode.EMBEDDED_NUL,
                () -> KorinEncrypt.decrypt(KNOWN_CIPHER, KEY, StandardCharsets.UTF_16LE));
    }

    @Test
    public void binaryFileRoundTripsUnderANonAsciiName() throws IOException {
        byte[] data = new byte[256 * 8 + 5];
        for (int i = 0; i < 256 * 8; ++i) data[i] = (byte) i;
        System.arraycopy(new byte[] {0, 0, '\r', '\n', '\r'}, 0, data, 256 * 8, 5);
        // Names beyond Latin-1 and the BMP, as UTF-8 takes them.
        Path source = folder.getRoot().toPath().resolve("daten-ä-日本-\ud83d\ude00.bin");
        Path cipher = source.resolveSibling("daten-ä-日本-\ud83d\ude00.enc");
        Path copy = source.resolveSibling("daten-ä-日本-\ud83d\ude00.out");
        Files.write(source, data);
        KorinEncrypt.encryptFile(source, cipher, KEY);
        assertCipherText(new String(Files.readAllBytes(cipher), StandardCharsets.US_ASCII), data.length);
        KorinEncrypt.decryptFile(cipher, copy, KEY);
        assertArrayEquals(data, Files.readAllBytes(copy));
    }

    @Test
    public void textFileCipherTextIsATextCipherText() throws IOException {
        Path source = folder.getRoot().toPath().resolve("text.txt");
        Files.write(source, (KNOWN_PLAIN + "\r\n").getBytes(StandardCharsets.UTF_8));
        Path cipher = source.resolveSibling("text.enc");
        KorinEncrypt.encryptFile(source, cipher, KNOWN_KEY);
        String stored = new String(Files.readAllBytes(cipher), StandardCharsets.US_ASCII);
        assertEquals(KNOWN_PLAIN + "\r\n", KorinEncrypt.decrypt(stored, KNOWN_KEY));
    }

    @Test
    public void unloadableEnvironmentVariableNamesItself() throws Exception {
        // The libraries are loaded once per process, so a fresh one is started for each.
        for (String variable : new String[] {KorinLibrary.VARIABLE, KorinLibrary.SAFE_VARIABLE}) {
            ProcessBuilder builder = javaProcess(
                    "korin.CipherTool", "decrypt", KNOWN_CIPHER, KNOWN_KEY);
            builder.environment().put(variable, "/nonexistent/korin.so");
            String output = run(builder);
            assertFalse(output, output.startsWith("exit 0\n"));
            assertTrue(output,
                    output.contains(variable + "=/nonexistent/korin.so cannot be loaded"));
        }
    }

    /** Prints where the libraries were loaded from and decrypts a known text. */
    public static final class LibraryProbe {
        public static void main(String[] arguments) {
            System.out.println(KorinEncrypt.library().safePath);
            System.out.println(KorinEncrypt.decrypt(KNOWN_CIPHER, KNOWN_KEY).equals(KNOWN_PLAIN));
        }
    }

    @Test
    public void withoutItsVariableTheSafeLibraryIsTheOneBesideKorinEncrypt() throws Exception {
        Assume.assumeTrue("the file name is Linux's", com.sun.jna.Platform.isLinux());
        String main = KorinEncrypt.library().path;
        Assume.assumeTrue("korin_encrypt was named by its variable", new File(main).isFile());
        ProcessBuilder builder = javaProcess(LibraryProbe.class.getName());
        builder.environment().remove(KorinLibrary.SAFE_VARIABLE);
        builder.environment().put(KorinLibrary.VARIABLE, main);
        File beside = new File(new File(main).getAbsoluteFile().getParentFile(),
                "libkorin_encrypt_safe.so.1");
        assertEquals("exit 0\n" + beside.getPath() + "\ntrue\n", run(builder));
    }

    static ProcessBuilder javaProcess(String... arguments) {
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        ProcessBuilder builder =
                new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"));
        builder.command().addAll(Arrays.asList(arguments));
        builder.redirectErrorStream(true);
        return builder;
    }

    // "exit STATUS" and the process's output.
    static String run(ProcessBuilder builder) throws Exception {
        Process process = builder.start();
        String output = readAll(process.getInputStream());
        return "exit " + process.waitFor() + "\n" + output;
    }

    private static String readAll(InputStream stream) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = stream.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
        return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }

    // -------- Cipher texts are checked before the library reads them.

    @Test
    public void malformedCipherTextsAreRefusedWithTheReason() {
        String zeros = new String(new char[2 * CallMemory.CHUNK]).replace('\0', '0');
        String[][] cases = {
            {"N/A", "character 1 ('N') is not a hexadecimal digit"},
            {"zz", "character 1 ('z') is not a hexadecimal digit"},
            {"0123", "it is shorter than six characters"},
            {KNOWN_CIPHER + "0", "it has an odd number of characters"},
            {KNOWN_CIPHER.substring(0, 7) + "g" + KNOWN_CIPHER.substring(8),
                    "character 8 ('g') is not a hexadecimal digit"},
            {KNOWN_CIPHER.substring(0, 8) + " " + KNOWN_CIPHER.substring(8),
                    "character 9 (byte 0x20) is not a hexadecimal digit"},
            // A character beyond ASCII is its UTF-8 bytes, the first of which is not a digit.
            {"1404855d\u0135a5b1564", "character 9 (byte 0xc4) is not a hexadecimal digit"},
            {"1404855d\ud83d\ude00a5b1564", "character 9 (byte 0xf0) is not a hexadecimal digit"},
            {"1404855d\u00a0a5b1564", "character 9 (byte 0xc2) is not a hexadecimal digit"},
            // The same past the first chunk of a long text, and in a pair split between chunks.
            {zeros.substring(0, CallMemory.CHUNK - 1) + "\ud83d\ude00" + "0",
                    "character " + CallMemory.CHUNK + " (byte 0xf0) is not a hexadecimal digit"},
            {zeros.substring(0, CallMemory.CHUNK + 9) + "\u0135" + "0",
                    "character " + (CallMemory.CHUNK + 10) + " (byte 0xc4) is not a hexadecimal"
                            + " digit"},
            {" \t0z1\n", "character 2 ('z') is not a hexadecimal digit"},
            {"12345\u0000", "character 6 (byte 0x00) is not a hexadecimal digit"},
        };
        String words = KorinException.failureText("decrypt", KorinCode.NOT_A_CIPHER_TEXT);
        for (String[] c : cases) {
            String reason = words + ": " + c[1] + " (102)";
            expectMessage("decrypt: " + reason, () -> KorinEncrypt.decrypt(c[0], KNOWN_KEY));
            expectMessage("decrypt: " + reason,
                    () -> KorinEncrypt.decrypt(c[0], KNOWN_KEY.getBytes(StandardCharsets.UTF_8)));
            expectMessage("compare: " + reason,
                    () -> KorinEncrypt.matches(c[0], KNOWN_PLAIN, KNOWN_KEY));
        }
        byte[] latin1 = "0123456789\u00c4b".getBytes(StandardCharsets.ISO_8859_1);
        expectMessage("decrypt: " + words + ": character 11 (byte 0xc4) is not a hexadecimal"
                        + " digit (102)",
                () -> KorinEncrypt.decrypt(latin1, KEY.getBytes(StandardCharsets.US_ASCII)));
    }

    static void expectMessage(String message, ThrowingRunnable call) {
        KorinException error = assertThrows(message, KorinException.class, call);
        assertEquals(message, error.getMessage());
    }

    @Test
    public void whiteSpaceAroundACipherTextIsDropped() {
        byte[] key = KNOWN_KEY.getBytes(StandardCharsets.UTF_8);
        String[] ciphers = {
            " " + KNOWN_CIPHER + "\n", "\t\r\n\u000b\f" + KNOWN_CIPHER + "\r\n ",
            KNOWN_CIPHER.toUpperCase(),
        };
        for (String cipher : ciphers) {
            assertEquals(KNOWN_PLAIN, KorinEncrypt.decrypt(cipher, KNOWN_KEY));
            assertArrayEquals(KNOWN_PLAIN.getBytes(StandardCharsets.UTF_8),
                    KorinEncrypt.decrypt(cipher.getBytes(StandardCharsets.US_ASCII), key));
            assertTrue(KorinEncrypt.matches(cipher, KNOWN_PLAIN, KNOWN_KEY));
        }
        // Nothing but white space is an empty cipher text, as the library says.
        for (String blank : new String[] {"", " ", "\r\n\t"}) {
            expectFailure("decrypt", KorinCode.DECRYPT_CIPHER_EMPTY,
                    () -> KorinEncrypt.decrypt(blank, KEY));
            expectFailure("compare", KorinCode.DECRYPT_CIPHER_EMPTY,
                    () -> KorinEncrypt.matches(blank, "x", KEY));
        }
    }

    // A cipher-text string reaches the library as its UTF-8 bytes, so it gives the code the
    // same bytes give, strict and lenient: a NUL is a character that is not a digit, or refused
    // when lenient; a character beyond ASCII is its bytes; white space around it is dropped.
    @Test
    public void cipherStringsGiveTheCodesOfTheirUtf8Bytes() {
        int lenientAsBytes = Integer.MIN_VALUE;
        Object[][] cases = {
            // cipher text, strict code, lenient code
            {KNOWN_CIPHER.substring(0, 8) + "\0" + KNOWN_CIPHER.substring(9),
                    KorinCode.NOT_A_CIPHER_TEXT, KorinCode.EMBEDDED_NUL},
            {KNOWN_CIPHER + "\0", KorinCode.NOT_A_CIPHER_TEXT, KorinCode.EMBEDDED_NUL},
            {"\0", KorinCode.NOT_A_CIPHER_TEXT, KorinCode.EMBEDDED_NUL},
            {"\u00a0" + KNOWN_CIPHER, KorinCode.NOT_A_CIPHER_TEXT, lenientAsBytes},
            {KNOWN_CIPHER + "\u00a0", KorinCode.NOT_A_CIPHER_TEXT, lenientAsBytes},
            {" \t" + KNOWN_CIPHER + "\r\n", KorinCode.OK, KorinCode.OK},
            {"\f\u000b" + KNOWN_CIPHER + " ", KorinCode.OK, KorinCode.OK},
            // Characters beyond ASCII past the first chunk of a long text, then a NUL: all of
            // its bytes reach the library.
            {new String(new char[CallMemory.CHUNK + 9]).replace('\0', '0')
                            + "\u0135\u0135\u0135\0" + "00",
                    KorinCode.NOT_A_CIPHER_TEXT, KorinCode.EMBEDDED_NUL},
        };
        byte[] key = KNOWN_KEY.getBytes(StandardCharsets.UTF_8);
        for (Object[] c : cases) {
            String cipher = (String) c[0];
            byte[] bytes = cipher.getBytes(StandardCharsets.UTF_8);
            for (boolean lenient : new boolean[] {false, true}) {
                String label = Arrays.toString(bytes) + (lenient ? " lenient" : " strict");
                int expected = (Integer) c[lenient ? 2 : 1];
                int asBytes = decryptCode(() -> KorinEncrypt.decrypt(bytes, key, lenient));
                if (expected == lenientAsBytes) expected = asBytes;
                assertEquals(label, expected, asBytes);
                assertEquals(label, expected,
                        decryptCode(() -> KorinEncrypt.decrypt(cipher, key, lenient)));
                assertEquals(label, expected, decryptCode(() -> KorinEncrypt.decrypt(
                        cipher, KNOWN_KEY, StandardCharsets.UTF_8, lenient)));
                int compared = decryptCode(() -> KorinEncrypt.matches(
                        cipher, KNOWN_PLAIN, KNOWN_KEY, StandardCharsets.UTF_8, lenient));
                assertEquals(label, expected, compared);
                if (expected == KorinCode.OK) {
                    assertEquals(label, KNOWN_PLAIN, KorinEncrypt.decrypt(
                            cipher, KNOWN_KEY, StandardCharsets.UTF_8, lenient));
                }
            }
        }
    }

    // The code a call fails with, 0 when it does not.
    static int decryptCode(ThrowingRunnable call) {
        try {
            call.run();
            return KorinCode.OK;
        } catch (KorinException error) {
            return error.code();
        } catch (Throwable other) {
            throw new AssertionError(other);
        }
    }

    @Test
    public void lenientHandsMalformedCipherTextsToTheLibrary() {
        Charset utf8 = StandardCharsets.UTF_8;
        byte[] key = KNOWN_KEY.getBytes(utf8);
        for (String cipher : new String[] {"zz00000000", KNOWN_CIPHER + "0", "0123"}) {
            // The library reads the fields it finds, whose checksum cannot match.
            expectFailure("decrypt", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                    () -> KorinEncrypt.decrypt(cipher, KNOWN_KEY, utf8, true));
            expectFailure("decrypt", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                    () -> KorinEncrypt.decrypt(cipher.getBytes(utf8), key, true));
            expectFailure("compare", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                    () -> KorinEncrypt.matches(cipher, KNOWN_PLAIN, KNOWN_KEY, utf8, true));
        }
        // These fields the library reads as an empty text.
        assertEquals("", KorinEncrypt.decrypt("N/A", KNOWN_KEY, utf8, true));
        assertFalse(KorinEncrypt.matches("N/A", KNOWN_PLAIN, KNOWN_KEY, utf8, true));
        assertEquals(KNOWN_PLAIN,
                KorinEncrypt.decrypt(" " + KNOWN_CIPHER + "\n", KNOWN_KEY, utf8, true));
        // A character beyond ASCII goes as its UTF-8 bytes, which the library reads as it
        // reads any other byte; a NUL it refuses.
        expectFailure("decrypt", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.decrypt("1404855d\u0135a5b1564", KNOWN_KEY, utf8, true));
        expectFailure("compare", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.matches(
                        "\u0135" + KNOWN_CIPHER, KNOWN_PLAIN, KNOWN_KEY, utf8, true));
        expectFailure("decrypt", KorinCode.EMBEDDED_NUL,
                () -> KorinEncrypt.decrypt(KNOWN_CIPHER + "\u0000", key, true));
    }

    // -------- One charset for the key and the texts.

    @Test
    public void windows1252TextsDecryptUnderTheirCharsetOnly() {
        for (String[] c : WINDOWS_1252) {
            assertEquals(c[1], KorinEncrypt.decrypt(c[0], c[2], CP1252));
            assertTrue(KorinEncrypt.matches(c[0], c[1].replace('a', 'A'), c[2], CP1252));
            assertArrayEquals(
                    c[1].getBytes(CP1252), KorinEncrypt.decrypt(c[0], c[2].getBytes(CP1252)));
            String again = KorinEncrypt.encrypt(c[1], c[2], CP1252);
            assertEquals(c[1], KorinEncrypt.decrypt(again, c[2], CP1252));
        }
        expectFailure("decrypt", KorinCode.DECRYPT_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.decrypt(WINDOWS_1252[0][0], WINDOWS_1252[0][2]));
    }

    @Test
    public void charsetAppliesToTheKeyOfFiles() throws IOException {
        Path plain = folder.getRoot().toPath().resolve("plain.txt");
        Files.write(plain, WINDOWS_1252[1][1].getBytes(CP1252));
        Path cipher = plain.resolveSibling("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, WINDOWS_1252[1][2], CP1252);
        String stored = new String(Files.readAllBytes(cipher), StandardCharsets.US_ASCII);
        assertEquals(WINDOWS_1252[1][1], KorinEncrypt.decrypt(stored, WINDOWS_1252[1][2], CP1252));
        Path copy = plain.resolveSibling("copy.txt");
        KorinEncrypt.decryptFile(cipher, copy, WINDOWS_1252[1][2], CP1252);
        assertArrayEquals(Files.readAllBytes(plain), Files.readAllBytes(copy));
        expectFailure("decrypt_file", KorinCode.FILE_CHECKSUM_MISMATCH,
                () -> KorinEncrypt.decryptFile(cipher, copy, WINDOWS_1252[1][2]));
    }

    @Test
    public void stringsTheCharsetCannotHoldAreRefused() throws IOException {
        Path plain = folder.newFile("plain.txt").toPath();
        Files.write(plain, new byte[] {1, 2, 3});
        Path output = plain.resolveSibling("out");
        Charset utf8 = StandardCharsets.UTF_8;
        ThrowingRunnable[] calls = {
            () -> KorinEncrypt.encrypt("text", "kkkk\ud800"),
            () -> KorinEncrypt.encrypt("a\ud83d", KEY),
            () -> KorinEncrypt.encrypt("\udc00b", KEY, utf8),
            () -> KorinEncrypt.encrypt("Ω", KEY, CP1252),
            () -> KorinEncrypt.encrypt("text", "Schlüssel-Ω", CP1252),
            () -> KorinEncrypt.decrypt(KNOWN_CIPHER, "kkkk\ud800"),
            () -> KorinEncrypt.decrypt(KNOWN_CIPHER, "Schlüssel-Ω", CP1252),
            () -> KorinEncrypt.matches(KNOWN_CIPHER, "a\ud83d", KEY),
            () -> KorinEncrypt.matches(KNOWN_CIPHER, "x", "kkkk\ud800"),
            () -> KorinEncrypt.matches(KNOWN_CIPHER, "Ω", KEY, CP1252),
            () -> KorinEncrypt.encryptFile(plain, output, "kkkk\ud800"),
            () -> KorinEncrypt.decryptFile(plain, output, "Ω-key", CP1252),
        };
        for (ThrowingRunnable call : calls) {
            IllegalArgumentException error = assertThrows(IllegalArgumentException.class, call);
            assertTrue(error.getMessage(), error.getCause() instanceof CharacterCodingException);
            assertTrue(error.getMessage(), error.getMessage().contains("cannot be encoded in"));
        }
        assertFalse(Files.exists(output));
        // A plain text that is not valid in the charset is not patched with U+FFFD.
        String cipher = KorinEncrypt.encrypt(new byte[] {'a', (byte) 0xff}, KEY.getBytes(utf8));
        IllegalArgumentException error = assertThrows(IllegalArgumentException.class,
                () -> KorinEncrypt.decrypt(cipher, KEY));
        assertTrue(error.getCause() instanceof CharacterCodingException);
    }

    // -------- Sizes and null arguments.

    @Test
    public void textsTooLongForACipherTextAreRefusedUpFront() {
        // 1.1e9 characters that take no memory: the bytes are counted before any is stored.
        CharSequence huge = new CharSequence() {
            @Override public int length() { return 1_100_000_000; }
            @Override public char charAt(int index) { return 'a'; }
            @Override public CharSequence subSequence(int start, int end) {
                throw new UnsupportedOperationException();
            }
        };
        IllegalArgumentException error = assertThrows(IllegalArgumentException.class,
                () -> KorinEncrypt.encode("encrypt", "the plain text", huge,
                        StandardCharsets.UTF_8, KorinEncrypt.MAX_PLAIN_BYTES));
        assertTrue(error.getMessage(), error.getMessage().startsWith("encrypt: the plain text"));
        error = assertThrows(IllegalArgumentException.class,
                () -> KorinEncrypt.checkPlainLength("encrypt", 1_100_000_000L));
        assertTrue(error.getMessage(), error.getMessage().contains("1100000000 bytes"));
        // The longest accepted text's cipher text, terminator included, still fits an array.
        KorinEncrypt.checkPlainLength("encrypt", KorinEncrypt.MAX_PLAIN_BYTES);
        assertEquals(KorinEncrypt.MAX_ARRAY,
                (long) KorinCode.cipherTextSize((int) KorinEncrypt.MAX_PLAIN_BYTES));
        assertThrows(IllegalArgumentException.class, () -> KorinCode.cipherTextSize(1_100_000_000));
    }

    @Test
    public void nullArgumentsAreNamed() {
        Path path = folder.getRoot().toPath().resolve("x");
        byte[] bytes = KEY.getBytes(StandardCharsets.US_ASCII);
        Charset utf8 = StandardCharsets.UTF_8;
        Object[][] calls = {
            {"plain", (ThrowingRunnable) () -> KorinEncrypt.encrypt((String) null, KEY)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.encrypt("x", (String) null)},
            {"charset", (ThrowingRunnable) () -> KorinEncrypt.encrypt("x", KEY, null)},
            {"plain", (ThrowingRunnable) () -> KorinEncrypt.encrypt(null, bytes)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.encrypt(bytes, null)},
            {"cipher", (ThrowingRunnable) () -> KorinEncrypt.decrypt((String) null, KEY)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.decrypt(KNOWN_CIPHER, (String) null)},
            {"charset", (ThrowingRunnable) () -> KorinEncrypt.decrypt(KNOWN_CIPHER, KEY, null)},
            {"cipher", (ThrowingRunnable) () -> KorinEncrypt.decrypt(null, KEY, utf8, true)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.decrypt(KNOWN_CIPHER, (byte[]) null)},
            {"cipher", (ThrowingRunnable) () -> KorinEncrypt.decrypt((byte[]) null, bytes)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.decrypt(bytes, null, true)},
            {"cipher", (ThrowingRunnable) () -> KorinEncrypt.matches(null, "x", KEY)},
            {"plain", (ThrowingRunnable) () -> KorinEncrypt.matches(KNOWN_CIPHER, null, KEY)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.matches(KNOWN_CIPHER, "x", null, utf8)},
            {"charset",
                    (ThrowingRunnable) () -> KorinEncrypt.matches(KNOWN_CIPHER, "x", KEY, null)},
            {"plain", (ThrowingRunnable) () -> KorinEncrypt.matches(bytes, null, bytes)},
            {"cipher", (ThrowingRunnable) () -> KorinEncrypt.matches(null, bytes, bytes, true)},
            {"input", (ThrowingRunnable) () -> KorinEncrypt.encryptFile(null, path, KEY)},
            {"output", (ThrowingRunnable) () -> KorinEncrypt.encryptFile(path, null, bytes)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.encryptFile(path, path, (String) null)},
            {"charset", (ThrowingRunnable) () -> KorinEncrypt.decryptFile(path, path, KEY, null)},
            {"input", (ThrowingRunnable) () -> KorinEncrypt.decryptFile(null, path, KEY)},
            {"key", (ThrowingRunnable) () -> KorinEncrypt.decryptFile(path, path, (byte[]) null)},
        };
        for (Object[] c : calls) {
            NullPointerException error =
                    assertThrows(NullPointerException.class, (ThrowingRunnable) c[1]);
            assertEquals(c[0], error.getMessage());
        }
    }

    // -------- File outputs are replaced whole or not at all.

    static Set<String> names(Path folder) throws IOException {
        Set<String> names = new TreeSet<>();
        for (File file : folder.toFile().listFiles()) names.add(file.getName());
        return names;
    }

    static String mode(Path path) throws IOException {
        return PosixFilePermissions.toString(
                Files.getPosixFilePermissions(path, LinkOption.NOFOLLOW_LINKS));
    }

    static int rawMode(Path path) throws IOException {
        return (Integer) Files.getAttribute(path, "unix:mode", LinkOption.NOFOLLOW_LINKS) & 07777;
    }

    @Test
    public void failuresLeaveAnExistingOutputAsItWas() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = root.resolve("plain.bin");
        Files.write(plain, new byte[] {1, 2, 3, 4});
        Path cipher = root.resolve("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, KEY);
        Path missing = root.resolve("missing");
        byte[] old = "old content".getBytes(StandardCharsets.US_ASCII);
        Object[][] cases = {
            {"decrypt_file", KorinCode.FILE_CHECKSUM_MISMATCH, cipher, WRONG_KEY},
            {"decrypt_file", KorinCode.FILE_KEY_TOO_SHORT, cipher, "four"},
            {"decrypt_file", KorinCode.FILE_INPUT_FAILED, missing, KEY},
            {"decrypt_file", KorinCode.FILE_CHECKSUM_MISMATCH, plain, KEY},
            {"encrypt_file", KorinCode.FILE_KEY_TOO_SHORT, plain, "four"},
            {"encrypt_file", KorinCode.FILE_INPUT_FAILED, missing, KEY},
        };
        for (Object[] c : cases) {
            for (boolean exists : new boolean[] {true, false}) {
                Path output = root.resolve("out");
                Files.deleteIfExists(output);
                if (exists) {
                    Files.write(output, old);
                    Files.setPosixFilePermissions(
                            output, PosixFilePermissions.fromString("rw-r-----"));
                }
                Set<String> before = names(root);
                String operation = (String) c[0];
                Path input = (Path) c[2];
                String key = (String) c[3];
                expectFailure(operation, (Integer) c[1], () -> {
                    if (operation.equals("encrypt_file")) {
                        KorinEncrypt.encryptFile(input, output, key);
                    } else {
                        KorinEncrypt.decryptFile(input, output, key);
                    }
                });
                String label = Arrays.toString(c) + ", output exists: " + exists;
                assertEquals(label, before, names(root));
                if (exists) {
                    assertArrayEquals(label, old, Files.readAllBytes(output));
                    assertEquals(label, "rw-r-----", mode(output));
                }
            }
        }
    }

    @Test
    public void outputsGetTheirModeFromTheirOwnerOnly() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = root.resolve("plain.bin");
        Files.write(plain, new byte[] {1, 2, 3, 4});
        Path cipher = root.resolve("plain.enc");
        KorinEncrypt.encryptFile(plain, cipher, KEY);
        // What the umask leaves of 0666, as any new file shows.
        Path probe = Files.createFile(root.resolve("probe"));
        int newCipherMode = rawMode(probe);
        Files.delete(probe);
        boolean root_ = System.getProperty("user.name").equals("root");
        UserPrincipal nobody = root.getFileSystem().getUserPrincipalLookupService()
                                       .lookupPrincipalByName("nobody");
        // Existing mode (-1: none), whether nobody owns it, the modes of a cipher and a plain
        // output. Root replacing nobody's file gives it back to nobody, with a new file's mode.
        int[][] cases = {
            {-1, 0, newCipherMode, 0600},
            {0640, 0, 0640, 0640},
            {0604, 0, 0604, 0604},
            {04755, 0, 0755, 0755},
            {02775, 0, 0775, 0775},
            {01666, 0, 0666, 0666},
            {0644, 1, newCipherMode, 0600},
        };
        for (int[] c : cases) {
            if (c[1] == 1 && !root_) continue; // only root can give a file away
            for (boolean decrypting : new boolean[] {false, true}) {
                Path output = root.resolve("out");
                Files.deleteIfExists(output);
                Path other = root.resolve("other-link");
                Files.deleteIfExists(other);
                if (c[0] >= 0) {
                    Files.write(output, "old content".getBytes(StandardCharsets.US_ASCII));
                    Files.setAttribute(output, "unix:mode", c[0]);
                    if (c[1] == 1) Files.setOwner(output, nobody);
                    Files.createLink(other, output);
                }
                // The other link needs force, without which such an output is refused.
                boolean force = c[0] >= 0;
                if (decrypting) {
                    KorinEncrypt.decryptFile(cipher, output, KEY, StandardCharsets.UTF_8, force);
                    assertArrayEquals(Files.readAllBytes(plain), Files.readAllBytes(output));
                } else {
                    KorinEncrypt.encryptFile(plain, output, KEY, StandardCharsets.UTF_8, force);
                    String stored =
                            new String(Files.readAllBytes(output), StandardCharsets.US_ASCII);
                    assertArrayEquals(Files.readAllBytes(plain), KorinEncrypt.decrypt(
                            stored, KEY.getBytes(StandardCharsets.US_ASCII)));
                }
                String label = Arrays.toString(c) + ", decrypting: " + decrypting;
                assertEquals(label, Integer.toOctalString(c[decrypting ? 3 : 2]),
                        Integer.toOctalString(rawMode(output)));
                assertEquals(label, c[1] == 1 ? nobody : Files.getOwner(root),
                        Files.getOwner(output));
                assertEquals(label, new TreeSet<>(Arrays.asList(
                        c[0] >= 0 ? new String[] {"out", "other-link", "plain.bin", "plain.enc"}
                                  : new String[] {"out", "plain.bin", "plain.enc"})),
                        names(root));
                // Replaced, not written through: another name of the old file keeps it.
                if (c[0] >= 0) {
                    assertEquals(label, "old content",
                            new String(Files.readAllBytes(other), StandardCharsets.US_ASCII));
                }
            }
        }
    }

    @Test
    public void sameFileAsTheInputIsRefusedUntouched() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = root.resolve("plain.bin");
        byte[] data = {1, 2, 3, 4};
        Files.write(plain, data);
        Path link = Files.createSymbolicLink(root.resolve("link"), plain);
        Path hard = Files.createLink(root.resolve("hard"), plain);
        for (Path output : new Path[] {plain, link, hard}) {
            expectMessage("encrypt_file: the output '" + output
                            + "' is the input file itself; nothing was written (-2)",
                    () -> KorinEncrypt.encryptFile(plain, output, KEY));
            expectFailure("decrypt_file", KorinCode.FILE_OUTPUT_FAILED,
                    () -> KorinEncrypt.decryptFile(output, plain, KEY));
            assertArrayEquals(data, Files.readAllBytes(plain));
            assertTrue(Files.isSymbolicLink(link));
        }
        assertEquals(new TreeSet<>(Arrays.asList("hard", "link", "plain.bin")), names(root));
    }

    @Test
    public void aFifoOutputIsWrittenAsItIs() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = root.resolve("plain.bin");
        byte[] data = {1, 2, 3, (byte) 0xff};
        Files.write(plain, data);
        Path fifo = root.resolve("fifo");
        int made;
        try {
            made = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor();
        } catch (IOException noTool) {
            made = -1;
        }
        Assume.assumeTrue("mkfifo cannot make a FIFO here", made == 0);
        Object inode = Files.getAttribute(fifo, "unix:ino");
        // A FIFO cannot be replaced: what is read from it is the cipher text itself.
        AtomicReference<RuntimeException> failed = new AtomicReference<>();
        Thread writer = new Thread(() -> {
            try {
                KorinEncrypt.encryptFile(plain, fifo, KEY);
            } catch (RuntimeException error) {
                failed.set(error);
                // Let the reader see an end rather than wait for a writer.
                try {
                    Files.newOutputStream(fifo).close();
                } catch (IOException ignored) {
                    // The failure above is the one reported.
                }
            }
        });
        writer.start();
        String stored = new String(Files.readAllBytes(fifo), StandardCharsets.US_ASCII);
        writer.join();
        if (failed.get() != null) throw failed.get();
        assertArrayEquals(data,
                KorinEncrypt.decrypt(stored, KEY.getBytes(StandardCharsets.US_ASCII)));
        assertEquals(inode, Files.getAttribute(fifo, "unix:ino"));
        assertTrue((Boolean) Files.getAttribute(fifo, "isOther"));
        assertEquals(new TreeSet<>(Arrays.asList("fifo", "plain.bin")), names(root));
    }

    // -------- The system's reason for a file failure, in java.nio.file terms.

    static final int ENOENT = 2, EISDIR = 21;

    @Test
    public void systemFailuresCarryTheirJavaException() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = root.resolve("plain.bin");
        Files.write(plain, new byte[] {1, 2, 3});
        Path missing = root.resolve("missing.korin");
        Path directory = Files.createDirectory(root.resolve("folder"));
        Path out = root.resolve("out");
        Path nowhere = root.resolve("no-folder").resolve("out");
        Object[][] cases = {
            {(ThrowingRunnable) () -> KorinEncrypt.decryptFile(missing, out, KEY),
                    "decrypt_file: cannot read the input '" + missing
                            + "': No such file or directory (-1)",
                    NoSuchFileException.class, missing, ENOENT},
            {(ThrowingRunnable) () -> KorinEncrypt.encryptFile(missing, out, KEY),
                    "encrypt_file: cannot read the input '" + missing
                            + "': No such file or directory (-1)",
                    NoSuchFileException.class, missing, ENOENT},
            {(ThrowingRunnable) () -> KorinEncrypt.encryptFile(directory, out, KEY),
                    "encrypt_file: cannot read the input '" + directory + "': it is a folder (-1)",
                    FileSystemException.class, directory, EISDIR},
            {(ThrowingRunnable) () -> KorinEncrypt.encryptFile(plain, nowhere, KEY),
                    "encrypt_file: cannot write the output '" + nowhere + "': its folder '"
                            + nowhere.getParent() + "' does not exist (-2)",
                    NoSuchFileException.class, nowhere, ENOENT},
            {(ThrowingRunnable) () -> KorinEncrypt.encryptFile(plain, directory, KEY),
                    "encrypt_file: cannot write the output '" + directory
                            + "': it is a folder (-2)",
                    FileSystemException.class, directory, EISDIR},
        };
        for (Object[] c : cases) {
            KorinException error = assertThrows(KorinException.class, (ThrowingRunnable) c[0]);
            assertEquals(c[1], error.getMessage());
            assertEquals((String) c[1], c[2], error.getCause().getClass());
            assertEquals((String) c[1], c[3].toString(),
                    ((FileSystemException) error.getCause()).getFile());
            assertEquals((String) c[1], c[4], error.systemError());
        }
        assertFalse(Files.exists(out));
    }

    // Paths and keys go with their lengths, so that a NUL in them is seen, not cut at.
    @Test
    public void nulInAPathOrKeyIsRefusedByTheLibrary() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = Files.write(root.resolve("plain.bin"), new byte[] {1, 2, 3});
        byte[] input = plain.toString().getBytes(StandardCharsets.UTF_8);
        byte[] output = (root + "/out").getBytes(StandardCharsets.UTF_8);
        byte[] cut = (root + "/out\0.txt").getBytes(StandardCharsets.UTF_8);
        byte[] key = KEY.getBytes(StandardCharsets.UTF_8);
        Object[][] cases = {
            {input, cut, key, KorinCode.NUL_IN_PATH},
            {(plain + "\0x").getBytes(StandardCharsets.UTF_8), output, key, KorinCode.NUL_IN_PATH},
            {input, output, (KEY + "\0tail").getBytes(StandardCharsets.UTF_8),
                    KorinCode.EMBEDDED_NUL},
        };
        for (boolean decrypting : new boolean[] {false, true}) {
            String operation = decrypting ? "decrypt_file" : "encrypt_file";
            for (Object[] c : cases) {
                int code = (Integer) c[3];
                KorinException error = assertThrows(KorinException.class,
                        () -> KorinEncrypt.fileCall(operation, decrypting, (byte[]) c[0],
                                (byte[]) c[1], (byte[]) c[2], 0));
                assertEquals(operation + ": " + KorinException.failureText(operation, code)
                                + " (" + code + ")",
                        error.getMessage());
                assertEquals(code, error.code());
                assertEquals(0, error.systemError());
                assertEquals(null, error.getCause());
            }
        }
        assertEquals(new TreeSet<>(Arrays.asList("plain.bin")), names(root));
    }

    @Test
    public void anOutputWithOtherHardLinksIsReplacedOnlyWhenForced() throws Exception {
        Path root = folder.getRoot().toPath();
        Path plain = Files.write(root.resolve("plain.bin"), new byte[] {1, 2, 3});
        Path output = Files.write(root.resolve("out"), "old".getBytes(StandardCharsets.US_ASCII));
        Path other = Files.createLink(root.resolve("other"), output);
        KorinException error = assertThrows(
                KorinException.class, () -> KorinEncrypt.encryptFile(plain, output, KEY));
        assertEquals(KorinCode.FILE_OUTPUT_FAILED, error.code());
        assertTrue(error.getMessage(), error.getMessage().contains("hard links"));
        assertEquals("old", new String(Files.readAllBytes(output), StandardCharsets.US_ASCII));
        KorinEncrypt.encryptFile(plain, output, KEY.getBytes(StandardCharsets.US_ASCII), true);
        assertArrayEquals(new byte[] {1, 2, 3}, KorinEncrypt.decrypt(
                new String(Files.readAllBytes(output), StandardCharsets.US_ASCII),
                KEY.getBytes(StandardCharsets.US_ASCII)));
        assertEquals("old", new String(Files.readAllBytes(other), StandardCharsets.US_ASCII));
    }

    /** Encrypts the file {@code arguments[0]} into {@code arguments[1]}; prints the failure. */
    public static final class FileProbe {
        public static void main(String[] arguments) {
            try {
                KorinEncrypt.encryptFile(Paths.get(arguments[0]), Paths.get(arguments[1]), KEY);
                System.out.println("done");
            } catch (KorinException error) {
                System.out.println(error.getMessage());
                Throwable cause = error.getCause();
                System.out.println((cause == null ? "no cause" : cause.getClass().getName())
                        + " " + error.systemError());
            }
        }
    }

    @Test
    public void permissionFailuresCarryAccessDenied() throws Exception {
        // Root reads and writes anything, so the calls are made as nobody.
        Assume.assumeTrue("needs root, to run as nobody",
                System.getProperty("user.name").equals("root"));
        Assume.assumeTrue("needs runuser", new File("/usr/sbin/runuser").canExecute()
                || new File("/sbin/runuser").canExecute());
        Path root = folder.getRoot().toPath();
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwx--x--x"));
        Path locked = root.resolve("locked.txt");
        Files.write(locked, new byte[] {1, 2, 3});
        Files.setPosixFilePermissions(locked, PosixFilePermissions.fromString("rw-------"));
        Path readable = root.resolve("readable.txt");
        Files.write(readable, new byte[] {1, 2, 3});
        Files.setPosixFilePermissions(readable, PosixFilePermissions.fromString("rw-r--r--"));
        Path writable = Files.createDirectory(root.resolve("writable"));
        Files.setPosixFilePermissions(writable, PosixFilePermissions.fromString("rwxrwxrwx"));
        Path readOnly = Files.createDirectory(root.resolve("read-only"));
        Files.setPosixFilePermissions(readOnly, PosixFilePermissions.fromString("r-xr-xr-x"));
        String[][] cases = {
            {locked.toString(), writable.resolve("out").toString(),
                    "encrypt_file: cannot read the input '" + locked + "': Permission denied (-1)"},
            {readable.toString(), readOnly.resolve("out").toString(),
                    "encrypt_file: cannot create a file in '" + readOnly
                            + "': Permission denied; write '" + readOnly.resolve("out")
                            + "' elsewhere (-2)"},
        };
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        for (String[] c : cases) {
            ProcessBuilder builder = new ProcessBuilder("runuser", "-u", "nobody", "--", "env",
                    KorinLibrary.VARIABLE + "=" + KorinEncrypt.library().path,
                    KorinLibrary.SAFE_VARIABLE + "=" + KorinEncrypt.library().safePath, java,
                    "-cp", System.getProperty("java.class.path"), FileProbe.class.getName(),
                    c[0], c[1]);
            builder.redirectErrorStream(true);
            Process process = builder.start();
            String output = readAll(process.getInputStream());
            assertEquals(output, 0, process.waitFor());
            // EACCES, as the library gave it.
            assertEquals(c[2] + "\njava.nio.file.AccessDeniedException 13\n", output);
        }
        assertEquals(new TreeSet<>(Arrays.asList()), names(writable));
    }
}
