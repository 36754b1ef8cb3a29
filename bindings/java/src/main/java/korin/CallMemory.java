package korin;

import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.util.Arrays;

/**
 * Native memory for the text calls of one thread. The library's arguments are written into it
 * and its output read from it, so that a call passes addresses instead of arrays, which JNA
 * would copy into fresh native memory and out again (leaving the copies of keys and texts
 * unwiped when it frees them). Every byte a call used is wiped before the call returns. A
 * thread keeps its memory for its next call while each region stays within {@link #KEPT}
 * bytes; a larger call gets memory of its own, freed when it is done.
 */
final class CallMemory {
    /** The most bytes a region keeps between calls. */
    static final int KEPT = 1 << 14;

    private static final ThreadLocal<CallMemory> THREAD = ThreadLocal.withInitial(CallMemory::new);
    private static final byte[] ZEROS = new byte[1024];

    /** The library's first argument, its second (mostly the output), the key. */
    final Region first = new Region(), second = new Region(), key = new Region();
    /** The integer result the library also stores. */
    final Memory result = new Memory(4);
    /** The bytes the library may write into the second region, for the caller to read. */
    int outputSize;
    private byte[] staging = new byte[256];
    private int stagingUsed;
    private final boolean kept;

    private CallMemory() {
        this(true);
    }

    private CallMemory(boolean kept) {
        this.kept = kept;
    }

    /** The thread's memory, or memory of the call's own when the thread's would grow too large. */
    static CallMemory acquire(int firstSize, int secondSize, int keySize) {
        if (firstSize > KEPT || secondSize > KEPT || keySize > KEPT) return new CallMemory(false);
        return THREAD.get();
    }

    /**
     * The first {@code length} bytes of the second region, copied into an array of the call's
     * that is wiped with the rest.
     */
    byte[] output(int length) {
        if (staging.length < length) {
            Arrays.fill(staging, (byte) 0);
            staging = new byte[length];
        }
        second.bytes.position(0);
        second.bytes.get(staging, 0, length);
        stagingUsed = Math.max(stagingUsed, length);
        return staging;
    }

    /** Wipes what the call wrote and what the library wrote; frees memory that is not kept. */
    void release() {
        first.wipe();
        second.wipe();
        key.wipe();
        Arrays.fill(staging, 0, stagingUsed, (byte) 0);
        stagingUsed = 0;
        if (!kept) {
            first.free();
            second.free();
            key.free();
            result.close();
        }
    }

    /** One argument's native memory, grown as needed, with a view for Java's bulk copies. */
    static final class Region {
        private Memory memory;
        private ByteBuffer bytes;
        private int used;

        /** The start of the region, which holds at least {@code size} bytes. */
        Pointer reserve(int size) {
            if (memory == null || memory.size() < size) {
                wipe();
                free();
                memory = new Memory(Math.max(size, 64));
                bytes = memory.getByteBuffer(0, memory.size());
            }
            used = Math.max(used, size);
            return memory;
        }

        /**
         * Writes {@code ascii}, whose characters are ASCII and not NUL, as bytes with a
         * terminator; or, when it is null, {@code terminated} as it is.
         */
        Pointer put(String ascii, byte[] terminated) {
            if (ascii == null) {
                reserve(terminated.length);
                bytes.position(0);
                bytes.put(terminated);
                return memory;
            }
            int length = ascii.length();
            reserve(length + 1);
            for (int i = 0; i < length; i++) bytes.put(i, (byte) ascii.charAt(i));
            bytes.put(length, (byte) 0);
            return memory;
        }

        private void wipe() {
            if (memory == null) return;
            bytes.position(0);
            while (used > 0) {
                int step = Math.min(used, ZEROS.length);
                bytes.put(ZEROS, 0, step);
                used -= step;
            }
        }

        private void free() {
            if (memory != null) memory.close();
            memory = null;
            bytes = null;
        }
    }
}
