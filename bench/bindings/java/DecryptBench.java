import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import korin.KorinEncrypt;

/**
 * The Java binding's decrypt of a cipher-text string into a string against its floor, for plain
 * texts of 8 B, 64 B, 1 KiB, 64 KiB and 1 MiB. The floor moves the same bytes through the same
 * kind of call: the string's UTF-8 bytes into native memory, one direct-mapped JNA call of the C
 * library's memcpy from that cipher-text-sized input into a plain-text-sized output, and the
 * output read back and made a string; its memory is allocated once, as the best plain program
 * would. The third column is korin_safe_decrypt itself in the floor's place, direct-mapped over
 * the same memory: the library's own work, which the binding cannot go below.
 *
 * <p>Each size runs in alternating rounds of the three; medians of the rounds are printed, with
 * the binding's ratio to the floor.
 *
 * <pre>
 * KORIN_ENCRYPT_LIBRARY=lib/libkorin_encrypt.so.1 KORIN_ENCRYPT_SAFE_LIBRARY=lib/libkorin_encrypt_safe.so.1 \
 *   taskset -c 2 java -cp /usr/share/java/jna.jar:bindings/java/korin-encrypt.jar \
 *   bench/bindings/java/DecryptBench.java [--short]
 * </pre>
 *
 * --short runs a few small rounds, to show that the benchmark works; nothing is checked against a
 * time.
 */
public final class DecryptBench {
    /** The floor's native call. */
    static final class C {
        static native Pointer memcpy(Pointer destination, Pointer source, long count);
    }

    /** The library's decrypt, direct-mapped as the binding maps it (64-bit size_t). */
    static final class Safe {
        static native int korin_safe_decrypt(Pointer cipher, long cipherLength, Pointer key,
                long keyLength, int flags, Pointer output, long outputSize, Pointer plainLength,
                Pointer reason, long reasonSize);
    }

    private static long sink;

    interface Work {
        String call();
    }

    static double perCallNs(Work work, int calls) {
        long start = System.nanoTime();
        for (int i = 0; i < calls; i++) sink += work.call().length();
        return (System.nanoTime() - start) / (double) calls;
    }

    static double median(List<Double> values) {
        Double[] sorted = values.toArray(new Double[0]);
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    public static void main(String[] arguments) {
        boolean quick = arguments.length > 0 && arguments[0].equals("--short");
        int rounds = quick ? 3 : 31;
        Native.register(C.class, NativeLibrary.getInstance(com.sun.jna.Platform.isWindows() ? "msvcrt" : "c"));
        Native.register(Safe.class, NativeLibrary.getInstance(KorinEncrypt.library().safePath));
        String key = "a benchmark key";
        byte[] keyBytes = key.getBytes(StandardCharsets.UTF_8);
        Memory keyMemory = new Memory(keyBytes.length);
        keyMemory.write(0, keyBytes, 0, keyBytes.length);
        int[] sizes = {8, 64, 1024, 64 * 1024, 1024 * 1024};
        Random random = new Random(1);
        System.out.printf("Java decrypt of a cipher-text string, medians of %d rounds%n", rounds);
        System.out.printf("%10s %14s %14s %8s %16s%n", "plain", "binding ns", "floor ns", "ratio",
                "library call ns");
        for (int size : sizes) {
            char[] letters = new char[size];
            for (int i = 0; i < size; i++) letters[i] = (char) ('a' + random.nextInt(26));
            String text = new String(letters);
            String cipher = KorinEncrypt.encrypt(text, key);
            if (!KorinEncrypt.decrypt(cipher, key).equals(text)) {
                throw new IllegalStateException("the binding does not round-trip " + size);
            }
            int cipherLength = cipher.length();
            int plainSize = (cipherLength - 5) / 2 + 1;
            Memory in = new Memory(cipherLength), out = new Memory(plainSize);
            Memory length = new Memory(8), reason = new Memory(96);
            byte[] plain = new byte[plainSize];
            Work floor = () -> {
                byte[] bytes = cipher.getBytes(StandardCharsets.UTF_8);
                in.write(0, bytes, 0, bytes.length);
                C.memcpy(out, in, size);
                out.read(0, plain, 0, size);
                return new String(plain, 0, size, StandardCharsets.UTF_8);
            };
            Work library = () -> {
                byte[] bytes = cipher.getBytes(StandardCharsets.UTF_8);
                in.write(0, bytes, 0, bytes.length);
                int code = Safe.korin_safe_decrypt(in, bytes.length, keyMemory, keyBytes.length, 0,
                        out, plainSize, length, reason, 96);
                if (code != 0) throw new IllegalStateException("decrypt: " + code);
                int n = (int) length.getLong(0);
                out.read(0, plain, 0, n);
                return new String(plain, 0, n, StandardCharsets.UTF_8);
            };
            Work binding = () -> KorinEncrypt.decrypt(cipher, key);
            if (floor.call().length() != size || !library.call().equals(text)) {
                throw new IllegalStateException("the floor or the library call do not give the text " + size);
            }
            Work[] works = {binding, floor, library};
            List<List<Double>> times = new ArrayList<>();
            for (int i = 0; i < works.length; i++) times.add(new ArrayList<>());
            // Some 20 ms a round for each, after a warm-up of as many rounds.
            int calls = quick ? 50 : Math.max(10, (int) (20_000_000L / (200 + 3L * size)));
            for (int round = -rounds / 3; round < rounds; round++) {
                for (int i = 0; i < works.length; i++) {
                    int which = (round + rounds + i) % works.length;
                    double ns = perCallNs(works[which], calls);
                    if (round >= 0) times.get(which).add(ns);
                }
            }
            double b = median(times.get(0)), f = median(times.get(1)), l = median(times.get(2));
            System.out.printf("%10d %14.0f %14.0f %7.2fx %16.0f%n", size, b, f, b / f, l);
        }
        if (sink == 0) throw new IllegalStateException("nothing was computed");
    }
}
