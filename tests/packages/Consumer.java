// Uses the jar as a user would, with JNA beside it and nothing else: the
// library it carries (JNA extracts it from the class path into the folder
// jna.tmpdir names), a stored cipher text and a round trip.
import com.sun.jna.NativeLibrary;
import java.io.File;
import korin.KorinEncrypt;

public class Consumer {
    static final String KEY = "packaging key";
    static final String STORED = "a1078541530d680f71610e526e116c63661b226a687d"; // "Meet me at the mill"

    static void fail(String message) {
        System.err.println("jar: " + message);
        System.exit(1);
    }

    public static void main(String[] arguments) throws Exception {
        if (!"Meet me at the mill".equals(KorinEncrypt.decrypt(STORED, KEY))) {
            fail("the stored cipher text does not decrypt");
        }
        if (!KorinEncrypt.matches(KorinEncrypt.encrypt("packaged", KEY), "PACKAGED", KEY)) {
            fail("a round trip failed");
        }
        File loaded = NativeLibrary.getInstance("korin_encrypt").getFile();
        File extracted = new File(System.getProperty("jna.tmpdir", "")).getCanonicalFile();
        if (loaded == null || !extracted.equals(loaded.getCanonicalFile().getParentFile())) {
            fail("loaded " + loaded + ", not the copy from the jar");
        }
        System.out.println("jar: " + KorinEncrypt.version() + " from the jar's copy");
    }
}
