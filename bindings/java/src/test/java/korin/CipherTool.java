package korin;

import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;

/**
 * One operation through the Java binding, for the checks that run every binding alike:
 * <ul>
 *   <li>{@code encrypt PLAIN KEY} prints the cipher text, {@code decrypt CIPHER KEY} the plain
 *       text (every binding reads the others' cipher texts);
 *   <li>{@code facts} prints the binding's codes and sizes (they are the header's);
 *   <li>{@code encrypt-file INPUT OUTPUT KEY [force]}, {@code decrypt-file ...} exit with 0, or
 *       with 1 after the lines {@code failed CODE ERRNO} and the exception's message on standard
 *       error (the output-safety table);
 *   <li>{@code decrypt-code CIPHER_HEX KEY strict|lenient} decrypts the string whose UTF-8 bytes
 *       CIPHER_HEX spells and prints {@code result CODE}, 0 when it decrypted.
 * </ul>
 */
public final class CipherTool {
    private static final String USAGE = "usage: CipherTool encrypt|decrypt TEXT KEY | facts"
            + " | encrypt-file|decrypt-file INPUT OUTPUT KEY [force]"
            + " | decrypt-code CIPHER_HEX KEY strict|lenient";

    public static void main(String[] arguments)
            throws UnsupportedEncodingException, IllegalAccessException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, "UTF-8");
        String action = arguments.length > 0 ? arguments[0] : "";
        int count = arguments.length;
        if (action.equals("facts") && count == 1) {
            printFacts(out);
        } else if ((action.equals("encrypt") || action.equals("decrypt")) && count == 3) {
            try {
                out.println(action.equals("encrypt")
                        ? KorinEncrypt.encrypt(arguments[1], arguments[2])
                        : KorinEncrypt.decrypt(arguments[1], arguments[2]));
            } catch (KorinException error) {
                err.println(error.getMessage());
                System.exit(1);
            }
        } else if ((action.equals("encrypt-file") || action.equals("decrypt-file"))
                && (count == 4 || (count == 5 && arguments[4].equals("force")))) {
            boolean force = count == 5;
            try {
                if (action.equals("encrypt-file")) {
                    KorinEncrypt.encryptFile(Paths.get(arguments[1]), Paths.get(arguments[2]),
                            arguments[3], StandardCharsets.UTF_8, force);
                } else {
                    KorinEncrypt.decryptFile(Paths.get(arguments[1]), Paths.get(arguments[2]),
                            arguments[3], StandardCharsets.UTF_8, force);
                }
            } catch (KorinException error) {
                err.println("failed " + error.code() + " " + error.systemError());
                err.println(error.getMessage());
                System.exit(1);
            }
        } else if (action.equals("decrypt-code") && count == 4
                && (arguments[3].equals("strict") || arguments[3].equals("lenient"))) {
            String cipher = new String(fromHex(arguments[1]), StandardCharsets.UTF_8);
            int code = KorinCode.OK;
            try {
                KorinEncrypt.decrypt(cipher, arguments[2].getBytes(StandardCharsets.UTF_8),
                        arguments[3].equals("lenient"));
            } catch (KorinException error) {
                code = error.code();
            }
            out.println("result " + code);
        } else {
            err.println(USAGE);
            System.exit(2);
        }
    }

    private static byte[] fromHex(String hex) {
        if (hex.length() % 2 != 0) throw new IllegalArgumentException("odd hex: " + hex);
        byte[] bytes = new byte[hex.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }

    /** Every constant of KorinCode by its name, and both sizes for lengths 0 to 300. */
    private static void printFacts(PrintStream out) throws IllegalAccessException {
        for (Field field : KorinCode.class.getFields()) {
            if (Modifier.isStatic(field.getModifiers()) && field.getType() == int.class) {
                out.println(field.getName() + " " + field.getInt(null));
            }
        }
        StringBuilder cipher = new StringBuilder("CIPHER_TEXT_SIZE");
        StringBuilder plain = new StringBuilder("PLAIN_TEXT_SIZE");
        for (int n = 0; n <= 300; ++n) {
            cipher.append(' ').append(KorinCode.cipherTextSize(n));
            plain.append(' ').append(KorinCode.plainTextSize(n));
        }
        out.println(cipher);
        out.println(plain);
    }

    private CipherTool() {}
}
