package korin;

import com.sun.jna.ptr.IntByReference;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Texts and files in the korin_encrypt format.
 *
 * <p>Strings go to the library as UTF-8 unless a {@link Charset} is named; the {@code byte[]}
 * overloads pass bytes unchanged. A failure throws {@link KorinException}, whose {@code code()}
 * is the library's result code. The format is a legacy obfuscation, not modern cryptography.
 *
 * <pre>
 * String stored = KorinEncrypt.encrypt("secret text", key);
 * boolean same = KorinEncrypt.matches(stored, "SECRET TEXT", key); // true
 * </pre>
 */
public final class KorinEncrypt {
    private static final class Loaded {
        static final KorinLibrary LIBRARY = KorinLibrary.load();
    }

    // Paths are passed as the platform encodes file names (the ANSI code page
    // on Windows), so that the library opens the file Java would.
    private static final Charset PATH_CHARSET = pathCharset();

    private KorinEncrypt() {}

    /** The loaded library, loaded on first use. */
    public static KorinLibrary library() {
        return Loaded.LIBRARY;
    }

    /** The cipher text of {@code plain}: 6 + 2n lowercase hexadecimal digits. */
    public static String encrypt(String plain, String key) {
        return encrypt(plain, key, StandardCharsets.UTF_8);
    }

    public static String encrypt(String plain, String key, Charset charset) {
        return encrypt(plain.getBytes(charset), key.getBytes(charset));
    }

    public static String encrypt(byte[] plain, byte[] key) {
        final String operation = "encrypt";
        byte[] output = new byte[KorinCode.cipherTextSize(plain.length)];
        check(operation, library().integer.encrypt(terminated(operation, plain), output,
                terminated(operation, key), new IntByReference()));
        return new String(output, 0, length(output), StandardCharsets.US_ASCII);
    }

    /** The text that {@code cipher} holds. Bytes that decode to zero are not part of it. */
    public static String decrypt(String cipher, String key) {
        return decrypt(cipher, key, StandardCharsets.UTF_8);
    }

    public static String decrypt(String cipher, String key, Charset charset) {
        return new String(decrypt(cipher, key.getBytes(charset)), charset);
    }

    public static byte[] decrypt(String cipher, byte[] key) {
        return decrypt(cipher.getBytes(StandardCharsets.UTF_8), key);
    }

    public static byte[] decrypt(byte[] cipher, byte[] key) {
        final String operation = "decrypt";
        byte[] output = new byte[KorinCode.plainTextSize(cipher.length)];
        check(operation, library().integer.decrypt(terminated(operation, cipher), output,
                terminated(operation, key), new IntByReference()));
        return Arrays.copyOf(output, length(output));
    }

    /**
     * Whether {@code cipher} holds {@code plain}, ignoring the case of ASCII letters. A wrong key
     * or a damaged cipher text throws rather than answering false.
     */
    public static boolean matches(String cipher, String plain, String key) {
        return matches(cipher, plain, key, StandardCharsets.UTF_8);
    }

    public static boolean matches(String cipher, String plain, String key, Charset charset) {
        return matches(cipher.getBytes(charset), plain.getBytes(charset), key.getBytes(charset));
    }

    public static boolean matches(byte[] cipher, byte[] plain, byte[] key) {
        final String operation = "compare";
        int code = library().integer.compare(terminated(operation, cipher),
                terminated(operation, plain), terminated(operation, key), new IntByReference());
        if (code == KorinCode.COMPARE_DIFFERENT) return false;
        check(operation, code);
        return true;
    }

    /** Encrypts the file {@code input} into the cipher-text file {@code output}. */
    public static void encryptFile(Path input, Path output, String key) {
        encryptFile(input, output, key.getBytes(StandardCharsets.UTF_8));
    }

    public static void encryptFile(Path input, Path output, byte[] key) {
        runFile("encrypt_file", library().integer::encryptf, input, output, key);
    }

    /** Decrypts the cipher-text file {@code input} into {@code output}; after a failure it is empty. */
    public static void decryptFile(Path input, Path output, String key) {
        decryptFile(input, output, key.getBytes(StandardCharsets.UTF_8));
    }

    public static void decryptFile(Path input, Path output, byte[] key) {
        runFile("decrypt_file", library().integer::decryptf, input, output, key);
    }

    /** The library's version text. */
    public static String version() {
        byte[] text = new byte[KorinCode.VERSION_TEXT_SIZE];
        library().integer.encrypt_version(text);
        return new String(text, 0, length(text), StandardCharsets.US_ASCII);
    }

    /** One of the library's file functions. */
    private interface FileFunction {
        int call(byte[] inputPath, byte[] outputPath, byte[] key, IntByReference result);
    }

    private static void runFile(
            String operation, FileFunction function, Path input, Path output, byte[] key) {
        check(operation, function.call(path(operation, input), path(operation, output),
                terminated(operation, key), new IntByReference()));
    }

    private static void check(String operation, int code) {
        if (code != KorinCode.OK) throw new KorinException(operation, code);
    }

    // The bytes with a terminator; a NUL inside would cut them short.
    private static byte[] terminated(String operation, byte[] bytes) {
        for (byte b : bytes) {
            if (b == 0) throw new KorinException(operation, KorinCode.EMBEDDED_NUL);
        }
        return Arrays.copyOf(bytes, bytes.length + 1);
    }

    private static byte[] path(String operation, Path path) {
        return terminated(operation, path.toString().getBytes(PATH_CHARSET));
    }

    private static int length(byte[] terminated) {
        for (int i = 0; i < terminated.length; ++i) {
            if (terminated[i] == 0) return i;
        }
        return terminated.length;
    }

    private static Charset pathCharset() {
        String name = System.getProperty("sun.jnu.encoding");
        try {
            return name != null ? Charset.forName(name) : Charset.defaultCharset();
        } catch (IllegalArgumentException unsupported) {
            return Charset.defaultCharset();
        }
    }
}
