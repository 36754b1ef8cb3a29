package korin;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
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
    }

    @Test
    public void binaryFileRoundTripsUnderANonAsciiName() throws IOException {
        byte[] data = new byte[256 * 8 + 5];
        for (int i = 0; i < 256 * 8; ++i) data[i] = (byte) i;
        System.arraycopy(new byte[] {0, 0, '\r', '\n', '\r'}, 0, data, 256 * 8, 5);
        Path source = folder.getRoot().toPath().resolve("daten-ä.bin");
        Path cipher = source.resolveSibling("daten-ä.enc");
        Path copy = source.resolveSibling("daten-ä.out");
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
        // The library is loaded once per process, so a fresh one is started.
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        ProcessBuilder builder = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
                "korin.CipherTool", "decrypt", KNOWN_CIPHER, KNOWN_KEY);
        builder.environment().put(KorinLibrary.VARIABLE, "/nonexistent/korin.so");
        builder.redirectErrorStream(true);
        Process process = builder.start();
        String output = readAll(process.getInputStream());
        assertNotEquals(0, process.waitFor());
        assertTrue(output, output.contains(KorinLibrary.VARIABLE + "=/nonexistent/korin.so cannot be loaded"));
    }

    private static String readAll(InputStream stream) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = stream.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
        return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }
}
