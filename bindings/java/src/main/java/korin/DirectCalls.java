package korin;

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;

/**
 * The library's integer family, bound by JNA's direct mapping: each call goes from the JVM to
 * the library without the reflection and argument conversion of an interface mapping. These are
 * the calls {@link KorinEncrypt} makes; {@link KorinLibrary#integer} keeps the interface for
 * callers that want the raw functions. Bound by {@link KorinLibrary} when it loads the library.
 */
final class DirectCalls {
    private DirectCalls() {}

    static void bind(NativeLibrary library) {
        Native.register(DirectCalls.class, library);
    }

    // The text calls take native memory (CallMemory), the file calls arrays.
    static native int encrypt(Pointer plain, Pointer output, Pointer key, Pointer result);

    static native int decrypt(Pointer cipher, Pointer output, Pointer key, Pointer result);

    static native int compare(Pointer cipher, Pointer plain, Pointer key, Pointer result);

    static native int encryptf(byte[] inputPath, byte[] outputPath, byte[] key, int[] result);

    static native int decryptf(byte[] inputPath, byte[] outputPath, byte[] key, int[] result);

    static native void encrypt_version(byte[] destination);
}
