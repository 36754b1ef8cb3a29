package korin;

import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;

/**
 * Encrypts or decrypts one text through the Java binding, for the check that every binding reads
 * the others' cipher texts: {@code encrypt PLAIN KEY} prints the cipher text, {@code decrypt
 * CIPHER KEY} the plain text.
 */
public final class CipherTool {
    public static void main(String[] arguments) throws UnsupportedEncodingException {
        if (arguments.length != 3
                || !(arguments[0].equals("encrypt") || arguments[0].equals("decrypt"))) {
            System.err.println("usage: CipherTool encrypt|decrypt TEXT KEY");
            System.exit(2);
        }
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
        try {
            out.println(arguments[0].equals("encrypt")
                    ? KorinEncrypt.encrypt(arguments[1], arguments[2])
                    : KorinEncrypt.decrypt(arguments[1], arguments[2]));
        } catch (KorinException error) {
            System.err.println(error.getMessage());
            System.exit(1);
        }
    }

    private CipherTool() {}
}
