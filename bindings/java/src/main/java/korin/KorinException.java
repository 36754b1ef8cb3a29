package korin;

import com.sun.jna.Pointer;

/**
 * A failed operation: {@link #operation()} names it, {@link #code()} is its result code. When the
 * operating system refused a file, {@link #systemError()} is its error number and the cause is
 * the {@code java.nio.file} exception for it ({@link java.nio.file.NoSuchFileException}, {@link
 * java.nio.file.AccessDeniedException}, ...), naming that file; the message is then the
 * library's account of what happened.
 */
public class KorinException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final String operation;
    private final int code;
    private final int systemError;

    public KorinException(String operation, int code) {
        this(operation, code, failureText(operation, code), null);
    }

    /**
     * A failure told by {@code description} instead of the library's message for the code, e.g.
     * that message with the reason.
     */
    public KorinException(String operation, int code, String description, Throwable cause) {
        this(operation, code, 0, description, cause);
    }

    /** A failure of a file the system refused with error number {@code systemError}. */
    public KorinException(
            String operation, int code, int systemError, String description, Throwable cause) {
        super(operation + ": " + description + " (" + code + ")", cause);
        this.operation = operation;
        this.code = code;
        this.systemError = systemError;
    }

    /** The operation: encrypt, decrypt, compare, encrypt_file or decrypt_file. */
    public String operation() {
        return operation;
    }

    /**
     * The library's result code, or one of korin_encrypt_safe's: {@link KorinCode#EMBEDDED_NUL},
     * {@link KorinCode#NUL_IN_PATH}, {@link KorinCode#NOT_A_CIPHER_TEXT}.
     */
    public int code() {
        return code;
    }

    /**
     * The system's error number (errno; GetLastError() on Windows) where the system refused a
     * file, else 0.
     */
    public int systemError() {
        return systemError;
    }

    /**
     * What {@code operation} means by {@code code}, in the library's words, or "unexpected result
     * code" for a code the operation never gives.
     */
    public static String failureText(String operation, int code) {
        String text = message(operation, code);
        return text != null ? text : "unexpected result code";
    }

    /** korin_safe_result_message for {@code operation} and {@code code}; null where it has none. */
    static String message(String operation, int code) {
        KorinEncrypt.library();
        for (int number = 0;; number++) {
            Pointer name = DirectCalls.operationName(number);
            if (name == null) return null;
            if (name.getString(0, "US-ASCII").equals(operation)) {
                Pointer text = DirectCalls.resultMessage(number, code);
                return text != null ? text.getString(0, "UTF-8") : null;
            }
        }
    }
}
