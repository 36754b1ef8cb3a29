// The .NET binding's Decrypt of a cipher-text string into a string against its floors, for plain
// texts of 8 B, 64 B, 1 KiB, 64 KiB and 1 MiB, then a sweep of sizes that shows any step.
//
// The language floor is what a plain C# program on Mono does to get the same text: one call of an
// empty C function (korin_bench_empty_call) through a delegate of Marshal.GetDelegateForFunctionPointer
// over raw pointers, as the binding calls korin_encrypt_safe, plus the fastest hand-written loop
// from the hexadecimal digits into the string (Mono has no Convert.FromHexString): the 2n digits of
// the plain part, after the six of the header, two digits a character into a new string's own
// characters by a table of digit pairs, every digit checked, each byte becoming the character of
// its value, as a byte of an ASCII text is (a cipher text's digits stand for enciphered bytes, so
// this gives no text).
//
// For information, the native-copy floor moves the same bytes through the same kind of call: the
// string's UTF-8 bytes into native memory, one delegate call of the C library's memcpy of the plain
// text's size, the output read back and made a string (UTF8Encoding both ways); and the library
// call is korin_safe_decrypt alone, through the same kind of delegate, over the cipher text's bytes
// put in native memory once, its output left as bytes: the library's own work and one call, which
// the binding cannot go below; the rest of the binding's time is its marshalling. Native memory is
// allocated once, as the best plain program would.
//
// Each size runs in alternating rounds of all four, each warmed up first; medians are printed.
// The sweep (every 8 * 1.25^k bytes up to 1 MiB, and each size limit of the binding's code +-1)
// times the binding and the language floor and prints the largest ratio between neighbouring sizes
// of binding / floor.
//
//   bench/bindings/dotnet/decrypt_bench.sh BUILD [--short]
// or by hand, in a build with the bindings and the benchmarks:
//   mcs -unsafe -r:bindings/dotnet/Korin.KorinEncrypt.dll -out:DecryptBench.exe DecryptBench.cs
//   KORIN_ENCRYPT_LIBRARY=lib/libkorin_encrypt.so.1 MONO_PATH=bindings/dotnet \
//     taskset -c 10 mono DecryptBench.exe lib/libkorin_empty_call.so [--short]
//
// --short runs a few small rounds, to show that the benchmark works; nothing is checked against a
// time.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Text;
using Korin;

