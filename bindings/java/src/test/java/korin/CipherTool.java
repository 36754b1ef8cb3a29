package korin;

import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;

/**
 * Encrypts or decrypts one text through the Java binding, for the check that every binding reads
 * the others' cipher texts: {@code encrypt PLAIN KEY} prints the cipher text, {@code decrypt
 * CIPHER KEY} the plain text. {@code facts} prints the binding's codes and sizes, for the check
 * that they are the header's.
 */
public final class CipherTool {
    public static void main(String[] arguments)
            throws UnsupportedEncodingException, IllegalAccessException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
        if (arguments.length == 1 && arguments[0].equals("facts")) {
            printFacts(out);
            return;
        }
        if (arguments.length != 3
                || !(arguments[0].equals("encrypt") || arguments[0].equals("decrypt"))) {
            System.err.println("usage: CipherTool encrypt|decrypt TEXT KEY | facts");
            System.exit(2);
        }
        try {
            out.println(arguments[0].equals("encrypt")
                    ? KorinEncrypt.encrypt(arguments[1], arguments[2])
                    : KorinEncrypt.decrypt(arguments[1], arguments[2]));
        } catch (KorinException error) {
            System.err.println(error.getMessage());
            System.exit(1);
        }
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
