package korin;

import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * Texts and files in the korin_encrypt format.
 *
 * <p>Strings go to the library as UTF-8 unless a {@link Charset} is named, which then applies to
 * the key and every text of the call; a string the charset cannot represent throws {@link
 * IllegalArgumentException} caused by a {@link CharacterCodingException}. The {@code byte[]}
 * overloads pass bytes unchanged. A failure throws {@link KorinException}, whose {@code code()}
 * is the library's result code or one of the binding's. The format is a legacy obfuscation, not
 * modern cryptography.
 *
 * <p>A cipher text is checked before it is read: white space around it is dropped, and one that
 * is not 6 + 2n hexadecimal digits throws {@link KorinCode#NOT_A_CIPHER_TEXT} with the reason,
 * unless {@code lenient} is asked for, which hands it to the library as it is.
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

    /** The longest array a JVM is sure to allocate. */
    static final long MAX_ARRAY = Integer.MAX_VALUE - 8;
    /** The longest plain text whose cipher text, with its terminator, fits an array. */
    static final long MAX_PLAIN_BYTES = (MAX_ARRAY - 7) / 2;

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
        final String operation = "encrypt";
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        String plainAscii = asciiText(plain, charset);
        byte[] plainBytes = plainAscii != null
                ? null
                : encode(operation, "the plain text", plain, charset, MAX_PLAIN_BYTES);
        try {
            String keyAscii = asciiText(key, charset);
            byte[] keyBytes = keyAscii != null
                    ? null
                    : encode(operation, "the key", key, charset, MAX_ARRAY - 1);
            try {
                return encryptCall(plainAscii, plainBytes, keyAscii, keyBytes);
            } finally {
                wipe(keyBytes);
            }
        } finally {
            wipe(plainBytes);
        }
    }

    public static String encrypt(byte[] plain, byte[] key) {
        final String operation = "encrypt";
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        checkPlainLength(operation, plain.length);
        byte[] plainBytes = terminated(operation, plain);
        byte[] keyBytes = terminated(operation, key);
        try {
            return encryptCall(null, plainBytes, null, keyBytes);
        } finally {
            wipe(plainBytes);
            wipe(keyBytes);
        }
    }

    // Each argument is ASCII text (see asciiText) or, where that is null, terminated bytes.
    private static String encryptCall(String plainAscii, byte[] plain, String keyAscii, byte[] key) {
        library();
        int plainSize = size(plainAscii, plain);
        int cipherSize = KorinCode.cipherTextSize(plainSize - 1);
        CallMemory memory = CallMemory.acquire(plainSize, cipherSize, size(keyAscii, key));
        try {
            Pointer output = memory.second.reserve(cipherSize);
            check("encrypt", DirectCalls.encrypt(memory.first.put(plainAscii, plain), output,
                                     memory.key.put(keyAscii, key), memory.result));
            return new String(memory.output(cipherSize - 1), 0, cipherSize - 1,
                    StandardCharsets.US_ASCII);
        } finally {
            memory.release();
        }
    }

    /**
     * Refuses a plain text of {@code bytes} whose cipher text would not fit a Java array or
     * string, nor the library's 32-bit sizes.
     */
    static void checkPlainLength(String operation, long bytes) {
        if (bytes > MAX_PLAIN_BYTES) {
            throw new IllegalArgumentException(operation + ": a plain text of " + bytes
                    + " bytes is too long: its cipher text would not fit a Java string (at most "
                    + MAX_PLAIN_BYTES + " bytes)");
        }
    }

    /**
     * The text that {@code cipher} holds, in UTF-8. Bytes that decode to zero are not part of it.
     */
    public static String decrypt(String cipher, String key) {
        return decrypt(cipher, key, StandardCharsets.UTF_8, false);
    }

    public static String decrypt(String cipher, String key, Charset charset) {
        return decrypt(cipher, key, charset, false);
    }

    /**
     * The text that {@code cipher} holds, in {@code charset}, which also encodes the key. With
     * {@code lenient} a cipher text that is not 6 + 2n hexadecimal digits is read as the library
     * reads it instead of being refused.
     *
     * @throws IllegalArgumentException when the key cannot be encoded, or the text is not valid
     *     in {@code charset} (the {@code byte[]} overloads return it as it is)
     */
    public static String decrypt(String cipher, String key, Charset charset, boolean lenient) {
        final String operation = "decrypt";
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        String cipherAscii = strictAscii(cipher, lenient);
        byte[] cipherBytes = cipherAscii != null ? null : cipherBytes(operation, cipher, lenient);
        String keyAscii = asciiText(key, charset);
        byte[] keyBytes = keyAscii != null
                ? null
                : encode(operation, "the key", key, charset, MAX_ARRAY - 1);
        try {
            CallMemory memory = decryptCall(cipherAscii, cipherBytes, keyAscii, keyBytes);
            try {
                byte[] plain = memory.output(memory.outputSize);
                return decode(operation, plain, length(plain, memory.outputSize), charset);
            } finally {
                memory.release();
            }
        } finally {
            wipe(keyBytes);
        }
    }

    public static byte[] decrypt(String cipher, byte[] key) {
        return decrypt(cipher, key, false);
    }

    public static byte[] decrypt(String cipher, byte[] key, boolean lenient) {
        final String operation = "decrypt";
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(key, "key");
        String cipherAscii = strictAscii(cipher, lenient);
        return decryptBytes(cipherAscii,
                cipherAscii != null ? null : cipherBytes(operation, cipher, lenient),
                terminated(operation, key));
    }

    public static byte[] decrypt(byte[] cipher, byte[] key) {
        return decrypt(cipher, key, false);
    }

    public static byte[] decrypt(byte[] cipher, byte[] key, boolean lenient) {
        final String operation = "decrypt";
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(key, "key");
        return decryptBytes(
                null, cipherBytes(operation, cipher, lenient), terminated(operation, key));
    }

    // The plain text's bytes; the key, which the caller made, is wiped.
    private static byte[] decryptBytes(String cipherAscii, byte[] cipher, byte[] key) {
        try {
            CallMemory memory = decryptCall(cipherAscii, cipher, null, key);
            try {
                byte[] plain = memory.output(memory.outputSize);
                return Arrays.copyOf(plain, length(plain, memory.outputSize));
            } finally {
                memory.release();
            }
        } finally {
            wipe(key);
        }
    }

    /**
     * Decrypts into the second region of the memory it returns, which the caller reads and
     * releases; on a failure it releases it itself. Each argument is ASCII text or terminated
     * bytes, as for encryptCall.
     */
    private static CallMemory decryptCall(
            String cipherAscii, byte[] cipher, String keyAscii, byte[] key) {
        library();
        int cipherSize = size(cipherAscii, cipher);
        int plainSize = KorinCode.plainTextSize(cipherSize - 1);
        CallMemory memory = CallMemory.acquire(cipherSize, plainSize, size(keyAscii, key));
        try {
            Pointer output = memory.second.reserve(plainSize);
            check("decrypt", DirectCalls.decrypt(memory.first.put(cipherAscii, cipher), output,
                                     memory.key.put(keyAscii, key), memory.result));
            memory.outputSize = plainSize;
            return memory;
        } catch (RuntimeException | Error failure) {
            memory.release();
            throw failure;
        }
    }

    /**
     * Whether {@code cipher} holds {@code plain}, ignoring the case of ASCII letters. A wrong key
     * or a damaged cipher text throws rather than answering false.
     */
    public static boolean matches(String cipher, String plain, String key) {
        return matches(cipher, plain, key, StandardCharsets.UTF_8, false);
    }

    public static boolean matches(String cipher, String plain, String key, Charset charset) {
        return matches(cipher, plain, key, charset, false);
    }

    /** As {@link #matches(String, String, String)}, the plain text and key in {@code charset}. */
    public static boolean matches(
            String cipher, String plain, String key, Charset charset, boolean lenient) {
        final String operation = "compare";
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        String cipherAscii = strictAscii(cipher, lenient);
        byte[] cipherBytes = cipherAscii != null ? null : cipherBytes(operation, cipher, lenient);
        String plainAscii = asciiText(plain, charset);
        byte[] plainBytes = plainAscii != null
                ? null
                : encode(operation, "the plain text", plain, charset, MAX_ARRAY - 1);
        try {
            String keyAscii = asciiText(key, charset);
            byte[] keyBytes = keyAscii != null
                    ? null
                    : encode(operation, "the key", key, charset, MAX_ARRAY - 1);
            try {
                return compareCall(
                        cipherAscii, cipherBytes, plainAscii, plainBytes, keyAscii, keyBytes);
            } finally {
                wipe(keyBytes);
            }
        } finally {
            wipe(plainBytes);
        }
    }

    public static boolean matches(byte[] cipher, byte[] plain, byte[] key) {
        return matches(cipher, plain, key, false);
    }

    public static boolean matches(byte[] cipher, byte[] plain, byte[] key, boolean lenient) {
        final String operation = "compare";
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        byte[] cipherBytes = cipherBytes(operation, cipher, lenient);
        byte[] plainBytes = terminated(operation, plain);
        byte[] keyBytes = terminated(operation, key);
        try {
            return compareCall(null, cipherBytes, null, plainBytes, null, keyBytes);
        } finally {
            wipe(plainBytes);
            wipe(keyBytes);
        }
    }

    // Each argument is ASCII text or terminated bytes, as for encryptCall.
    private static boolean compareCall(String cipherAscii, byte[] cipher, String plainAscii,
            byte[] plain, String keyAscii, byte[] key) {
        library();
        CallMemory memory = CallMemory.acquire(
                size(cipherAscii, cipher), size(plainAscii, plain), size(keyAscii, key));
        try {
            int code = DirectCalls.compare(memory.first.put(cipherAscii, cipher),
                    memory.second.put(plainAscii, plain), memory.key.put(keyAscii, key),
                    memory.result);
            if (code == KorinCode.COMPARE_DIFFERENT) return false;
            check("compare", code);
            return true;
        } finally {
            memory.release();
        }
    }

    /** What a bulk decryption does with an item that fails with a {@link KorinException}. */
    public enum ItemFailure {
        /** Throws the first such item's exception, as {@code decrypt} would. */
        THROW,
        /** Gives null for it and goes on. */
        NULL
    }

    /**
     * The cipher text of each of {@code texts}, in order, as {@link #encrypt(String, String,
     * Charset)} makes it; the first text that fails throws as encrypt would. The key is encoded
     * and checked once, and a key shorter than {@link KorinCode#MIN_KEY_LENGTH} bytes throws
     * before any text.
     */
    public static List<String> encryptMany(Iterable<String> texts, String key, Charset charset) {
        final String operation = "encrypt";
        Objects.requireNonNull(texts, "texts");
        Objects.requireNonNull(charset, "charset");
        byte[] keyBytes = bulkKey(operation, key, charset, KorinCode.ENCRYPT_KEY_TOO_SHORT);
        List<String> ciphers = new ArrayList<>();
        try {
            for (String text : texts) {
                Objects.requireNonNull(text, "plain");
                String plainAscii = asciiText(text, charset);
                byte[] plain = plainAscii != null
                        ? null
                        : encode(operation, "the plain text", text, charset, MAX_PLAIN_BYTES);
                try {
                    ciphers.add(encryptCall(plainAscii, plain, null, keyBytes));
                } finally {
                    wipe(plain);
                }
            }
        } finally {
            wipe(keyBytes);
        }
        return ciphers;
    }

    public static List<String> encryptMany(Iterable<String> texts, String key) {
        return encryptMany(texts, key, StandardCharsets.UTF_8);
    }

    public static String[] encryptMany(String[] texts, String key, Charset charset) {
        return encryptMany(Arrays.asList(Objects.requireNonNull(texts, "texts")), key, charset)
                .toArray(new String[0]);
    }

    public static String[] encryptMany(String[] texts, String key) {
        return encryptMany(texts, key, StandardCharsets.UTF_8);
    }

    /**
     * The text each of {@code ciphers} holds, in order, as {@link #decrypt(String, String,
     * Charset)} gives it; an item that fails with a {@link KorinException} (not a cipher text,
     * wrong key, damaged) throws or, with {@link ItemFailure#NULL}, is null. The key is encoded
     * and checked once, and a key shorter than {@link KorinCode#MIN_KEY_LENGTH} bytes throws
     * either way.
     */
    public static List<String> decryptMany(
            Iterable<String> ciphers, String key, Charset charset, ItemFailure onFailure) {
        final String operation = "decrypt";
        Objects.requireNonNull(ciphers, "ciphers");
        Objects.requireNonNull(charset, "charset");
        Objects.requireNonNull(onFailure, "onFailure");
        byte[] keyBytes = bulkKey(operation, key, charset, KorinCode.DECRYPT_KEY_TOO_SHORT);
        List<String> texts = new ArrayList<>();
        try {
            for (String cipher : ciphers) {
                Objects.requireNonNull(cipher, "cipher");
                String text;
                try {
                    String cipherAscii = strictAscii(cipher, false);
                    CallMemory memory = decryptCall(cipherAscii,
                            cipherAscii != null ? null : cipherBytes(operation, cipher, false), null,
                            keyBytes);
                    try {
                        byte[] plain = memory.output(memory.outputSize);
                        text = decode(operation, plain, length(plain, memory.outputSize), charset);
                    } finally {
                        memory.release();
                    }
                } catch (KorinException failure) {
                    if (onFailure == ItemFailure.THROW) throw failure;
                    text = null;
                }
                texts.add(text);
            }
        } finally {
            wipe(keyBytes);
        }
        return texts;
    }

    public static List<String> decryptMany(Iterable<String> ciphers, String key) {
        return decryptMany(ciphers, key, StandardCharsets.UTF_8, ItemFailure.THROW);
    }

    public static String[] decryptMany(
            String[] ciphers, String key, Charset charset, ItemFailure onFailure) {
        return decryptMany(Arrays.asList(Objects.requireNonNull(ciphers, "ciphers")), key,
                charset, onFailure).toArray(new String[0]);
    }

    public static String[] decryptMany(String[] ciphers, String key) {
        return decryptMany(ciphers, key, StandardCharsets.UTF_8, ItemFailure.THROW);
    }

    // The key of a bulk call with its terminator, refused at once when too short.
    private static byte[] bulkKey(String operation, String key, Charset charset, int tooShort) {
        Objects.requireNonNull(key, "key");
        byte[] bytes = encode(operation, "the key", key, charset, MAX_ARRAY - 1);
        if (bytes.length - 1 < KorinCode.MIN_KEY_LENGTH) {
            Arrays.fill(bytes, (byte) 0);
            throw new KorinException(operation, tooShort);
        }
        return bytes;
    }

    /**
     * Encrypts the file {@code input} into the cipher-text file {@code output}. An existing
     * regular output is replaced only once the whole cipher text is written, and keeps its
     * permissions if the caller owns it; after a failure it is as it was.
     */
    public static void encryptFile(Path input, Path output, String key) {
        encryptFile(input, output, key, StandardCharsets.UTF_8);
    }

    public static void encryptFile(Path input, Path output, String key, Charset charset) {
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        encryptFile(input, output, encodeKey("encrypt_file", key, charset));
    }

    public static void encryptFile(Path input, Path output, byte[] key) {
        runFile("encrypt_file", DirectCalls::encryptf, input, output, key, false);
    }

    /**
     * Decrypts the cipher-text file {@code input} into {@code output}, as {@link #encryptFile}
     * writes its output; a new output is readable by its owner only.
     */
    public static void decryptFile(Path input, Path output, String key) {
        decryptFile(input, output, key, StandardCharsets.UTF_8);
    }

    public static void decryptFile(Path input, Path output, String key, Charset charset) {
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        decryptFile(input, output, encodeKey("decrypt_file", key, charset));
    }

    public static void decryptFile(Path input, Path output, byte[] key) {
        runFile("decrypt_file", DirectCalls::decryptf, input, output, key, true);
    }

    /** The library's version text. */
    public static String version() {
        byte[] text = new byte[KorinCode.VERSION_TEXT_SIZE];
        library();
        DirectCalls.encrypt_version(text);
        return new String(text, 0, length(text), StandardCharsets.US_ASCII);
    }

    /** One of the library's file functions. */
    private interface FileFunction {
        int call(byte[] inputPath, byte[] outputPath, byte[] key, int[] result);
    }

    private static void runFile(String operation, FileFunction function, Path input, Path output,
            byte[] key, boolean plainOutput) {
        Objects.requireNonNull(input, "input");
        Objects.requireNonNull(output, "output");
        Objects.requireNonNull(key, "key");
        byte[] inputPath = path(operation, input);
        byte[] terminatedKey = terminated(operation, key);
        path(operation, output);
        library();
        OutputFile.write(operation, input, output, plainOutput,
                outputPath -> function.call(inputPath, outputPath, terminatedKey, new int[1]));
    }

    private static void check(String operation, int code) {
        if (code != KorinCode.OK) throw new KorinException(operation, code);
    }

    // The key without a terminator, since the byte[] overloads add it.
    private static byte[] encodeKey(String operation, String key, Charset charset) {
        byte[] bytes = encode(operation, "the key", key, charset, MAX_ARRAY - 1);
        return Arrays.copyOf(bytes, bytes.length - 1);
    }

    // The bytes with a terminator; a NUL inside would cut them short.
    static byte[] terminated(String operation, byte[] bytes) {
        return terminated(operation, bytes, KorinCode.EMBEDDED_NUL);
    }

    private static byte[] terminated(String operation, byte[] bytes, int nulCode) {
        for (byte b : bytes) {
            if (b == 0) throw new KorinException(operation, nulCode);
        }
        if (bytes.length >= MAX_ARRAY) {
            throw new IllegalArgumentException(
                    operation + ": an argument of " + bytes.length + " bytes is too long");
        }
        return Arrays.copyOf(bytes, bytes.length + 1);
    }

    static byte[] path(String operation, Path path) {
        return terminated(
                operation, path.toString().getBytes(PATH_CHARSET), KorinCode.NUL_IN_PATH);
    }

    /**
     * {@code text} in {@code charset} with a terminator, at most {@code limit} bytes before it.
     * A character the charset cannot represent, such as a lone surrogate, is refused rather than
     * replaced; so is a NUL. The bytes are counted before any are stored, so that a text too long
     * is refused without allocating for it.
     */
    static byte[] encode(
            String operation, String what, CharSequence text, Charset charset, long limit) {
        // UTF-8 without surrogates, the common case: String's own encoder gives the same bytes,
        // with no character to refuse, and three bytes a character bound the count.
        if (charset.equals(StandardCharsets.UTF_8) && text instanceof String
                && 3L * text.length() <= limit && !holdsSurrogate(text)) {
            byte[] encoded = ((String) text).getBytes(StandardCharsets.UTF_8);
            for (byte b : encoded) {
                if (b == 0) throw new KorinException(operation, KorinCode.EMBEDDED_NUL);
            }
            return Arrays.copyOf(encoded, encoded.length + 1);
        }
        CharsetEncoder encoder = charset.newEncoder()
                                         .onMalformedInput(CodingErrorAction.REPORT)
                                         .onUnmappableCharacter(CodingErrorAction.REPORT);
        CharBuffer chars = CharBuffer.wrap(text);
        ByteBuffer scratch = ByteBuffer.allocate(8192);
        long count = 0;
        for (boolean flushing = false;;) {
            CoderResult result =
                    flushing ? encoder.flush(scratch) : encoder.encode(chars, scratch, true);
            if (result.isError()) throw notEncodable(operation, what, text, chars, charset, result);
            count += scratch.position();
            scratch.clear();
            if (count > limit) {
                throw new IllegalArgumentException(operation + ": " + what + " takes more than "
                        + limit + " bytes in " + charset.name()
                        + ", more than its cipher text or a Java array can hold");
            }
            if (result.isUnderflow()) {
                if (flushing) break;
                flushing = true;
            }
        }
        byte[] bytes = new byte[(int) count + 1];
        ByteBuffer out = ByteBuffer.wrap(bytes, 0, (int) count);
        encoder.reset();
        encoder.encode(CharBuffer.wrap(text), out, true);
        encoder.flush(out);
        for (int i = 0; i < count; ++i) {
            if (bytes[i] == 0) throw new KorinException(operation, KorinCode.EMBEDDED_NUL);
        }
        return bytes;
    }

    private static IllegalArgumentException notEncodable(String operation, String what,
            CharSequence text, CharBuffer chars, Charset charset, CoderResult result) {
        int position = chars.position();
        String shown = String.format("U+%04X", Character.codePointAt(text, position));
        CharacterCodingException cause;
        try {
            result.throwException();
            throw new IllegalStateException(result.toString());
        } catch (CharacterCodingException error) {
            cause = error;
        }
        String problem = result.isMalformed()
                ? (Character.isSurrogate(text.charAt(position)) ? "a lone surrogate"
                                                                 : "malformed")
                : "not in the charset";
        return new IllegalArgumentException(operation + ": " + what + " cannot be encoded in "
                        + charset.name() + ": character " + (position + 1) + " (" + shown
                        + ") is " + problem,
                cause);
    }

    private static boolean holdsSurrogate(CharSequence text) {
        for (int i = 0; i < text.length(); i++) {
            if (Character.isSurrogate(text.charAt(i))) return true;
        }
        return false;
    }

    // The first length bytes of bytes as text in charset.
    private static String decode(String operation, byte[] bytes, int length, Charset charset) {
        // UTF-8 reads bytes it cannot decode as U+FFFD: a text without one was valid.
        if (charset.equals(StandardCharsets.UTF_8)) {
            String text = new String(bytes, 0, length, StandardCharsets.UTF_8);
            if (text.indexOf('\uFFFD') < 0) return text;
        }
        CharsetDecoder decoder = charset.newDecoder()
                                         .onMalformedInput(CodingErrorAction.REPORT)
                                         .onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            return decoder.decode(ByteBuffer.wrap(bytes, 0, length)).toString();
        } catch (CharacterCodingException error) {
            throw new IllegalArgumentException(operation + ": the plain text is not valid "
                            + charset.name() + "; the byte[] overloads return its bytes",
                    error);
        }
    }

    /**
     * {@code cipher} without the white space around it, as ASCII bytes with a terminator. Unless
     * {@code lenient}, one that is not 6 + 2n hexadecimal digits throws {@link
     * KorinCode#NOT_A_CIPHER_TEXT} with the reason; a character beyond ASCII is refused either
     * way, since no byte stands for it.
     */
    static byte[] cipherBytes(String operation, String cipher, boolean lenient) {
        int first = firstNonWhite(cipher.length(), i -> cipher.charAt(i));
        int end = lastNonWhite(cipher.length(), i -> cipher.charAt(i)) + 1;
        if (first >= end) return new byte[] {0};
        if (end - first >= MAX_ARRAY) {
            throw new IllegalArgumentException(
                    operation + ": a cipher text of " + (end - first) + " characters is too long");
        }
        byte[] bytes = new byte[end - first + 1];
        for (int i = first; i < end; ++i) {
            char c = cipher.charAt(i);
            if (c > 0x7f && (lenient || isHexUpTo(cipher, first, i))) {
                throw notACipherText(operation, notHex(i - first + 1,
                        String.format("U+%04X", cipher.codePointAt(i))));
            }
            bytes[i - first] = (byte) c;
        }
        return checked(operation, bytes, lenient);
    }

    /**
     * {@code cipher} itself in the common case of a cipher text, 6 + 2n hexadecimal digits and
     * nothing else, when not lenient, for CallMemory to write as it is; else null, and
     * cipherBytes finds the fault.
     */
    private static String strictAscii(String cipher, boolean lenient) {
        int length = cipher.length();
        if (lenient || length < 6 || length % 2 != 0) return null;
        for (int i = 0; i < length; i++) {
            if (!isHexDigit(cipher.charAt(i))) return null;
        }
        return cipher;
    }

    /**
     * {@code text} itself when {@code charset} gives every ASCII character its own byte and each
     * character of {@code text} is ASCII and not NUL, for CallMemory to write as it is; else
     * null, and encode makes its bytes.
     */
    private static String asciiText(String text, Charset charset) {
        int length = text.length();
        if (length > MAX_PLAIN_BYTES
                || !(charset.equals(StandardCharsets.UTF_8)
                        || charset.equals(StandardCharsets.US_ASCII)
                        || charset.equals(StandardCharsets.ISO_8859_1))) {
            return null;
        }
        for (int i = 0; i < length; i++) {
            if ((char) (text.charAt(i) - 1) >= 0x7f) return null;
        }
        return text;
    }

    // The bytes an argument takes with its terminator: ASCII text or terminated bytes.
    private static int size(String ascii, byte[] terminated) {
        return ascii != null ? ascii.length() + 1 : terminated.length;
    }

    private static void wipe(byte[] bytes) {
        if (bytes != null) Arrays.fill(bytes, (byte) 0);
    }

    static byte[] cipherBytes(String operation, byte[] cipher, boolean lenient) {
        int first = firstNonWhite(cipher.length, i -> cipher[i] & 0xff);
        int end = lastNonWhite(cipher.length, i -> cipher[i] & 0xff) + 1;
        if (first >= end) return new byte[] {0};
        if (end - first >= MAX_ARRAY) {
            throw new IllegalArgumentException(
                    operation + ": a cipher text of " + (end - first) + " bytes is too long");
        }
        byte[] terminated = Arrays.copyOfRange(cipher, first, end + 1);
        terminated[end - first] = 0;
        return checked(operation, terminated, lenient);
    }

    // The terminated bytes, unless they are not 6 + 2n hexadecimal digits. The
    // first character that is not a digit wins, then the length.
    private static byte[] checked(String operation, byte[] terminated, boolean lenient) {
        int length = terminated.length - 1;
        if (lenient) {
            for (int i = 0; i < length; ++i) {
                if (terminated[i] == 0) {
                    throw new KorinException(operation, KorinCode.EMBEDDED_NUL);
                }
            }
            return terminated;
        }
        for (int i = 0; i < length; ++i) {
            int c = terminated[i] & 0xff;
            if (!isHexDigit(c)) {
                String shown = c > ' ' && c < 0x7f ? "'" + (char) c + "'"
                                                   : String.format("byte 0x%02x", c);
                throw notACipherText(operation, notHex(i + 1, shown));
            }
        }
        if (length < 6) throw notACipherText(operation, "it is shorter than six characters");
        if (length % 2 != 0) throw notACipherText(operation, "it has an odd number of characters");
        return terminated;
    }

    private static boolean isHexUpTo(String text, int first, int end) {
        for (int i = first; i < end; ++i) {
            if (!isHexDigit(text.charAt(i))) return false;
        }
        return true;
    }

    private static String notHex(int position, String shown) {
        return "character " + position + " (" + shown + ") is not a hexadecimal digit";
    }

    private static KorinException notACipherText(String operation, String reason) {
        return new KorinException(operation, KorinCode.NOT_A_CIPHER_TEXT,
                KorinException.failureText(operation, KorinCode.NOT_A_CIPHER_TEXT) + ": " + reason,
                null);
    }

    private static boolean isHexDigit(int c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    private static boolean isWhite(int c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x0b || c == '\f';
    }

    private interface Characters {
        int at(int index);
    }

    private static int firstNonWhite(int length, Characters text) {
        int i = 0;
        while (i < length && isWhite(text.at(i))) ++i;
        return i;
    }

    private static int lastNonWhite(int length, Characters text) {
        int i = length - 1;
        while (i >= 0 && isWhite(text.at(i))) --i;
        return i;
    }

    private static int length(byte[] terminated) {
        return length(terminated, terminated.length);
    }

    // The bytes before the first NUL among the first size.
    private static int length(byte[] bytes, int size) {
        for (int i = 0; i < size; ++i) {
            if (bytes[i] == 0) return i;
        }
        return size;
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
