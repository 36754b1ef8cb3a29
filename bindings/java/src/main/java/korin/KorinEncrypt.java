package korin;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * Texts and files in the korin_encrypt format, through korin_encrypt_safe.
 *
 * <p>Strings go to the library as UTF-8 unless a {@link Charset} is named, which then applies to
 * the key and every plain text of the call; a string the charset cannot represent throws {@link
 * IllegalArgumentException} caused by a {@link CharacterCodingException}. The {@code byte[]}
 * overloads pass bytes unchanged. A failure throws {@link KorinException}, whose {@code code()}
 * is the library's result code or one of korin_encrypt_safe's, and whose message is the
 * library's. The format is a legacy obfuscation, not modern cryptography.
 *
 * <p>A cipher text given as a string goes to the library as its UTF-8 bytes (a lone surrogate,
 * which has none, as the {@code '?'} that {@link String#getBytes(Charset)} writes for it). The
 * library drops the white space around it and refuses, with {@link
 * KorinCode#NOT_A_CIPHER_TEXT} and the reason, one that is not 6 + 2n hexadecimal digits,
 * unless {@code lenient} is asked for, with which it reads the text as it is (and refuses a NUL
 * in it with {@link KorinCode#EMBEDDED_NUL}).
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

    /** The longest array a JVM is sure to allocate. */
    static final long MAX_ARRAY = Integer.MAX_VALUE - 8;
    /** The longest plain text whose cipher text, with its terminator, fits an array. */
    static final long MAX_PLAIN_BYTES = (MAX_ARRAY - 7) / 2;

    // korin_encrypt_safe's flags and buffer sizes.
    private static final int LENIENT = 1;
    private static final int FORCE = 1;
    private static final int MESSAGE_SIZE = 512;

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
                    : encode(operation, "the key", key, charset, MAX_ARRAY);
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
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        checkPlainLength("encrypt", plain.length);
        return encryptCall(null, plain, null, key);
    }

    // Each argument is ASCII text (see asciiText) or, where that is null, bytes.
    private static String encryptCall(String plainAscii, byte[] plain, String keyAscii, byte[] key) {
        library();
        int plainLength = length(plainAscii, plain);
        int cipherSize = KorinCode.cipherTextSize(plainLength);
        CallMemory memory = CallMemory.acquire();
        try {
            long output = memory.second.reserveCipher(cipherSize);
            check("encrypt", DirectCalls.encrypt(memory.first.put(plainAscii, plain), plainLength,
                                     memory.key.put(keyAscii, key), length(keyAscii, key),
                                     output, cipherSize, memory.lengthAddress),
                    memory);
            int cipherLength = cipherSize - 1;
            return new String(memory.output(cipherLength), 0, cipherLength,
                    StandardCharsets.US_ASCII);
        } finally {
            memory.release();
        }
    }

    /**
     * Refuses a plain text of {@code bytes} whose cipher text would not fit a Java array or
     * string.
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
        String keyAscii = asciiText(key, charset);
        byte[] keyBytes = keyAscii != null
                ? null
                : encode(operation, "the key", key, charset, MAX_ARRAY);
        try {
            return decryptText(operation, cipher, keyAscii, keyBytes, charset, lenient);
        } finally {
            wipe(keyBytes);
        }
    }

    // The plain text of a cipher-text string as a string in charset.
    private static String decryptText(String operation, String cipher, String keyAscii,
            byte[] key, Charset charset, boolean lenient) {
        CallMemory memory = decryptCall(cipher, null, keyAscii, key, lenient);
        try {
            int length = memory.outputLength;
            return decode(operation, memory.output(length), length, charset);
        } finally {
            memory.release();
        }
    }

    public static byte[] decrypt(String cipher, byte[] key) {
        return decrypt(cipher, key, false);
    }

    public static byte[] decrypt(String cipher, byte[] key, boolean lenient) {
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(key, "key");
        return decryptBytes(cipher, null, key, lenient);
    }

    public static byte[] decrypt(byte[] cipher, byte[] key) {
        return decrypt(cipher, key, false);
    }

    public static byte[] decrypt(byte[] cipher, byte[] key, boolean lenient) {
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(key, "key");
        return decryptBytes(null, cipher, key, lenient);
    }

    // The plain text's bytes of a cipher text given as a string or as bytes.
    private static byte[] decryptBytes(
            String cipherText, byte[] cipher, byte[] key, boolean lenient) {
        CallMemory memory = decryptCall(cipherText, cipher, null, key, lenient);
        try {
            return Arrays.copyOf(memory.output(memory.outputLength), memory.outputLength);
        } finally {
            memory.release();
        }
    }

    /**
     * Decrypts {@code cipherText} (as UTF-8) or, where that is null, {@code cipher} into the
     * second region of the memory it returns, the plain text's length in its outputLength; the
     * caller reads and releases it. On a failure it releases it itself. The key is ASCII text or
     * bytes, as for encryptCall.
     */
    private static CallMemory decryptCall(String cipherText, byte[] cipher, String keyAscii,
            byte[] key, boolean lenient) {
        library();
        CallMemory memory = CallMemory.acquire();
        try {
            long cipherMemory = cipherText != null ? memory.putCipher(cipherText)
                                                   : memory.putCipher(cipher);
            int cipherLength = memory.first.length();
            int plainSize = KorinCode.plainTextSize(cipherLength);
            long output = memory.second.reserve(plainSize);
            check("decrypt",
                    DirectCalls.decrypt(cipherMemory, cipherLength, memory.key.put(keyAscii, key),
                            length(keyAscii, key), lenient ? LENIENT : 0, output, plainSize,
                            memory.lengthAddress, memory.reasonAddress, CallMemory.REASON_SIZE),
                    memory);
            memory.outputLength = (int) memory.length();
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
        String plainAscii = asciiText(plain, charset);
        byte[] plainBytes = plainAscii != null
                ? null
                : encode(operation, "the plain text", plain, charset, MAX_ARRAY);
        try {
            String keyAscii = asciiText(key, charset);
            byte[] keyBytes = keyAscii != null
                    ? null
                    : encode(operation, "the key", key, charset, MAX_ARRAY);
            try {
                return compareCall(cipher, null, plainAscii, plainBytes, keyAscii, keyBytes,
                        lenient);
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
        Objects.requireNonNull(cipher, "cipher");
        Objects.requireNonNull(plain, "plain");
        Objects.requireNonNull(key, "key");
        return compareCall(null, cipher, null, plain, null, key, lenient);
    }

    // The cipher text as for decryptCall; the plain text and key as for encryptCall.
    private static boolean compareCall(String cipherText, byte[] cipher, String plainAscii,
            byte[] plain, String keyAscii, byte[] key, boolean lenient) {
        library();
        CallMemory memory = CallMemory.acquire();
        try {
            long cipherMemory = cipherText != null ? memory.putCipher(cipherText)
                                                   : memory.putCipher(cipher);
            int code = DirectCalls.compare(cipherMemory, memory.first.length(),
                    memory.second.put(plainAscii, plain), length(plainAscii, plain),
                    memory.key.put(keyAscii, key), length(keyAscii, key), lenient ? LENIENT : 0,
                    memory.reasonAddress, CallMemory.REASON_SIZE);
            if (code == KorinCode.COMPARE_DIFFERENT) return false;
            check("compare", code, memory);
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
     * and checked once, and a key shorter than {@link KorinCode#MIN_KEY_LENGTH} bytes, or one
     * holding a NUL, throws before any text.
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
     * and checked once, and a key shorter than {@link KorinCode#MIN_KEY_LENGTH} bytes, or one
     * holding a NUL, throws either way.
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
                    text = decryptText(operation, cipher, null, keyBytes, charset, false);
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

    // The key of a bulk call, refused at once when it can serve no item: too short,
    // or holding a NUL, which every item would be refused for.
    private static byte[] bulkKey(String operation, String key, Charset charset, int tooShort) {
        Objects.requireNonNull(key, "key");
        byte[] bytes = encode(operation, "the key", key, charset, MAX_ARRAY);
        int refused = bytes.length < KorinCode.MIN_KEY_LENGTH ? tooShort : KorinCode.OK;
        for (byte b : bytes) {
            if (b == 0) refused = KorinCode.EMBEDDED_NUL;
        }
        if (refused != KorinCode.OK) {
            wipe(bytes);
            throw new KorinException(operation, refused);
        }
        return bytes;
    }

    /**
     * Encrypts the file {@code input} into the cipher-text file {@code output}, as
     * korin_encrypt_safe writes it: an existing regular output is replaced only once the whole
     * cipher text is written and on the disk, and keeps its permissions if the caller owns it;
     * after a failure it is as it was. A file someone else put into a folder anyone can write to
     * is never written, and an output with other hard links is refused.
     */
    public static void encryptFile(Path input, Path output, String key) {
        encryptFile(input, output, key, StandardCharsets.UTF_8, false);
    }

    public static void encryptFile(Path input, Path output, String key, Charset charset) {
        encryptFile(input, output, key, charset, false);
    }

    /**
     * As {@link #encryptFile(Path, Path, String)}, the key in {@code charset}; with {@code force}
     * an output that has other hard links is replaced too (its other names keep the old content).
     */
    public static void encryptFile(
            Path input, Path output, String key, Charset charset, boolean force) {
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        byte[] keyBytes = encodeKey("encrypt_file", key, charset);
        try {
            runFile("encrypt_file", false, input, output, keyBytes, force);
        } finally {
            wipe(keyBytes);
        }
    }

    public static void encryptFile(Path input, Path output, byte[] key) {
        encryptFile(input, output, key, false);
    }

    public static void encryptFile(Path input, Path output, byte[] key, boolean force) {
        runFile("encrypt_file", false, input, output, key, force);
    }

    /**
     * Decrypts the cipher-text file {@code input} into {@code output}, as {@link #encryptFile}
     * writes its output; a new output is readable by its owner only.
     */
    public static void decryptFile(Path input, Path output, String key) {
        decryptFile(input, output, key, StandardCharsets.UTF_8, false);
    }

    public static void decryptFile(Path input, Path output, String key, Charset charset) {
        decryptFile(input, output, key, charset, false);
    }

    /** As {@link #encryptFile(Path, Path, String, Charset, boolean)}, decrypting. */
    public static void decryptFile(
            Path input, Path output, String key, Charset charset, boolean force) {
        Objects.requireNonNull(key, "key");
        Objects.requireNonNull(charset, "charset");
        byte[] keyBytes = encodeKey("decrypt_file", key, charset);
        try {
            runFile("decrypt_file", true, input, output, keyBytes, force);
        } finally {
            wipe(keyBytes);
        }
    }

    public static void decryptFile(Path input, Path output, byte[] key) {
        decryptFile(input, output, key, false);
    }

    public static void decryptFile(Path input, Path output, byte[] key, boolean force) {
        runFile("decrypt_file", true, input, output, key, force);
    }

    /** The library's version text. */
    public static String version() {
        byte[] text = new byte[KorinCode.VERSION_TEXT_SIZE];
        library().integer.encrypt_version(text);
        int length = 0;
        while (length < text.length && text[length] != 0) ++length;
        return new String(text, 0, length, StandardCharsets.US_ASCII);
    }

    // Paths go to the library as UTF-8, which it gives the system in its own form.
    private static void runFile(String operation, boolean decrypting, Path input, Path output,
            byte[] key, boolean force) {
        Objects.requireNonNull(input, "input");
        Objects.requireNonNull(output, "output");
        Objects.requireNonNull(key, "key");
        fileCall(operation, decrypting, input.toString().getBytes(StandardCharsets.UTF_8),
                output.toString().getBytes(StandardCharsets.UTF_8), key, force ? FORCE : 0);
    }

    /**
     * korin_safe_encrypt_file or korin_safe_decrypt_file on paths given as UTF-8 bytes; a failure
     * throws with the library's code, message and system error number, and, where the system
     * refused a file, its {@code java.nio.file} exception as the cause.
     */
    static void fileCall(String operation, boolean decrypting, byte[] input, byte[] output,
            byte[] key, int flags) {
        library();
        int[] systemError = new int[1];
        byte[] message = new byte[MESSAGE_SIZE];
        int code = DirectCalls.file(decrypting, input, output, key, flags, systemError, message);
        if (code == KorinCode.OK) return;
        int length = 0;
        while (length < message.length && message[length] != 0) ++length;
        String text = length > 0 ? new String(message, 0, length, StandardCharsets.UTF_8)
                                 : KorinException.failureText(operation, code);
        int error = systemError[0];
        Throwable cause = null;
        if (error != 0) {
            byte[] refused = code == KorinCode.FILE_OUTPUT_FAILED ? output : input;
            cause = systemException(new String(refused, StandardCharsets.UTF_8), error, text);
        }
        throw new KorinException(operation, code, error, text, cause);
    }

    // The java.nio.file exception for the system's error number.
    private static FileSystemException systemException(String file, int error, String reason) {
        boolean windows = com.sun.jna.Platform.isWindows();
        // ENOENT; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
        if (error == 2 || (windows && error == 3)) {
            return new NoSuchFileException(file, null, reason);
        }
        // EPERM, EACCES; ERROR_ACCESS_DENIED
        if (windows ? error == 5 : error == 1 || error == 13) {
            return new AccessDeniedException(file, null, reason);
        }
        // EEXIST; ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS
        if (windows ? error == 80 || error == 183 : error == 17) {
            return new FileAlreadyExistsException(file, null, reason);
        }
        if (!windows && error == 20) return new NotDirectoryException(file); // ENOTDIR
        return new FileSystemException(file, null, reason);
    }

    // A failure of a text call: the library's message, with its reason for a text
    // that is not a cipher text.
    private static void check(String operation, int code, CallMemory memory) {
        if (code == KorinCode.OK) return;
        if (code == KorinCode.NOT_A_CIPHER_TEXT) {
            throw new KorinException(operation, code,
                    KorinException.failureText(operation, code) + ": " + memory.reason(), null);
        }
        throw new KorinException(operation, code);
    }

    // The key's bytes in charset.
    private static byte[] encodeKey(String operation, String key, Charset charset) {
        return encode(operation, "the key", key, charset, MAX_ARRAY);
    }

    /**
     * {@code text} in {@code charset}, at most {@code limit} bytes. A character the charset
     * cannot represent, such as a lone surrogate, is refused rather than replaced. The bytes are
     * counted before any are stored, so that a text too long is refused without allocating for
     * it.
     */
    static byte[] encode(
            String operation, String what, CharSequence text, Charset charset, long limit) {
        // UTF-8 without surrogates, the common case: String's own encoder gives the same bytes,
        // with no character to refuse, and three bytes a character bound the count.
        if (charset.equals(StandardCharsets.UTF_8) && text instanceof String
                && 3L * text.length() <= limit && !holdsSurrogate(text)) {
            return ((String) text).getBytes(StandardCharsets.UTF_8);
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
        byte[] bytes = new byte[(int) count];
        ByteBuffer out = ByteBuffer.wrap(bytes);
        encoder.reset();
        encoder.encode(CharBuffer.wrap(text), out, true);
        encoder.flush(out);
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
     * {@code text} itself when {@code charset} gives every ASCII character its own byte and each
     * character of {@code text} is ASCII, for CallMemory to write as it is; else null, and encode
     * makes its bytes.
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
            if (text.charAt(i) >= 0x80) return null;
        }
        return text;
    }

    // The bytes an argument takes: ASCII text or bytes.
    private static int length(String ascii, byte[] bytes) {
        return ascii != null ? ascii.length() : bytes.length;
    }

    private static void wipe(byte[] bytes) {
        if (bytes != null) Arrays.fill(bytes, (byte) 0);
    }
}
