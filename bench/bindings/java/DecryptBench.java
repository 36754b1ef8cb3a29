import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import java.lang.ref.Reference;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.Random;
import java.util.TreeSet;
import korin.KorinEncrypt;

/**
 * The Java binding's decrypt of a cipher-text string into a string against its floors, for plain
 * texts of 8 B, 64 B, 1 KiB, 64 KiB and 1 MiB, then a sweep of sizes for steps.
 *
 * <ul>
 *   <li>language floor: one direct-mapped JNA call of an empty C function (bench/empty_call.c),
 *       mapped and given native memory as the binding maps korin_safe_decrypt, plus Java's own
 *       way of turning the digits into the string: {@code HexFormat.of().parseHex} of the digits
 *       after the 6-digit header (as many as the cipher text's plain part) and {@code new
 *       String(bytes, UTF_8)}. The digits it parses are the plain text's bytes in hexadecimal
 *       behind the cipher text's header, a string of the cipher text's length, so that it makes
 *       the same ASCII string the binding returns and is checked to.
 *   <li>native-copy floor: the same bytes through the same kind of call: the cipher text's UTF-8
 *       bytes into native memory, one direct-mapped call of the C library's memcpy of the plain
 *       text's size, read back and made a string; its memory allocated once.
 *   <li>10-arg floor, for information when its library is given: the language floor with an
 *       empty function of korin_safe_decrypt's ten arguments (shaped_empty_call.c) in place of
 *       the four-argument one, since JNA's price for a call grows with its arguments.
 *   <li>library call: korin_safe_decrypt itself, direct-mapped as the binding maps it, over
 *       memory prepared once (the cipher text's bytes and the key already there): the library's
 *       own work and the call's, which the binding cannot go below.
 * </ul>
 *
 * <p>Each size runs in alternating rounds of the works, each warmed up first; medians of the
 * rounds are printed, with the binding's ratio to the language floor. The sweep times the binding
 * and the language floor at every size 8 * 1.25^k up to 1 MiB and at each size limit of the
 * binding's memory (read from korin.CallMemory) and 1 byte either side, and prints the largest
 * ratio between neighbouring sizes of binding / floor, where a step in the binding shows as a
 * jump; the same against the library call, which shows the binding's part alone.
 *
 * <pre>
 * taskset -c 8 bench/bindings/java/decrypt_bench.sh BUILD [--short]
 * </pre>
 *
 * runs it over a Release build with -DKORIN_ENCRYPT_BUILD_BENCHMARKS=ON (which builds the empty
 * call), or by hand, in such a build's folder:
 *
 * <pre>
 * KORIN_ENCRYPT_LIBRARY=lib/libkorin_encrypt.so.1 KORIN_ENCRYPT_SAFE_LIBRARY=lib/libkorin_encrypt_safe.so.1 \
 *   taskset -c 8 java -cp /usr/share/java/jna.jar:bindings/java/korin-encrypt.jar \
 *   bench/bindings/java/DecryptBench.java lib/libkorin_empty_call.so [SHAPED_EMPTY_CALL_LIBRARY] [--short]
 * </pre>
 *
 * --short runs a few small rounds, to show that the benchmark works; nothing is checked against a
 * time.
 */
public final class DecryptBench {
    /** The native-copy floor's call. */
    static final class C {
        static native Pointer memcpy(Pointer destination, Pointer source, long count);
    }

    /** The library's decrypt, direct-mapped as the binding maps it (64-bit size_t). */
    static final class Safe {
        static native int korin_safe_decrypt(long cipher, long cipherLength, long key,
                long keyLength, int flags, long output, long outputSize, long plainLength,
                long reason, long reasonSize);
    }

    /** The empty function, mapped as the binding maps the library: addresses as numbers. */
    static final class Empty {
        static native int korin_bench_empty_call(long first, long second, long key, long result);
    }

