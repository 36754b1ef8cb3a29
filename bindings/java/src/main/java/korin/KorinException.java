package korin;

/** A failed operation: {@link #operation()} names it, {@link #code()} is its result code. */
public class KorinException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final String operation;
    private final int code;

    public KorinException(String operation, int code) {
        super(operation + ": " + failureText(operation, code) + " (" + code + ")");
        this.operation = operation;
        this.code = code;
    }

    /** The operation: encrypt, decrypt, compare, encrypt_file or decrypt_file. */
    public String operation() {
        return operation;
    }

    /** The library's result code, or {@link KorinCode#EMBEDDED_NUL}. */
    public int code() {
        return code;
    }

    private static String failureText(String operation, int code) {
        final String keyTooShort = "key shorter than 5 bytes";
        final String badChecksum = "checksum mismatch: wrong key or damaged cipher text";
        final String outputFailed = "output file cannot be written, or is the input file itself";
        if (code == KorinCode.EMBEDDED_NUL) return "key or text holds a NUL byte";
        switch (operation) {
            case "encrypt":
                if (code == KorinCode.ENCRYPT_KEY_TOO_SHORT) return keyTooShort;
                if (code == KorinCode.ENCRYPT_PLAIN_EMPTY) return "plain text empty";
                break;
            case "decrypt":
            case "compare":
                if (code == KorinCode.DECRYPT_KEY_TOO_SHORT) return keyTooShort;
                if (code == KorinCode.DECRYPT_CIPHER_EMPTY) return "cipher text empty";
                if (code == KorinCode.COMPARE_DIFFERENT) return "texts differ";
                if (code == KorinCode.DECRYPT_CHECKSUM_MISMATCH) return badChecksum;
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
        return "unexpected result code";
    }
}
