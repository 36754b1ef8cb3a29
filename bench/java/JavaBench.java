import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.DoubleSupplier;
import korin.KorinEncrypt;

/**
 * The Java binding's text calls against their floor, in alternating rounds of one run; medians
 * are printed, and their ratios: encrypt and decrypt of a 64-byte text, each against an empty
 * direct-mapped JNA call with the same arguments plus a loop that hex-encodes the 64 bytes. The
 * arguments are arrays, as a caller would pass them; the binding passes native memory, which JNA
 * does not copy, so the same floor with native memory is timed too, and the ratios to it printed.
 *
 * <pre>
 * java -cp jna.jar:korin-encrypt.jar bench/java/JavaBench.java EMPTY_CALL_LIBRARY [--short]
 * </pre>
 *
 * The library comes from KORIN_ENCRYPT_LIBRARY; EMPTY_CALL_LIBRARY is bench/empty_call.c built.
 * --short runs a few small rounds, to show that the benchmark works; nothing is checked against
 * a time.
 */
public final class JavaBench {
    /** The empty function, direct-mapped as the binding maps the library. */
    static final class EmptyCall {
        static native int korin_bench_empty_call(byte[] first, byte[] second, byte[] key, int[] result);
    }

    /** The same function over native memory, as the binding passes its arguments. */
    static final class EmptyMemoryCall {
        static native int korin_bench_empty_call(
                Pointer first, Pointer second, Pointer key, Pointer result);
    }

    private static final char[] DIGITS = "0123456789abcdef".toCharArray();
    private static long sink;

    static String hex(byte[] bytes) {
        char[] text = new char[2 * bytes.length];
        for (int i = 0; i < bytes.length; i++) {
            text[2 * i] = DIGITS[(bytes[i] >> 4) & 15];
            text[2 * i + 1] = DIGITS[bytes[i] & 15];
        }
        return new String(text);
    }

    static double perCallNs(Runnable work, int calls) {
        long start = System.nanoTime();
        for (int i = 0; i < calls; i++) work.run();
        return (System.nanoTime() - start) / (double) calls;
    }

    static double median(List<Double> values) {
        Double[] sorted = values.toArray(new Double[0]);
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    public static void main(String[] arguments) {
        boolean quick = arguments.length > 1 && arguments[1].equals("--short");
        int rounds = quick ? 3 : 51;
        int calls = quick ? 2000 : 100000;
        Native.register(EmptyCall.class, NativeLibrary.getInstance(arguments[0]));
        Native.register(EmptyMemoryCall.class, NativeLibrary.getInstance(arguments[0]));
        String key = "a benchmark key";
        String text = "The quick brown fox jumps over the lazy dog, twice: 0123456789.!";
        byte[] plain = text.getBytes(StandardCharsets.UTF_8);
        String cipher = KorinEncrypt.encrypt(text, key);
        if (plain.length != 64 || !KorinEncrypt.decrypt(cipher, key).equals(text)) {
            throw new IllegalStateException("the calls do not round-trip");
        }
        byte[] first = Arrays.copyOf(plain, 65);
        byte[] second = new byte[cipher.length() + 1];
        byte[] keyBytes = Arrays.copyOf(key.getBytes(StandardCharsets.UTF_8), key.length() + 1);
        Memory firstMemory = new Memory(first.length), secondMemory = new Memory(second.length);
        Memory keyMemory = new Memory(keyBytes.length), resultMemory = new Memory(4);

        Map<String, DoubleSupplier> timed = new LinkedHashMap<>();
        timed.put("empty JNA call + hex loop", () -> perCallNs(() -> {
            sink += EmptyCall.korin_bench_empty_call(first, second, keyBytes, new int[1]);
            sink += hex(plain).length();
        }, calls));
        timed.put("the same, native memory", () -> perCallNs(() -> {
            sink += EmptyMemoryCall.korin_bench_empty_call(
                    firstMemory, secondMemory, keyMemory, resultMemory);
            sink += hex(plain).length();
        }, calls));
        timed.put("encrypt", () -> perCallNs(() -> sink += KorinEncrypt.encrypt(text, key).length(), calls));
        timed.put("decrypt", () -> perCallNs(() -> sink += KorinEncrypt.decrypt(cipher, key).length(), calls));
        List<String> names = new ArrayList<>(timed.keySet());
        Map<String, List<Double>> times = new LinkedHashMap<>();
        for (String name : names) times.put(name, new ArrayList<>());
        for (int round = 0; round < rounds; round++) {
            for (int i = 0; i < names.size(); i++) {
                String name = names.get((round + i) % names.size());
                times.get(name).add(timed.get(name).getAsDouble());
            }
        }
        double floor = median(times.get(names.get(0)));
        double memoryFloor = median(times.get(names.get(1)));
        System.out.printf("Java text calls, 64 B, medians of %d rounds of %d calls%n", rounds, calls);
        for (String name : names) {
            double value = median(times.get(name));
            String ratio = names.indexOf(name) < 2 ? ""
                    : String.format("  %.2fx the floor, %.2fx with native memory", value / floor,
                            value / memoryFloor);
            System.out.printf("  %-28s %8.0f ns a call%s%n", name, value, ratio);
        }
        if (sink == 0) throw new IllegalStateException("nothing was computed");
    }
}
