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
 * bound. The text calls take their native memory (CallMemory) as addresses, of the same width:
 * JNA passes a number as it is, where a {@link Pointer} costs it a field read for each. Bound by
 * {@link KorinLibrary} when it loads the library.
 */
final class DirectCalls {
    private DirectCalls() {}

    /** Whether {@code size_t}, and with it a pointer, is 64 bits wide. */
    static final boolean WIDE = Native.SIZE_T_SIZE == 8;

    static void bind(NativeLibrary library) {
        Native.register(WIDE ? Wide.class : Narrow.class, library);
    }

    // The arguments are addresses of native memory and sizes.

    static int encrypt(long plain, long plainLength, long key, long keyLength, long output,
            long outputSize, long cipherLength) {
        return WIDE
                ? Wide.korin_safe_encrypt(
                        plain, plainLength, key, keyLength, output, outputSize, cipherLength)
                : Narrow.korin_safe_encrypt((int) plain, (int) plainLength, (int) key,
                        (int) keyLength, (int) output, (int) outputSize, (int) cipherLength);
    }

    static int decrypt(long cipher, long cipherLength, long key, long keyLength, int flags,
            long output, long outputSize, long plainLength, long reason, long reasonSize) {
        return WIDE
                ? Wide.korin_safe_decrypt(cipher, cipherLength, key, keyLength, flags, output,
                        outputSize, plainLength, reason, reasonSize)
                : Narrow.korin_safe_decrypt((int) cipher, (int) cipherLength, (int) key,
                        (int) keyLength, flags, (int) output, (int) outputSize,
                        (int) plainLength, (int) reason, (int) reasonSize);
    }

    static int compare(long cipher, long cipherLength, long plain, long plainLength, long key,
            long keyLength, int flags, long reason, long reasonSize) {
        return WIDE
                ? Wide.korin_safe_compare(cipher, cipherLength, plain, plainLength, key,
                        keyLength, flags, reason, reasonSize)
                : Narrow.korin_safe_compare((int) cipher, (int) cipherLength, (int) plain,
                        (int) plainLength, (int) key, (int) keyLength, flags, (int) reason,
                        (int) reasonSize);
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

    // The text calls take addresses of native memory (CallMemory); the file calls,
    // made once per file, arrays.
    private static final class Wide {
        static native int korin_safe_encrypt(long plain, long plainLength, long key,
                long keyLength, long output, long outputSize, long cipherLength);

        static native int korin_safe_decrypt(long cipher, long cipherLength, long key,
                long keyLength, int flags, long output, long outputSize, long plainLength,
                long reason, long reasonSize);

        static native int korin_safe_compare(long cipher, long cipherLength, long plain,
                long plainLength, long key, long keyLength, int flags, long reason,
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
        static native int korin_safe_encrypt(int plain, int plainLength, int key, int keyLength,
                int output, int outputSize, int cipherLength);

        static native int korin_safe_decrypt(int cipher, int cipherLength, int key,
                int keyLength, int flags, int output, int outputSize, int plainLength,
                int reason, int reasonSize);

        static native int korin_safe_compare(int cipher, int cipherLength, int plain,
                int plainLength, int key, int keyLength, int flags, int reason,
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
