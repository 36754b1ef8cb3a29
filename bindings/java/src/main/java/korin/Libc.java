package korin;

import com.sun.jna.LastErrorException;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;

/** The few C library calls that put an output in place on Linux, which Java cannot make itself. */
interface Libc extends Library {
    // The values of x86, x86-64 and arm64 Linux.
    int O_RDWR = 02;
    int O_CLOEXEC = 02000000;
    int O_TMPFILE = 020200000;
    int AT_FDCWD = -100;
    int AT_SYMLINK_FOLLOW = 0x400;
    int EEXIST = 17;
    int EISDIR = 21;
    int EINVAL = 22;
    int EOPNOTSUPP = 95;

    int open(byte[] path, int flags, Object... mode) throws LastErrorException;

    int close(int fd) throws LastErrorException;

    int fchmod(int fd, int mode) throws LastErrorException;

    int fsync(int fd) throws LastErrorException;

    int linkat(int oldDirectory, byte[] oldPath, int newDirectory, byte[] newPath, int flags)
            throws LastErrorException;

    int geteuid();

    String strerror(int errno);

    /** The C library on Linux; null elsewhere, where the flags above are not the system's. */
    static Libc load() {
        if (!Platform.isLinux()) return null;
        try {
            return Native.load("c", Libc.class);
        } catch (UnsatisfiedLinkError unavailable) {
            return null;
        }
    }
}
