package korin;

/** The library's result codes. A value's meaning depends on the operation. */
public final class KorinCode {
    public static final int OK = 0;
    public static final int ENCRYPT_KEY_TOO_SHORT = -3;
    public static final int ENCRYPT_PLAIN_EMPTY = -4;
    public static final int DECRYPT_KEY_TOO_SHORT = -1;
    public static final int DECRYPT_CIPHER_EMPTY = -2;
    public static final int DECRYPT_CHECKSUM_MISMATCH = -6;
    public static final int COMPARE_DIFFERENT = -5;
    public static final int FILE_INPUT_FAILED = -1;
    public static final int FILE_OUTPUT_FAILED = -2;
    public static final int FILE_KEY_TOO_SHORT = -3;
    public static final int FILE_CHECKSUM_MISMATCH = -6;
    /** korin_encrypt_safe's: a key or text held a NUL byte, which korin_encrypt ends it at. */
    public static final int EMBEDDED_NUL = 100;
    /** korin_encrypt_safe's: a path held a NUL byte. */
    public static final int NUL_IN_PATH = 101;
    /** korin_encrypt_safe's: a cipher text not of 6 + 2n hexadecimal digits, refused unread. */
    public static final int NOT_A_CIPHER_TEXT = 102;

    /** Bytes a key must hold. */
    public static final int MIN_KEY_LENGTH = 5;
    /** Bytes a result-text buffer must hold. */
    public static final int RESULT_TEXT_SIZE = 3;
    /** Bytes the version text takes, terminator included. */
    public static final int VERSION_TEXT_SIZE = 20;

    /**
     * Bytes the output of encrypt needs for a plain text of {@code n} bytes.
     *
     * @throws IllegalArgumentException when that is more than an {@code int} holds
     */
    public static int cipherTextSize(int n) {
        long size = 6 + 2L * n + 1;
        if (size > Integer.MAX_VALUE) {
            throw new IllegalArgumentException(
                    "a plain text of " + n + " bytes has a cipher text of more than 2^31 bytes");
        }
        return (int) size;
    }

    /** Bytes the output of decrypt needs for a cipher text of {@code length} characters. */
    public static int plainTextSize(int length) {
        return length < 7 ? 1 : (length - 5) / 2 + 1;
    }

    private KorinCode() {}
}
