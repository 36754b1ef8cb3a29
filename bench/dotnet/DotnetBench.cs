// The .NET binding's text calls against their floor, in alternating rounds of one run; medians
// are printed, and their ratios: Encrypt and Decrypt of a 64-byte text, each against an empty
// native function called through a delegate, as the binding calls the library, plus a loop
// that hex-encodes the 64 bytes.
//
//   mcs -unsafe -r:Korin.KorinEncrypt.dll -out:DotnetBench.exe bench/dotnet/DotnetBench.cs
//   mono DotnetBench.exe EMPTY_CALL_LIBRARY [--short]
//
// The library comes from KORIN_ENCRYPT_LIBRARY; EMPTY_CALL_LIBRARY is bench/empty_call.c built.
// --short runs a few small rounds, to show that the benchmark works; nothing is checked against
// a time.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Text;
using Korin;

static class DotnetBench
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    unsafe delegate int EmptyCall(byte* first, byte* second, byte* key, int* result);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlopen(string path, int flags);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlsym(IntPtr handle, string name);

    static long sink;
    const string Digits = "0123456789abcdef";

    static string Hex(byte[] bytes)
    {
        var text = new char[2 * bytes.Length];
        for (int i = 0; i < bytes.Length; ++i)
        {
            text[2 * i] = Digits[bytes[i] >> 4];
            text[2 * i + 1] = Digits[bytes[i] & 15];
        }
        return new string(text);
    }

    static double PerCallNs(Action work, int calls)
    {
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < calls; ++i) work();
        return watch.Elapsed.TotalMilliseconds * 1e6 / calls;
    }

    static double Median(List<double> values)
    {
        var sorted = new List<double>(values);
        sorted.Sort();
        return sorted[sorted.Count / 2];
    }

    static unsafe void Floor(EmptyCall empty, byte[] plain)
    {
        byte* first = stackalloc byte[65];
        byte* second = stackalloc byte[135];
        byte* key = stackalloc byte[16];
        int result;
        sink += empty(first, second, key, &result);
        sink += Hex(plain).Length;
    }

    static int Main(string[] arguments)
    {
        bool quick = arguments.Length > 1 && arguments[1] == "--short";
        int rounds = quick ? 3 : 51;
        int calls = quick ? 2000 : 100000;
        IntPtr handle = dlopen(arguments[0], 2);
        IntPtr function = handle == IntPtr.Zero ? IntPtr.Zero : dlsym(handle, "korin_bench_empty_call");
        if (function == IntPtr.Zero) throw new DllNotFoundException(arguments[0]);
        var empty = Marshal.GetDelegateForFunctionPointer<EmptyCall>(function);
        const string key = "a benchmark key";
        const string text = "The quick brown fox jumps over the lazy dog, twice: 0123456789.!";
        byte[] plain = Encoding.UTF8.GetBytes(text);
        string cipher = KorinEncrypt.Encrypt(text, key);
        if (plain.Length != 64 || KorinEncrypt.Decrypt(cipher, key) != text)
            throw new InvalidOperationException("the calls do not round-trip");

        var names = new[] { "empty delegate call + hex loop", "Encrypt", "Decrypt" };
        var timed = new Func<double>[] {
            () => PerCallNs(() => Floor(empty, plain), calls),
            () => PerCallNs(() => sink += KorinEncrypt.Encrypt(text, key).Length, calls),
            () => PerCallNs(() => sink += KorinEncrypt.Decrypt(cipher, key).Length, calls),
        };
        var times = new List<double>[names.Length];
        for (int i = 0; i < names.Length; ++i) times[i] = new List<double>();
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < names.Length; ++i)
            {
                int which = (round + i) % names.Length;
                times[which].Add(timed[which]());
            }
        double floor = Median(times[0]);
        Console.WriteLine(".NET text calls, 64 B, medians of {0} rounds of {1} calls", rounds, calls);
        for (int i = 0; i < names.Length; ++i)
        {
            double value = Median(times[i]);
            string ratio = i == 0 ? "" : string.Format("  {0:F2}x the floor", value / floor);
            Console.WriteLine("  {0,-32} {1,8:F0} ns a call{2}", names[i], value, ratio);
        }
        return sink == 0 ? 1 : 0;
    }
}
