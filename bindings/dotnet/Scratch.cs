// The text calls' bytes: one array a thread, pinned for a call and wiped of its secrets after it,
// so that a call of any size allocates nothing but its result and takes the same way at every size.
using System;

namespace Korin
{
    static class Scratch
    {
        // A larger array serves its one call and is left to the collector.
        const int KeptBytes = 4 << 20;

        [ThreadStatic] static byte[] kept;

        /// <summary>An array of at least size bytes, the thread's own until Give returns it; a call
        /// made while it is out (from an Encoding's code, say) gets one of its own.</summary>
        public static byte[] Take(long size, string name)
        {
            if (size > KorinSize.MaxArrayLength)
                throw new ArgumentOutOfRangeException(name, size, "longer than the library takes");
            byte[] buffer = kept;
            kept = null;
            if (buffer != null && buffer.Length >= size) return buffer;
            long length = size > KeptBytes ? size : Math.Min(Math.Max(size, buffer == null ? 1024 : 2L * buffer.Length),
                                                             KeptBytes);
            return new byte[length];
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
            if (buffer.Length <= KeptBytes) kept = buffer;
        }
    }
}