static unsafe class DecryptBench
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate int EmptyCall(byte* first, byte* second, byte* key, int* result);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate byte* Memcpy(byte* destination, byte* source, UIntPtr count);

    // korin_safe_decrypt, mapped as the binding maps it.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate int SafeDecrypt(byte* cipher, UIntPtr cipherLength, byte* key, UIntPtr keyLength, uint flags,
                             byte* output, UIntPtr outputSize, UIntPtr* plainLength, byte* reason,
                             UIntPtr reasonSize);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlopen(string path, int flags);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlsym(IntPtr handle, string name);

    const string Key = "a benchmark key";
    static readonly Encoding utf8 = new UTF8Encoding(false, true);
    static long sink;
    static EmptyCall empty;
    static Memcpy memcpy;
    static SafeDecrypt safeDecrypt;

    static T Function<T>(string library, string name)
    {
        IntPtr handle = dlopen(library, 2);
        IntPtr function = handle == IntPtr.Zero ? IntPtr.Zero : dlsym(handle, name);
        if (function == IntPtr.Zero) throw new EntryPointNotFoundException(library + ": " + name);
        return Marshal.GetDelegateForFunctionPointer<T>(function);
    }

    // The value of each pair of digits below 128, the first one's seven bits low, the second's above
    // them; 0x100 where either is no digit. Of the loops tried (a table of digits, arithmetic on four
    // characters at once, this) it is the fastest on Mono's JIT.
    static readonly ushort[] pairValues = PairValues();

    static int Digit(int c)
    {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    }

    static ushort[] PairValues()
    {
        var values = new ushort[1 << 14];
        for (int high = 0; high < 128; ++high)
            for (int low = 0; low < 128; ++low)
                values[high | low << 7] =
                    (ushort)(Digit(high) < 0 || Digit(low) < 0 ? 0x100 : Digit(high) << 4 | Digit(low));
        return values;
    }

    // The language floor's conversion: the count characters that the 2 * count digits at 'first' of
    // hex stand for, four digits a step (two characters read as one ulong), or an exception for a
    // character that is no digit.
    static string FromHex(string hex, int first, int count)
    {
        string text = new string('\0', count);
        uint seen = 0;
        ulong wide = 0;
        fixed (char* digits = hex)
        fixed (char* characters = text)
        fixed (ushort* values = pairValues)
        {
            ulong* from = (ulong*)(digits + first);
            uint* to = (uint*)characters;
            int pairs = count >> 1;
            for (int i = 0; i < pairs; ++i)
            {
                ulong four = from[i];
                wide |= four;
                uint a = values[(four & 0x7F) | ((four >> 9) & 0x3F80)];
                uint b = values[((four >> 32) & 0x7F) | ((four >> 41) & 0x3F80)];
                seen |= a | b;
                to[i] = a | b << 16;
            }
            if ((count & 1) != 0)
            {
                uint two = ((uint*)(digits + first))[count - 1];
                wide |= two;
                uint value = values[(two & 0x7F) | ((two >> 9) & 0x3F80)];
                seen |= value;
                characters[count - 1] = (char)value;
            }
        }
        if (seen >= 0x100 || (wide & 0xFF80FF80FF80FF80UL) != 0)
            throw new FormatException("not hexadecimal digits");
        return text;
    }

    // What FromHex gives, slowly.
    static string Reference(string hex, int first, int count)
    {
        var text = new StringBuilder();
        for (int i = 0; i < count; ++i) text.Append((char)Convert.ToByte(hex.Substring(first + 2 * i, 2), 16));
        return text.ToString();
    }

    static double PerCallNs(Func<string> work, int calls)
    {
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < calls; ++i) sink += work().Length;
        return watch.Elapsed.Ticks * (1e9 / Stopwatch.Frequency) / calls;
    }

    static double Median(List<double> values)
    {
        var sorted = new List<double>(values);
        sorted.Sort();
        return sorted[sorted.Count / 2];
    }

    // Letters from a fixed sequence, so that every run times the same texts.
    static string PlainText(int size)
    {
        var random = new Random(size);
        var letters = new char[size];
        for (int i = 0; i < size; ++i) letters[i] = (char)('a' + random.Next(26));
        return new string(letters);
    }

    sealed class Case
    {
        public int Size;
        public string Text, Cipher;
        public Func<string> Binding, Floor, NativeCopy, Library;
    }

    // The works for a plain text of size bytes, each checked to give the text (the native copy: its
    // length) before it is timed. memory is the native memory of the largest size, reused.
    static Case Make(int size, byte* memory, byte* keyMemory, int keyLength)
    {
        var c = new Case { Size = size, Text = PlainText(size) };
        string text = c.Text, cipher = c.Cipher = KorinEncrypt.Encrypt(text, Key);
        int cipherLength = cipher.Length, plainSize = (cipherLength - 5) / 2 + 1;
        byte* input = memory, output = memory + cipherLength;
        byte* reason = (byte*)Marshal.AllocHGlobal(96);
        UIntPtr* length = (UIntPtr*)Marshal.AllocHGlobal(sizeof(UIntPtr));
        c.Binding = () => KorinEncrypt.Decrypt(cipher, Key);
        c.Floor = () => {
            sink += empty(input, output, keyMemory, (int*)length);
            return FromHex(cipher, 6, size);
        };
        c.NativeCopy = () => {
            fixed (char* characters = cipher) utf8.GetBytes(characters, cipher.Length, input, cipherLength);
            memcpy(output, input, (UIntPtr)size);
            return utf8.GetString(output, size);
        };
        // Over the cipher text's bytes put in native memory once; the output is left as bytes.
        c.Library = () => {
            int code = safeDecrypt(input, (UIntPtr)cipherLength, keyMemory, (UIntPtr)keyLength, 0, output,
                                   (UIntPtr)plainSize, length, reason, (UIntPtr)96);
            if (code != 0) throw new InvalidOperationException("korin_safe_decrypt: " + code);
            return cipher;
        };
        for (int i = 0; i < cipherLength; ++i) input[i] = (byte)cipher[i];
        bool decrypts = c.Library() == cipher && utf8.GetString(output, (int)*length) == text;
        if (c.Binding() != text || c.Floor() != Reference(cipher, 6, size) ||
            c.NativeCopy() != cipher.Substring(0, size) || !decrypts)
            throw new InvalidOperationException("a work does not give the text of " + size + " bytes");
        return c;
    }

    // Medians of rounds in which each work runs once, the order turning from round to round, after
    // a third as many rounds of warming up.
    static double[] Medians(Func<string>[] works, int rounds, int calls)
    {
        var times = new List<double>[works.Length];
        for (int i = 0; i < works.Length; ++i) times[i] = new List<double>();
        for (int round = -(rounds + 2) / 3; round < rounds; ++round)
            for (int i = 0; i < works.Length; ++i)
            {
                int which = ((round % works.Length + works.Length) + i) % works.Length;
                double ns = PerCallNs(works[which], calls);
                if (round >= 0) times[which].Add(ns);
            }
        var medians = new double[works.Length];
        for (int i = 0; i < works.Length; ++i) medians[i] = Median(times[i]);
        return medians;
    }

    // Calls for some milliseconds of a work on a plain text of size bytes, and at least ten, so that a
    // collection falls into a round's average rather than deciding it.
    static int Calls(int size, double milliseconds)
    {
        return (int)Math.Max(10, milliseconds * 1e6 / (300 + 3.0 * size));
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length < 1)
        {
            Console.Error.WriteLine("usage: DecryptBench.exe EMPTY_CALL_LIBRARY [--short]");
            return 2;
        }
        bool quick = arguments.Length > 1 && arguments[1] == "--short";
        empty = Function<EmptyCall>(arguments[0], "korin_bench_empty_call");
        memcpy = Function<Memcpy>("libc.so.6", "memcpy");
        safeDecrypt = Function<SafeDecrypt>(KorinEncrypt.Library.SafePath, "korin_safe_decrypt");
        byte[] keyBytes = utf8.GetBytes(Key);
        byte* keyMemory = (byte*)Marshal.AllocHGlobal(keyBytes.Length);
        Marshal.Copy(keyBytes, 0, (IntPtr)keyMemory, keyBytes.Length);

        int[] sizes = quick ? new[] { 8, 64, 1024 } : new[] { 8, 64, 1024, 64 << 10, 1 << 20 };
        // Each size limit of the binding's code, in plain-text bytes: the largest scratch array a
        // thread keeps (Scratch.KeptBytes, 4 MiB), which holds the cipher text, key, output and a
        // reason of 96 bytes: 6 + 2n + key + n + 1 + 96.
        int[] limits = { ((4 << 20) - 103 - keyBytes.Length) / 3 };
        var sweep = new SortedSet<int>();
        int largest = quick ? 4096 : 1 << 20;
        if (quick) limits = new int[0];
        for (double size = 8; size <= largest; size *= 1.25) sweep.Add((int)size);
        sweep.Add(largest);
        foreach (int limit in limits)
            for (int near = limit - 1; near <= limit + 1; ++near) sweep.Add(near);
        int most = Math.Max(largest, sweep.Max);
        byte* memory = (byte*)Marshal.AllocHGlobal(6 + 2 * most + most + 2);

        int rounds = quick ? 3 : 31;
        Console.WriteLine(".NET Decrypt(string, string) on Mono {0}, medians of {1} rounds", MonoVersion(), rounds);
        Console.WriteLine("{0,9} {1,12} {2,12} {3,7} {4,14} {5,12}", "plain B", "binding ns", "floor ns", "ratio",
                          "native copy ns", "library ns");
        foreach (int size in sizes)
        {
            Case c = Make(size, memory, keyMemory, keyBytes.Length);
            double[] ns = Medians(new[] { c.Binding, c.Floor, c.NativeCopy, c.Library }, rounds,
                                  quick ? 20 : Calls(size, 20));
            Console.WriteLine("{0,9} {1,12:F0} {2,12:F0} {3,6:F2}x {4,14:F0} {5,12:F0}", size, ns[0], ns[1],
                              ns[0] / ns[1], ns[2], ns[3]);
        }

        int sweepRounds = quick ? 3 : 15;
        Console.WriteLine("Sweep: binding / language floor, medians of {0} rounds", sweepRounds);
        double previous = 0, step = 0;
        int stepFrom = 0, stepTo = 0, previousSize = 0;
        foreach (int size in sweep)
        {
            Case c = Make(size, memory, keyMemory, keyBytes.Length);
            double[] ns = Medians(new[] { c.Binding, c.Floor }, sweepRounds, quick ? 10 : Calls(size, 16));
            double ratio = ns[0] / ns[1];
            Console.WriteLine("{0,9} {1,12:F0} {2,12:F0} {3,6:F2}x", size, ns[0], ns[1], ratio);
            if (previous != 0)
            {
                double jump = Math.Max(ratio / previous, previous / ratio);
                if (jump > step)
                {
                    step = jump;
                    stepFrom = previousSize;
                    stepTo = size;
                }
            }
            previous = ratio;
            previousSize = size;
        }
        Console.WriteLine("Largest step between neighbouring sizes: {0:F2}x ({1} B to {2} B)", step, stepFrom, stepTo);
        return sink == 0 ? 1 : 0;
    }

    static string MonoVersion()
    {
        var type = Type.GetType("Mono.Runtime");
        var name = type == null ? null
                                : type.GetMethod("GetDisplayName", System.Reflection.BindingFlags.NonPublic |
                                                                        System.Reflection.BindingFlags.Static);
        return name == null ? "?" : ((string)name.Invoke(null, null)).Split(' ')[0];
    }
}
