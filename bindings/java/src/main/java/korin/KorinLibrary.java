package korin;

import com.sun.jna.Function;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import com.sun.jna.ptr.IntByReference;
import java.io.File;
import java.util.Collections;
import java.util.Map;

/**
 * korin_encrypt's eleven functions over JNA, whose strings are NUL-terminated byte arrays, and
 * korin_encrypt_safe beside it, which {@link KorinEncrypt} calls.
 *
 * <p>korin_encrypt is the file named by the environment variable KORIN_ENCRYPT_LIBRARY, else
 * korin_encrypt from JNA's search path (jna.library.path, the system's library path, then the
 * class path, where the packaged jar carries it as linux-x86-64/libkorin_encrypt.so and
 * win32-x86[-64]/korin_encrypt.dll). korin_encrypt_safe is the file named by
 * KORIN_ENCRYPT_SAFE_LIBRARY, else the one in korin_encrypt's folder
 * (libkorin_encrypt_safe.so.1, korin_encrypt_safe.dll), else korin_encrypt_safe from the same
 * search path (the jar carries it beside korin_encrypt).
 */
public final class KorinLibrary {
    /** The environment variable that names the korin_encrypt file. */
    public static final String VARIABLE = "KORIN_ENCRYPT_LIBRARY";
    /** The environment variable that names the korin_encrypt_safe file. */
    public static final String SAFE_VARIABLE = "KORIN_ENCRYPT_SAFE_LIBRARY";
    private static final String SAFE_NAME = "korin_encrypt_safe";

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

    /** Where korin_encrypt was loaded from: the file, or the name JNA found. */
    public final String path;
    /** Where korin_encrypt_safe was loaded from. */
    public final String safePath;

    public final IntegerFamily integer;
    public final TextFamily text;

    private KorinLibrary(String path, IntegerFamily integer, TextFamily text, String safePath) {
        this.path = path;
        this.integer = integer;
        this.text = text;
        this.safePath = safePath;
    }

    /**
     * Loads the libraries: korin_encrypt by KORIN_ENCRYPT_LIBRARY, else the search path; then
     * korin_encrypt_safe.
     */
    public static KorinLibrary load() {
        String explicit = System.getenv(VARIABLE);
        boolean named = explicit != null && !explicit.isEmpty();
        String path = named ? explicit : "korin_encrypt";
        IntegerFamily integer;
        TextFamily text;
        try {
            integer = Native.load(path, IntegerFamily.class);
            // On 32-bit Windows the text family is __stdcall, the rest __cdecl;
            // elsewhere there is one convention.
            Map<String, Object> textOptions =
                    Platform.isWindows() && !Platform.is64Bit()
                            ? Collections.singletonMap(
                                    Library.OPTION_CALLING_CONVENTION, Function.ALT_CONVENTION)
                            : Collections.<String, Object>emptyMap();
            text = Native.load(path, TextFamily.class, textOptions);
        } catch (UnsatisfiedLinkError error) {
            throw linkError(named
                            ? VARIABLE + "=" + explicit + " cannot be loaded: "
                            : "the korin_encrypt library was not found: set " + VARIABLE
                                    + " or install it on the library path: ",
                    error);
        }
        NativeLibrary safe = loadSafe(NativeLibrary.getInstance(path).getFile());
        DirectCalls.bind(safe);
        File safeFile = safe.getFile();
        return new KorinLibrary(
                path, integer, text, safeFile != null ? safeFile.getPath() : safe.getName());
    }

    // KORIN_ENCRYPT_SAFE_LIBRARY, else the file beside korin_encrypt's, else the search path.
    private static NativeLibrary loadSafe(File besides) {
        String explicit = System.getenv(SAFE_VARIABLE);
        if (explicit != null && !explicit.isEmpty()) {
            try {
                return NativeLibrary.getInstance(explicit);
            } catch (UnsatisfiedLinkError error) {
                throw linkError(SAFE_VARIABLE + "=" + explicit + " cannot be loaded: ", error);
            }
        }
        File folder = besides != null ? besides.getAbsoluteFile().getParentFile() : null;
        if (folder != null) {
            File beside = new File(folder, safeFileName());
            if (beside.isFile()) return NativeLibrary.getInstance(beside.getPath());
        }
        try {
            return NativeLibrary.getInstance(SAFE_NAME);
        } catch (UnsatisfiedLinkError error) {
            throw linkError("the " + SAFE_NAME + " library was not found: set " + SAFE_VARIABLE
                            + " or install it beside korin_encrypt or on the library path: ",
                    error);
        }
    }

    // The file name the build gives korin_encrypt_safe on this platform.
    private static String safeFileName() {
        if (Platform.isWindows()) return SAFE_NAME + ".dll";
        if (Platform.isLinux()) return "lib" + SAFE_NAME + ".so.1";
        return System.mapLibraryName(SAFE_NAME);
    }

    private static UnsatisfiedLinkError linkError(String message, UnsatisfiedLinkError cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message + cause.getMessage());
        error.initCause(cause);
        return error;
    }
}
