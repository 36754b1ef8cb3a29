package korin;

import com.sun.jna.Function;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import com.sun.jna.ptr.IntByReference;
import java.util.Collections;
import java.util.Map;

/**
 * The library's eleven functions over JNA. Strings are NUL-terminated byte arrays.
 *
 * <p>The library is the file named by the environment variable KORIN_ENCRYPT_LIBRARY, else
 * korin_encrypt from JNA's search path (jna.library.path, then the system's library path).
 */
public final class KorinLibrary {
    /** The environment variable that names the library file. */
    public static final String VARIABLE = "KORIN_ENCRYPT_LIBRARY";

    /** The integer family: returns the result code and also stores it in {@code result}. */
    public interface IntegerFamily extends Library {
        int encrypt(byte[] plain, byte[] output, byte[] key, IntByReference result);

        int decrypt(byte[] cipher, byte[] output, byte[] key, IntByReference result);

        int compare(byte[] cipher, byte[] plain, byte[] key, IntByReference result);

        int encryptf(byte[] inputPath, byte[] outputPath, byte[] key, IntByReference result);

        int decryptf(byte[] inputPath, byte[] outputPath, byte[] key, IntByReference result);

        void encrypt_version(byte[] destination);
    }

    /** The text family: writes the result code as text into a 3-byte {@code resultText}. */
    public interface TextFamily extends Library {
        void pencrypt(byte[] plain, byte[] output, byte[] key, byte[] resultText);

        void pdecrypt(byte[] cipher, byte[] output, byte[] key, byte[] resultText);

        void pcompare(byte[] cipher, byte[] plain, byte[] key, byte[] resultText);

        void pencryptf(byte[] inputPath, byte[] outputPath, byte[] key, byte[] resultText);

        void pdecryptf(byte[] inputPath, byte[] outputPath, byte[] key, byte[] resultText);
    }

    /** Where the library was loaded from. */
    public final String path;

    public final IntegerFamily integer;
    public final TextFamily text;

    private KorinLibrary(String path) {
        this.path = path;
        integer = Native.load(path, IntegerFamily.class);
        // On 32-bit Windows the text family is __stdcall, the rest __cdecl;
        // elsewhere there is one convention.
        Map<String, Object> textOptions =
                Platform.isWindows() && !Platform.is64Bit()
                        ? Collections.singletonMap(
                                Library.OPTION_CALLING_CONVENTION, Function.ALT_CONVENTION)
                        : Collections.<String, Object>emptyMap();
        text = Native.load(path, TextFamily.class, textOptions);
        DirectCalls.bind(NativeLibrary.getInstance(path));
    }

    /** Loads the library: KORIN_ENCRYPT_LIBRARY, else the search path. */
    public static KorinLibrary load() {
        String explicit = System.getenv(VARIABLE);
        if (explicit != null && !explicit.isEmpty()) {
            try {
                return new KorinLibrary(explicit);
            } catch (UnsatisfiedLinkError error) {
                throw linkError(VARIABLE + "=" + explicit + " cannot be loaded: ", error);
            }
        }
        try {
            return new KorinLibrary("korin_encrypt");
        } catch (UnsatisfiedLinkError error) {
            throw linkError(
                    "the korin_encrypt library was not found: set "
                            + VARIABLE
                            + " or install it on the library path: ",
                    error);
        }
    }

    private static UnsatisfiedLinkError linkError(String message, UnsatisfiedLinkError cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message + cause.getMessage());
        error.initCause(cause);
        return error;
    }
}