    /** The empty function of korin_safe_decrypt's ten arguments, mapped the same way. */
    static final class Shaped {
        static native int korin_bench_shaped_empty_call(long cipher, long cipherLength, long key,
                long keyLength, int flags, long output, long outputSize, long plainLength,
                long reason, long reasonSize);
    }

    private static final HexFormat HEX = HexFormat.of();
    private static final String KEY = "a benchmark key";
    private static long sink;

    /** A timed work: the string it makes, or null for the library call, which makes none. */
    interface Work {
        String call();
    }

    /** The four works at one plain-text size. */
    static final class Case {
        final int size;
        final String text;
        final Work binding, language, shaped, nativeCopy, library;
        // The native memory the works pass by address, held while they run.
        final Memory[] held;

        Case(int size, Random random, Memory keyMemory, int keyLength, boolean shapedCall) {
            this.size = size;
            char[] letters = new char[size];
            for (int i = 0; i < size; i++) letters[i] = (char) ('a' + random.nextInt(26));
            text = new String(letters);
            String cipher = KorinEncrypt.encrypt(text, KEY);
            int cipherLength = cipher.length();
            int plainSize = (cipherLength - 5) / 2 + 1;
            String digits = cipher.substring(0, 6) + HEX.formatHex(text.getBytes(StandardCharsets.UTF_8));
            Memory in = new Memory(cipherLength), out = new Memory(plainSize);
            Memory length = new Memory(8), reason = new Memory(96);
            long inAddress = Pointer.nativeValue(in), outAddress = Pointer.nativeValue(out);
            long keyAddress = Pointer.nativeValue(keyMemory);
            long lengthAddress = Pointer.nativeValue(length), reasonAddress = Pointer.nativeValue(reason);
            held = new Memory[] {in, out, length, reason, keyMemory};
            byte[] plain = new byte[plainSize];
            binding = () -> KorinEncrypt.decrypt(cipher, KEY);
            language = () -> {
                if (Empty.korin_bench_empty_call(inAddress, outAddress, keyAddress, lengthAddress) != 0) {
                    throw new IllegalStateException("the empty call");
                }
                return new String(HEX.parseHex(digits, 6, digits.length()), StandardCharsets.UTF_8);
            };
            shaped = () -> {
                if (Shaped.korin_bench_shaped_empty_call(inAddress, cipherLength, keyAddress, keyLength, 0,
                            outAddress, plainSize, lengthAddress, reasonAddress, 96) != 0) {
                    throw new IllegalStateException("the empty call");
                }
                return new String(HEX.parseHex(digits, 6, digits.length()), StandardCharsets.UTF_8);
            };
            nativeCopy = () -> {
                byte[] bytes = cipher.getBytes(StandardCharsets.UTF_8);
                in.write(0, bytes, 0, bytes.length);
                C.memcpy(out, in, size);
                out.read(0, plain, 0, size);
                return new String(plain, 0, size, StandardCharsets.UTF_8);
            };
            byte[] cipherBytes = cipher.getBytes(StandardCharsets.UTF_8);
            library = () -> {
                int code = Safe.korin_safe_decrypt(inAddress, cipherBytes.length, keyAddress, keyLength, 0,
                        outAddress, plainSize, lengthAddress, reasonAddress, 96);
                if (code != 0) throw new IllegalStateException("decrypt: " + code);
                return null;
            };
            boolean right = binding.call().equals(text) && language.call().equals(text)
                    && (!shapedCall || shaped.call().equals(text)) && nativeCopy.call().length() == size;
            in.write(0, cipherBytes, 0, cipherBytes.length);
            library.call();
            out.read(0, plain, 0, size);
            if (!right || length.getLong(0) != size
                    || !new String(plain, 0, size, StandardCharsets.UTF_8).equals(text)) {
                throw new IllegalStateException("a work does not give the text of " + size + " bytes");
            }
        }
    }

