package korin;

/**
 * A failed operation: {@link #operation()} names it, {@link #code()} is its result code. When the
 * operating system refused a file, the cause is the {@code java.nio.file} exception that says so
 * ({@link java.nio.file.NoSuchFileException}, {@link java.nio.file.AccessDeniedException}, ...)
 * and the message names the file.
 */
public class KorinException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The five operations, in the order of the tables. */
    static final String[] OPERATIONS = {
        "encrypt", "decrypt", "compare", "encrypt_file", "decrypt_file"
    };

    private final String operation;
    private final int code;

    public KorinException(String operation, int code) {
        this(operation, code, failureText(operation, code), null);
    }

    /**
     * A failure told by {@code description} instead of the table's message, e.g. the table's
     * message with the reason, or which file the system refused and why.
     */
    public KorinException(String operation, int code, String description, Throwable cause) {
        super(operation + ": " + description + " (" + code + ")", cause);
        this.operation = operation;
        this.code = code;
    }

    /** The operation: encrypt, decrypt, compare, encrypt_file or decrypt_file. */
    public String operation() {
        return operation;
    }

    /**
     * The library's result code, or one of the binding's: {@link KorinCode#EMBEDDED_NUL}, {@link
     * KorinCode#NUL_IN_PATH}, {@link KorinCode#NOT_A_CIPHER_TEXT}.
     */
    public int code() {
        return code;
    }

    /** What {@code operation} means by {@code code}, or "unexpected result code". */
    public static String failureText(String operation, int code) {
        String text = message(operation, code);
        return text != null ? text : "unexpected result code";
    }

    /** The table's message for {@code operation} and {@code code}; null where it has none. */
    static String message(String operation, int code) {
        final String keyTooShort = "key shorter than " + KorinCode.MIN_KEY_LENGTH + " bytes";
        final String badChecksum = "checksum mismatch: wrong key or damaged cipher text";
        final String outputFailed = "output file cannot be written, or is the input file itself";
        final boolean fileOperation =
                operation.equals("encrypt_file") || operation.equals("decrypt_file");
        if (code == KorinCode.EMBEDDED_NUL) return "key or text holds a NUL byte";
        if (code == KorinCode.NUL_IN_PATH && fileOperation) return "path holds a NUL byte";
        switch (operation) {
            case "encrypt":
                if (code == KorinCode.ENCRYPT_KEY_TOO_SHORT) return keyTooShort;
                if (code == KorinCode.ENCRYPT_PLAIN_EMPTY) return "plain text empty";
                break;
            case "decrypt":
            case "compare":
                if (code == KorinCode.DECRYPT_KEY_TOO_SHORT) return keyTooShort;
                if (code == KorinCode.DECRYPT_CIPHER_EMPTY) return "cipher text empty";
                if (code == KorinCode.COMPARE_DIFFERENT && operation.equals("compare")) {
                    return "texts differ";
                }
                if (code == KorinCode.DECRYPT_CHECKSUM_MISMATCH) return badChecksum;
                if (code == KorinCode.NOT_A_CIPHER_TEXT) return "not a cipher text";
                break;
            case "encrypt_file":
                if (code == KorinCode.FILE_INPUT_FAILED) {
                    return "input file cannot be opened or read, or changed while read";
                }
                if (code == KorinCode.FILE_OUTPUT_FAILED) return outputFailed;
                if (code == KorinCode.FILE_KEY_TOO_SHORT) return keyTooShort;
                break;
            case "decrypt_file":
                if (code == KorinCode.FILE_INPUT_FAILED) return "input file cannot be opened or read";
                if (code == KorinCode.FILE_OUTPUT_FAILED) return outputFailed;
                if (code == KorinCode.FILE_KEY_TOO_SHORT) return keyTooShort;
                if (code == KorinCode.FILE_CHECKSUM_MISMATCH) {
                    return "checksum mismatch: wrong key, damaged or truncated cipher-text file";
                }
                break;
            default:
                break;
        }
        return null;
    }
}
