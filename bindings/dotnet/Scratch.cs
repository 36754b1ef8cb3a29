// The text calls' bytes: one array a thread, pinned for a call and wiped of its secrets after it,
// so that a call of any size allocates nothing but its result and takes the same way at every size.
using System;

namespace Korin
{
    static class Scratch
    {
        // The most a thread keeps for good. A larger array is held only weakly between calls: the
        // calls that follow reuse it until a collection takes it, so that a size above this one takes
        // the same way as one below it (a fresh array of some megabytes a call would nearly double its
        // time) and no thread holds such an array once memory is wanted.
        const int KeptBytes = 4 << 20;

        [ThreadStatic] static byte[] kept;
        [ThreadStatic] static WeakReference<byte[]> large;

        /// <summary>An array of at least size bytes, the thread's own until Give returns it; a call
        /// made while it is out (from an Encoding's code, say) gets one of its own.</summary>
        public static byte[] Take(long size, string name)
        {
            if (size > KorinSize.MaxArrayLength)
                throw new ArgumentOutOfRangeException(name, size, "longer than the library takes");
            if (size > KeptBytes) return TakeLarge(size);
            byte[] buffer = kept;
            kept = null;
            if (buffer != null && buffer.Length >= size) return buffer;
            return new byte[Math.Min(Math.Max(size, buffer == null ? 1024 : 2L * buffer.Length), KeptBytes)];
        }

        // An eighth more than asked, so that texts of nearly one size share an array.
        static byte[] TakeLarge(long size)
        {
            byte[] buffer = null;
            if (large != null && large.TryGetTarget(out buffer)) large.SetTarget(null);
            if (buffer != null && buffer.Length >= size) return buffer;
            return new byte[Math.Min(size + size / 8, KorinSize.MaxArrayLength)];
        }

        /// <summary>Zeroes count bytes, eight a step: in Mono, Array.Clear's call into the runtime
        /// costs more than this loop on the short texts that most calls have.</summary>
        public static unsafe void Wipe(byte* bytes, long count)
        {
            long i = 0;
            for (; i + 8 <= count; i += 8) *(ulong*)(bytes + i) = 0;
            for (; i < count; ++i) bytes[i] = 0;
        }

        /// <summary>Takes back an array from Take, its secrets wiped.</summary>
        public static void Give(byte[] buffer)
        {
            if (buffer.Length <= KeptBytes)
                kept = buffer;
            else if (large == null)
                large = new WeakReference<byte[]>(buffer);
            else
                large.SetTarget(buffer);
        }
    }
}
