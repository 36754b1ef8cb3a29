package korin;

import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Native memory for the text calls of one thread. The library's arguments are written into it
 * and its output read from it, so that a call passes addresses instead of arrays, which JNA
 * would copy into fresh native memory and out again (leaving the copies of keys and texts
 * unwiped when it frees them); the calls get the addresses as numbers (DirectCalls). Every byte
 * of a key or plain text a call used is wiped before the call returns; a cipher text, which is
 * what is stored, is not.
 *
 * <p>A thread keeps memory of up to {@link #KEPT} bytes for each argument. A larger call takes
 * the process's one spare block for that argument, or allocates one, and leaves it as the spare
 * when done (up to {@link #SPARE_LIMIT} bytes): so large texts in a row reuse their memory, whose
 * fresh pages would otherwise cost as much as the library's work, while the process keeps at
 * most one such block per argument however many threads it has.
 *
 * <p>Arrays go in and out through a ByteBuffer view up to {@link #KEPT} bytes and through JNA's
 * copies (one native memcpy) above, where those are the faster: the two cost about the same
 * there, so a call's time does not jump at that size. A cipher-text string goes in a chunk at a
 * time (see {@link #putCipher(String)}).
 */
final class CallMemory {
    /** The most bytes a thread keeps for an argument between calls. */
    static final int KEPT = 1 << 14;
    /** The most bytes a spare block keeps between calls. */
    static final int SPARE_LIMIT = 1 << 23;
    /** Characters of a cipher-text string moved into native memory at a time. */
    static final int CHUNK = 1 << 12;
    /** Bytes of the reason a text is not a cipher text (KORIN_SAFE_REASON_SIZE). */
    static final int REASON_SIZE = 96;

    private static final ThreadLocal<CallMemory> THREAD = ThreadLocal.withInitial(CallMemory::new);
    private static final AtomicReference<Block> FIRST_SPARE = new AtomicReference<>();
    private static final AtomicReference<Block> SECOND_SPARE = new AtomicReference<>();
    private static final AtomicReference<Block> KEY_SPARE = new AtomicReference<>();
    private static final AtomicReference<byte[]> STAGING_SPARE = new AtomicReference<>();
    private static final byte[] ZEROS = new byte[KEPT];

    /** The library's first argument, its second (mostly the output), the key. */
    final Region first = new Region(FIRST_SPARE), second = new Region(SECOND_SPARE),
                 key = new Region(KEY_SPARE);
    /** A size_t the library writes: the length of its output; and its address. */
    private final Memory length = new Memory(8);
    final long lengthAddress = Pointer.nativeValue(length);
    private final ByteBuffer lengthView = length.getByteBuffer(0, 8).order(ByteOrder.nativeOrder());
    /** Why a text is not a cipher text; and its address. */
    private final Memory reason = new Memory(REASON_SIZE);
    final long reasonAddress = Pointer.nativeValue(reason);
    /** The bytes of the plain text the library wrote into the second region. */
    int outputLength;
    private final byte[] keptStaging = new byte[KEPT];
    // A cipher-text string on its way into native memory: a chunk of its characters, and
    // their bytes. Cipher texts are not secret, so these are not wiped.
    private final char[] cipherChars = new char[CHUNK];
    private final byte[] cipherBytes = new byte[CHUNK];
    private final CharsetEncoder utf8 = StandardCharsets.UTF_8.newEncoder();
    private byte[] staging = keptStaging;
    private int stagingUsed;
    private boolean busy;

    private CallMemory() {}

    /** The thread's memory, or memory of the call's own if the thread's is in use. */
    static CallMemory acquire() {
        CallMemory memory = THREAD.get();
        if (memory.busy) memory = new CallMemory();
        memory.busy = true;
        return memory;
    }

    /**
     * Writes the UTF-8 bytes of the cipher-text string {@code text} into the first region; its
     * length is the region's length. The characters go a chunk at a time through arrays the
     * thread keeps, with the JDK's bulk copies, instead of through a new array of the whole
     * text; a text that is not ASCII, which no cipher text is, takes {@link
     * String#getBytes(java.nio.charset.Charset)} (a lone surrogate as {@code '?'}).
     */
    long putCipher(String text) {
        int count = text.length();
        long address = first.reserveCipher(count);
        utf8.reset();
        for (int at = 0; at < count; at += CHUNK) {
            int chunk = Math.min(CHUNK, count - at);
            text.getChars(at, at + chunk, cipherChars, 0);
            CharBuffer chars = CharBuffer.wrap(cipherChars, 0, chunk);
            // Room for one byte a character: a character that is not ASCII stops it.
            utf8.encode(chars, ByteBuffer.wrap(cipherBytes, 0, chunk), false);
            if (chars.hasRemaining()) return putCipher(text.getBytes(StandardCharsets.UTF_8));
            first.write(at, cipherBytes, chunk);
        }
        first.length = count;
        return address;
    }

    /** Writes the cipher text {@code bytes} into the first region. */
    long putCipher(byte[] bytes) {
        return first.putCipher(bytes);
    }

    /** The size_t the library wrote into {@link #length}. */
    long length() {
        return DirectCalls.WIDE ? lengthView.getLong(0) : lengthView.getInt(0) & 0xffffffffL;
    }

    /** The reason the library wrote into {@link #reason}. */
    String reason() {
        return reason.getString(0, "UTF-8");
    }

    /**
     * The first {@code length} bytes of the second region, copied into an array of the call's
     * that is wiped with the rest.
     */
    byte[] output(int length) {
        if (staging.length < length) {
            Arrays.fill(staging, 0, stagingUsed, (byte) 0);
            byte[] spare = STAGING_SPARE.getAndSet(null);
            staging = spare != null && spare.length >= length ? spare : new byte[length];
        }
        second.read(staging, length);
        if (second.secret) stagingUsed = Math.max(stagingUsed, length);
        return staging;
    }

    /** Wipes what the call wrote and what the library wrote; hands back a spare block. */
    void release() {
        first.release();
        second.release();
        key.release();
        Arrays.fill(staging, 0, stagingUsed, (byte) 0);
        stagingUsed = 0;
        if (staging != keptStaging) {
            if (staging.length <= SPARE_LIMIT) STAGING_SPARE.set(staging);
            staging = keptStaging;
        }
        outputLength = 0;
        busy = false;
    }

    /** Native memory, its address, and a view for Java's bulk copies. */
    private static final class Block {
        final Memory memory;
        final long address;
        final ByteBuffer view;

        Block(long size) {
            memory = new Memory(size);
            address = Pointer.nativeValue(memory);
            view = memory.getByteBuffer(0, size);
        }
    }

    /** One argument's native memory: the thread's own, or a spare block for a large call. */
    static final class Region {
        private final AtomicReference<Block> spare;
        private Block kept;
        private Block block;
        private Memory memory;
        private long address;
        private ByteBuffer view;
        private int used;
        private int length;
        /** Whether the region holds a key or plain text, wiped after the call. */
        private boolean secret = true;

        Region(AtomicReference<Block> spare) {
            this.spare = spare;
        }

        /** The address of the region, which holds at least {@code size} bytes. */
        long reserve(int size) {
            if (memory != null && memory.size() >= size) {
                used = Math.max(used, size);
                return address;
            }
            wipe();
            if (size <= KEPT) {
                if (kept == null || kept.memory.size() < size) {
                    if (kept != null) kept.memory.close();
                    kept = new Block(Math.max(Integer.highestOneBit(Math.max(size, 32)) * 2L, 64));
                }
                block = kept;
            } else {
                if (block != null && block != kept) block.memory.close();
                block = spare.getAndSet(null);
                if (block != null && block.memory.size() < size) {
                    block.memory.close();
                    block = null;
                }
                if (block == null) block = new Block(size);
            }
            memory = block.memory;
            address = block.address;
            view = block.view;
            used = size;
            return address;
        }

        /** The bytes the last put wrote. */
        int length() {
            return length;
        }

        /**
         * Writes {@code ascii}, whose characters are ASCII, as bytes; or, when it is null,
         * {@code bytes} as they are.
         */
        long put(String ascii, byte[] bytes) {
            if (ascii == null) return put(bytes);
            int count = ascii.length();
            reserve(count);
            for (int i = 0; i < count; i++) view.put(i, (byte) ascii.charAt(i));
            length = count;
            return address;
        }

        /** Writes the cipher text {@code bytes}. */
        long putCipher(byte[] bytes) {
            secret = false;
            return put(bytes);
        }

        /** As {@link #reserve}, for a cipher text. */
        long reserveCipher(int size) {
            secret = false;
            return reserve(size);
        }

        private long put(byte[] bytes) {
            int count = bytes.length;
            reserve(count);
            if (count <= KEPT) {
                view.position(0);
                view.put(bytes, 0, count);
            } else {
                memory.write(0, bytes, 0, count);
            }
            length = count;
            return address;
        }

        /** Copies {@code count} bytes of {@code bytes} to {@code offset}, reserved before. */
        void write(int offset, byte[] bytes, int count) {
            view.position(offset);
            view.put(bytes, 0, count);
        }

        /** Copies the first {@code count} bytes of the region into {@code into}. */
        void read(byte[] into, int count) {
            if (count <= KEPT) {
                view.position(0);
                view.get(into, 0, count);
            } else {
                memory.read(0, into, 0, count);
            }
        }

        // Zeroes the bytes used, if they are a key or plain text.
        private void wipe() {
            if (memory == null || used == 0 || !secret) {
                used = 0;
                return;
            }
            if (used <= ZEROS.length) {
                view.position(0);
                view.put(ZEROS, 0, used);
            } else {
                memory.clear(used);
            }
            used = 0;
        }

        // Wipes the bytes used; a large block becomes the spare.
        private void release() {
            wipe();
            secret = true;
            length = 0;
            if (block != null && block != kept) {
                Block old = memory.size() <= SPARE_LIMIT ? spare.getAndSet(block) : block;
                if (old != null) old.memory.close();
                block = null;
                memory = null;
                address = 0;
                view = null;
            }
        }
    }
}
