package korin;

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;

/**
 * The calls of korin_encrypt_safe that {@link KorinEncrypt} makes, bound by JNA's direct
 * mapping: each goes from the JVM to the library without the reflection and argument conversion
 * of an interface mapping. Sizes are {@code size_t}, which direct mapping has no type for, so
 * each function is bound with {@code long} sizes where that is 64 bits wide and {@code int}
 * sizes where it is 32 (32-bit Windows); the methods here take {@code long} and pick the one
 * bound. Bound by {@link KorinLibrary} when it loads the library.
 */
final class DirectCalls {
    private DirectCalls() {}

    /** Whether {@code size_t} is 64 bits wide. */
    static final boolean WIDE = Native.SIZE_T_SIZE == 8;

    static void bind(NativeLibrary library) {
        Native.register(WIDE ? Wide.class : Narrow.class, library);
    }

    static int encrypt(Pointer plain, long plainLength, Pointer key, long keyLength,
            Pointer output, long outputSize, Pointer cipherLength) {
        return WIDE
                ? Wide.korin_safe_encrypt(
                        plain, plainLength, key, keyLength, output, outputSize, cipherLength)
                : Narrow.korin_safe_encrypt(plain, (int) plainLength, key, (int) keyLength,
                        output, (int) outputSize, cipherLength);
    }

    static int decrypt(Pointer cipher, long cipherLength, Pointer key, long keyLength, int flags,
            Pointer output, long outputSize, Pointer plainLength, Pointer reason,
            long reasonSize) {
        return WIDE
                ? Wide.korin_safe_decrypt(cipher, cipherLength, key, keyLength, flags, output,
                        outputSize, plainLength, reason, reasonSize)
                : Narrow.korin_safe_decrypt(cipher, (int) cipherLength, key, (int) keyLength,
                        flags, output, (int) outputSize, plainLength, reason, (int) reasonSize);
    }

    static int compare(Pointer cipher, long cipherLength, Pointer plain, long plainLength,
            Pointer key, long keyLength, int flags, Pointer reason, long reasonSize) {
        return WIDE
                ? Wide.korin_safe_compare(cipher, cipherLength, plain, plainLength, key,
                        keyLength, flags, reason, reasonSize)
                : Narrow.korin_safe_compare(cipher, (int) cipherLength, plain, (int) plainLength,
                        key, (int) keyLength, flags, reason, (int) reasonSize);
    }

    /** korin_safe_decrypt_file when {@code decrypting}, else korin_safe_encrypt_file. */
    static int file(boolean decrypting, byte[] input, byte[] output, byte[] key, int flags,
            int[] systemError, byte[] message) {
        if (WIDE) {
            return decrypting
                    ? Wide.korin_safe_decrypt_file(input, input.length, output, output.length, key,
                            key.length, flags, systemError, message, message.length)
                    : Wide.korin_safe_encrypt_file(input, input.length, output, output.length, key,
                            key.length, flags, systemError, message, message.length);
        }
        return decrypting
                ? Narrow.korin_safe_decrypt_file(input, input.length, output, output.length, key,
                        key.length, flags, systemError, message, message.length)
                : Narrow.korin_safe_encrypt_file(input, input.length, output, output.length, key,
                        key.length, flags, systemError, message, message.length);
    }

    static Pointer resultMessage(int operation, int code) {
        return WIDE ? Wide.korin_safe_result_message(operation, code)
                    : Narrow.korin_safe_result_message(operation, code);
    }

    static Pointer operationName(int operation) {
        return WIDE ? Wide.korin_safe_operation_name(operation)
                    : Narrow.korin_safe_operation_name(operation);
    }

    // The text calls take native memory (CallMemory); the file calls, made once
    // per file, arrays.
    private static final class Wide {
        static native int korin_safe_encrypt(Pointer plain, long plainLength, Pointer key,
                long keyLength, Pointer output, long outputSize, Pointer cipherLength);

        static native int korin_safe_decrypt(Pointer cipher, long cipherLength, Pointer key,
                long keyLength, int flags, Pointer output, long outputSize, Pointer plainLength,
                Pointer reason, long reasonSize);

        static native int korin_safe_compare(Pointer cipher, long cipherLength, Pointer plain,
                long plainLength, Pointer key, long keyLength, int flags, Pointer reason,
                long reasonSize);

        static native int korin_safe_encrypt_file(byte[] input, long inputLength, byte[] output,
                long outputLength, byte[] key, long keyLength, int flags, int[] systemError,
                byte[] message, long messageSize);

        static native int korin_safe_decrypt_file(byte[] input, long inputLength, byte[] output,
                long outputLength, byte[] key, long keyLength, int flags, int[] systemError,
                byte[] message, long messageSize);

        static native Pointer korin_safe_result_message(int operation, int code);

        static native Pointer korin_safe_operation_name(int operation);
    }

    private static final class Narrow {
        static native int korin_safe_encrypt(Pointer plain, int plainLength, Pointer key,
                int keyLength, Pointer output, int outputSize, Pointer cipherLength);

        static native int korin_safe_decrypt(Pointer cipher, int cipherLength, Pointer key,
                int keyLength, int flags, Pointer output, int outputSize, Pointer plainLength,
                Pointer reason, int reasonSize);

        static native int korin_safe_compare(Pointer cipher, int cipherLength, Pointer plain,
                int plainLength, Pointer key, int keyLength, int flags, Pointer reason,
                int reasonSize);

        static native int korin_safe_encrypt_file(byte[] input, int inputLength, byte[] output,
                int outputLength, byte[] key, int keyLength, int flags, int[] systemError,
                byte[] message, int messageSize);

        static native int korin_safe_decrypt_file(byte[] input, int inputLength, byte[] output,
                int outputLength, byte[] key, int keyLength, int flags, int[] systemError,
                byte[] message, int messageSize);

        static native Pointer korin_safe_result_message(int operation, int code);

        static native Pointer korin_safe_operation_name(int operation);
    }
}