    static double perCallNs(Work work, int calls) {
        long start = System.nanoTime();
        for (int i = 0; i < calls; i++) {
            String result = work.call();
            sink += result == null ? 1 : result.length();
        }
        return (System.nanoTime() - start) / (double) calls;
    }

    static double median(List<Double> values) {
        Double[] sorted = values.toArray(new Double[0]);
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    /**
     * Medians of alternating rounds of {@code works}, each round some {@code roundNs} of calls of
     * each, after a warm-up of a third as many rounds.
     */
    static double[] medians(Work[] works, int rounds, double roundNs, boolean quick) {
        int[] calls = new int[works.length];
        for (int i = 0; i < works.length; i++) {
            perCallNs(works[i], 20);
            double estimate = perCallNs(works[i], 20);
            calls[i] = quick ? 20 : (int) Math.max(5, Math.min(1_000_000, roundNs / estimate));
        }
        List<List<Double>> times = new ArrayList<>();
        for (int i = 0; i < works.length; i++) times.add(new ArrayList<>());
        for (int round = -Math.max(1, rounds / 3); round < rounds; round++) {
            for (int i = 0; i < works.length; i++) {
                int which = Math.floorMod(round + i, works.length);
                double ns = perCallNs(works[which], calls[which]);
                if (round >= 0) times.get(which).add(ns);
            }
        }
        double[] result = new double[works.length];
        for (int i = 0; i < works.length; i++) result[i] = median(times.get(i));
        return result;
    }

    /** The binding's size limits (korin.CallMemory's int constants named in LIMITS), if any. */
    static List<Integer> limits() {
        List<Integer> limits = new ArrayList<>();
        try {
            Class<?> memory = Class.forName("korin.CallMemory");
            for (String name : new String[] {"KEPT", "SPARE_LIMIT"}) {
                try {
                    Field field = memory.getDeclaredField(name);
                    field.setAccessible(true);
                    limits.add(field.getInt(null));
                } catch (NoSuchFieldException absent) {
                    // not a limit of this version
                }
            }
        } catch (ReflectiveOperationException absent) {
            // no such class: no limits to add
        }
        return limits;
    }

    public static void main(String[] arguments) {
        List<String> libraries = new ArrayList<>(Arrays.asList(arguments));
        boolean quick = libraries.remove("--short");
        if (libraries.isEmpty() || libraries.size() > 2) {
            throw new IllegalArgumentException(
                    "usage: DecryptBench EMPTY_CALL_LIBRARY [SHAPED_EMPTY_CALL_LIBRARY] [--short]");
        }
        boolean shapedCall = libraries.size() == 2;
        int rounds = quick ? 3 : 31;
        Native.register(C.class, NativeLibrary.getInstance(com.sun.jna.Platform.isWindows() ? "msvcrt" : "c"));
        Native.register(Safe.class, NativeLibrary.getInstance(KorinEncrypt.library().safePath));
        Native.register(Empty.class, NativeLibrary.getInstance(libraries.get(0)));
        if (shapedCall) Native.register(Shaped.class, NativeLibrary.getInstance(libraries.get(1)));
        byte[] keyBytes = KEY.getBytes(StandardCharsets.UTF_8);
        Memory keyMemory = new Memory(keyBytes.length);
        keyMemory.write(0, keyBytes, 0, keyBytes.length);
        Random random = new Random(1);

        System.out.printf("Java %s decrypt of a cipher-text string, medians of %d rounds%n",
                System.getProperty("java.version"), rounds);
        System.out.printf("%10s %12s %12s %7s %12s %12s%s%n", "plain", "binding ns", "language ns",
                "ratio", "n.copy ns", "library ns", shapedCall ? "  10-arg floor ns   ratio" : "");
        int[] sizes = quick ? new int[] {8, 1024} : new int[] {8, 64, 1024, 64 * 1024, 1024 * 1024};
        // Every work warmed up at a small and a middle size first, so that the first size timed
        // does not time the compiler.
        for (int size : new int[] {8, 1024, 8}) {
            Case c = new Case(size, random, keyMemory, keyBytes.length, shapedCall);
            medians(shapedCall ? new Work[] {c.binding, c.language, c.nativeCopy, c.library, c.shaped}
                               : new Work[] {c.binding, c.language, c.nativeCopy, c.library},
                    rounds, 3e6, quick);
        }
        for (int size : sizes) {
            Case c = new Case(size, random, keyMemory, keyBytes.length, shapedCall);
            Work[] works = shapedCall ? new Work[] {c.binding, c.language, c.nativeCopy, c.library, c.shaped}
                                      : new Work[] {c.binding, c.language, c.nativeCopy, c.library};
            double[] t = medians(works, rounds, 20e6, quick);
            System.out.printf("%10d %12.0f %12.0f %6.2fx %12.0f %12.0f%s%n", size, t[0], t[1], t[0] / t[1],
                    t[2], t[3], shapedCall ? String.format("  %14.0f %6.2fx", t[4], t[0] / t[4]) : "");
            Reference.reachabilityFence(c);
        }

        // The sweep: binding / floor at each size, and its largest change between neighbours.
        TreeSet<Integer> sweep = new TreeSet<>();
        int top = quick ? 4096 : 1 << 20;
        for (double s = 8; s <= top; s *= 1.25) sweep.add((int) Math.round(s));
        sweep.add(top);
        for (int limit : limits()) {
            // A limit on the plain text's bytes, alone and with its NUL, and on the cipher
            // text's (6 + 2n).
            for (int plain : new int[] {limit - 1, limit, (limit - 6) / 2}) {
                for (int d = -1; d <= 1; d++) {
                    if (plain + d >= 1 && plain + d <= top) sweep.add(plain + d);
                }
            }
        }
        int sweepRounds = quick ? 1 : 9;
        // The works of the sweep, warmed up again at a few sizes: what the table timed alone
        // compiled them for its own mix.
        for (int size : new int[] {8, 1024, 8}) {
            Case c = new Case(size, random, keyMemory, keyBytes.length, false);
            medians(new Work[] {c.binding, c.language, c.library}, sweepRounds, 3e6, quick);
        }
        System.out.printf("%nSweep, medians of %d rounds%n%10s %12s %12s %7s %12s %7s%n", sweepRounds,
                "plain", "binding ns", "language ns", "ratio", "library ns", "ratio");
        double worst = 1, worstLibrary = 1, previous = 0, previousLibrary = 0;
        int worstAt = 0, worstLibraryAt = 0, last = 0;
        for (int size : sweep) {
            Case c = new Case(size, random, keyMemory, keyBytes.length, false);
            double[] t = medians(new Work[] {c.binding, c.language, c.library}, sweepRounds, 3e6, quick);
            double ratio = t[0] / t[1], libraryRatio = t[0] / t[2];
            System.out.printf("%10d %12.0f %12.0f %6.2fx %12.0f %6.2fx%n", size, t[0], t[1], ratio, t[2],
                    libraryRatio);
            Reference.reachabilityFence(c);
            if (previous > 0) {
                double step = Math.max(ratio / previous, previous / ratio);
                if (step > worst) {
                    worst = step;
                    worstAt = last;
                }
                double libraryStep = Math.max(libraryRatio / previousLibrary, previousLibrary / libraryRatio);
                if (libraryStep > worstLibrary) {
                    worstLibrary = libraryStep;
                    worstLibraryAt = last;
                }
            }
            previous = ratio;
            previousLibrary = libraryRatio;
            last = size;
        }
        System.out.printf("largest step of binding / language floor between neighbouring sizes: %.3fx (after %d B)%n",
                worst, worstAt);
        System.out.printf("largest step of binding / library call between neighbouring sizes: %.3fx (after %d B)%n",
                worstLibrary, worstLibraryAt);
        if (sink == 0) throw new IllegalStateException("nothing was computed");
    }
}
