package korin;

/**
 * A failed operation: {@link #operation()} names it, {@link #code()} is its result code. When the
 * operating system refused a file, the cause is the {@code java.nio.file} exception that says so
 * ({@link java.nio.file.NoSuchFileException}, {@link java.nio.file.AccessDeniedException}, ...)
 * and the message names the file.
 */
public class KorinException extends RuntimeException {
    private static final long serialVersionUID = 1L;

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

    /** What {@code operation} means by {@code code}, or the words for an unexpected code. */
    public static String failureText(String operation, int code) {
        String text = message(operation, code);
        return text != null ? text : KorinMessages.UNEXPECTED;
    }

    /**
     * The table's message for {@code operation} and {@code code} (the C++ API's table, which the
     * build writes into KorinMessages); null where it has none.
     */
    static String message(String operation, int code) {
        // A key or text holding a NUL byte reads the same whatever the operation.
        if (code == KorinCode.EMBEDDED_NUL) operation = "encrypt";
        return KorinMessages.find(operation, code);
    }
}
