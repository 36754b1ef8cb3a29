package korin;

import com.sun.jna.LastErrorException;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.AccessMode;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Runs one of the library's file functions so that an existing output is only ever replaced
 * whole: the library writes a file with no name, or a private temporary one, which takes the
 * output's name only after the library succeeded. After a failure the output is as it was and no
 * temporary file is left.
 */
final class OutputFile {
    /** The library's file function with its input path and key bound. */
    interface Writer {
        int write(byte[] outputPath);
    }

    private static final Libc LIBC = Libc.load();
    private static final SecureRandom RANDOM = new SecureRandom();
    private static final int ATTEMPTS = 16;

    /** Whether unnamed files are tried; the tests turn it off to run the portable way. */
    static volatile boolean unnamedFiles = true;

    private final String operation;
    private final Path input;
    private final Path output;
    private final boolean plainOutput;
    private final Writer writer;

    private OutputFile(
            String operation, Path input, Path output, boolean plainOutput, Writer writer) {
        this.operation = operation;
        this.input = input;
        this.output = output;
        this.plainOutput = plainOutput;
        this.writer = writer;
    }

    /**
     * Writes {@code output} through {@code writer}; {@code plainOutput} when it receives plain
     * text, which a new file keeps to its owner.
     */
    static void write(
            String operation, Path input, Path output, boolean plainOutput, Writer writer) {
        new OutputFile(operation, input, output, plainOutput, writer).run();
    }

    private void run() {
        BasicFileAttributes existing = attributes(output, true);
        if (existing != null) {
            BasicFileAttributes source = attributes(input, true);
            if (source != null && sameFile(source, existing, input, output)) {
                throw new KorinException(operation, KorinCode.FILE_OUTPUT_FAILED);
            }
            if (!existing.isRegularFile()) {
                // A device, FIFO or socket is written as it is: it cannot be replaced.
                int code = writer.write(KorinEncrypt.path(operation, output));
                if (code != KorinCode.OK) throw failure(code, true);
                return;
            }
        }
        Path folder = output.getParent() != null ? output.getParent() : Paths.get(".");
        if (LIBC != null && unnamedFiles && Files.isDirectory(Paths.get("/proc/self/fd"))) {
            int fd;
            try {
                fd = LIBC.open(KorinEncrypt.path(operation, folder),
                        Libc.O_TMPFILE | Libc.O_RDWR | Libc.O_CLOEXEC, 0600);
            } catch (LastErrorException error) {
                int errno = error.getErrorCode();
                if (errno != Libc.EOPNOTSUPP && errno != Libc.EISDIR && errno != Libc.EINVAL) {
                    throw cannotWrite(systemError(output, errno));
                }
                fd = -1;
            }
            if (fd >= 0) {
                try {
                    writeUnnamed(fd, existing, folder);
                } finally {
                    try {
                        LIBC.close(fd);
                    } catch (LastErrorException ignored) {
                        // The descriptor is gone either way.
                    }
                }
                return;
            }
        }
        writeTemporary(existing, folder);
    }

    // The library reopens the unnamed file through /proc, a name nobody else can
    // swap; linkat gives it a name only once it is complete.
    private void writeUnnamed(int fd, BasicFileAttributes existing, Path folder) {
        byte[] unnamed = ("/proc/self/fd/" + fd).getBytes(StandardCharsets.US_ASCII);
        byte[] unnamedPath = KorinEncrypt.terminated(operation, unnamed);
        int code = writer.write(unnamedPath);
        if (code != KorinCode.OK) throw failure(code, false);
        try {
            LIBC.fchmod(fd, finalMode(existing, LIBC.geteuid()));
            LIBC.fsync(fd);
        } catch (LastErrorException error) {
            throw cannotWrite(systemError(output, error.getErrorCode()));
        }
        if (existing == null) {
            try {
                LIBC.linkat(Libc.AT_FDCWD, unnamedPath, Libc.AT_FDCWD,
                        KorinEncrypt.path(operation, output), Libc.AT_SYMLINK_FOLLOW);
                return;
            } catch (LastErrorException error) {
                // Something took the name meanwhile: it is replaced as an existing output is.
                if (error.getErrorCode() != Libc.EEXIST) {
                    throw cannotWrite(systemError(output, error.getErrorCode()));
                }
            }
        }
        Path temporary = null;
        for (int attempt = 0; temporary == null; ++attempt) {
            Path name = temporaryName(folder);
            try {
                LIBC.linkat(Libc.AT_FDCWD, unnamedPath, Libc.AT_FDCWD,
                        KorinEncrypt.path(operation, name), Libc.AT_SYMLINK_FOLLOW);
                temporary = name;
            } catch (LastErrorException error) {
                if (error.getErrorCode() != Libc.EEXIST || attempt == ATTEMPTS) {
                    throw cannotWrite(systemError(output, error.getErrorCode()));
                }
            }
        }
        replace(temporary);
    }

    // The portable way: a private file made exclusively beside the output, which
    // must still be the same file when the library is done.
    private void writeTemporary(BasicFileAttributes existing, Path folder) {
        Path temporary = createTemporary(folder);
        boolean placed = false;
        try {
            BasicFileAttributes created = attributes(temporary, false);
            int code = writer.write(KorinEncrypt.path(operation, temporary));
            if (code != KorinCode.OK) throw failure(code, false);
            BasicFileAttributes written = attributes(temporary, false);
            if (created == null || written == null || !written.isRegularFile()
                    || !sameFile(created, written, temporary, temporary)) {
                throw new KorinException(operation, KorinCode.FILE_OUTPUT_FAILED,
                        "cannot write '" + output + "': its temporary file " + temporary
                                + " was replaced meanwhile",
                        null);
            }
            Integer owner = owner(temporary);
            if (Files.getFileStore(temporary).supportsFileAttributeView("posix")) {
                int mode = finalMode(existing, owner != null ? owner : -1);
                Files.setPosixFilePermissions(temporary, permissions(mode));
            }
            try (FileChannel channel = FileChannel.open(
                         temporary, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
                channel.force(true);
            }
            replace(temporary);
            placed = true;
        } catch (IOException error) {
            throw cannotWrite(error);
        } finally {
            if (!placed) deleteQuietly(temporary);
        }
    }

    private Path createTemporary(Path folder) {
        FileAttribute<?>[] privateMode = {};
        try {
            if (Files.getFileStore(folder).supportsFileAttributeView("posix")) {
                privateMode = new FileAttribute<?>[] {
                    PosixFilePermissions.asFileAttribute(permissions(0600))
                };
            }
        } catch (IOException error) {
            throw cannotWrite(aboutOutput(error));
        }
        for (int attempt = 0;; ++attempt) {
            Path name = temporaryName(folder);
            try {
                Files.newByteChannel(name,
                             new HashSet<OpenOption>(Arrays.asList(StandardOpenOption.CREATE_NEW,
                                     StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)),
                             privateMode)
                        .close();
                return name;
            } catch (FileAlreadyExistsException taken) {
                if (attempt == ATTEMPTS) throw cannotWrite(taken);
            } catch (IOException error) {
                throw cannotWrite(aboutOutput(error));
            }
        }
    }

    // The folder's failure as the output's, as the unnamed way reports it.
    private IOException aboutOutput(IOException error) {
        if (!(error instanceof FileSystemException)) return error;
        FileSystemException failure = (FileSystemException) error;
        String file = output.toString();
        String reason = reason(failure);
        FileSystemException translated;
        if (failure instanceof NoSuchFileException) {
            translated = new NoSuchFileException(file, null, reason);
        } else if (failure instanceof AccessDeniedException) {
            translated = new AccessDeniedException(file, null, reason);
        } else {
            translated = new FileSystemException(file, null, reason);
        }
        translated.initCause(failure);
        return translated;
    }

    // Renames over the output, which replaces it at once; the temporary name is
    // removed if that fails.
    private void replace(Path temporary) {
        boolean placed = false;
        try {
            Files.move(temporary, output, StandardCopyOption.ATOMIC_MOVE,
                    StandardCopyOption.REPLACE_EXISTING);
            placed = true;
        } catch (IOException error) {
            throw cannotWrite(error);
        } finally {
            if (!placed) deleteQuietly(temporary);
        }
    }

    private Path temporaryName(Path folder) {
        byte[] random = new byte[8];
        RANDOM.nextBytes(random);
        StringBuilder name = new StringBuilder(".").append(output.getFileName()).append('.');
        for (byte b : random) name.append(String.format("%02x", b & 0xff));
        return folder.resolve(name.append(".tmp").toString());
    }

    /**
     * The output's mode: a replaced file of the caller's keeps its permission bits (never setuid,
     * setgid or sticky); a new one, or someone else's, is 0600 for plain text and 0666 less the
     * umask for a cipher text.
     */
    private int finalMode(BasicFileAttributes existing, int caller) {
        if (existing != null && existing.isRegularFile()) {
            try {
                Map<String, Object> unix = Files.readAttributes(output, "unix:uid,mode");
                if (caller >= 0 && ((Integer) unix.get("uid")) == caller) {
                    return ((Integer) unix.get("mode")) & 0777;
                }
            } catch (IOException | UnsupportedOperationException | IllegalArgumentException no) {
                // The new-file rule below applies.
            }
        }
        return plainOutput ? 0600 : 0666 & ~umask();
    }

    private static Integer owner(Path path) {
        try {
            return (Integer) Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException no) {
            return null;
        }
    }

    // The process's umask as Linux states it; 022 where it cannot be read, since
    // setting it to read it would change it for every thread meanwhile.
    private static int umask() {
        try {
            List<String> status = Files.readAllLines(Paths.get("/proc/self/status"));
            for (String line : status) {
                if (line.startsWith("Umask:")) return Integer.parseInt(line.substring(6).trim(), 8);
            }
        } catch (IOException | NumberFormatException unknown) {
            // The usual default below.
        }
        return 022;
    }

    private static Set<PosixFilePermission> permissions(int mode) {
        StringBuilder text = new StringBuilder();
        final String letters = "rwxrwxrwx";
        for (int bit = 0; bit < 9; ++bit) {
            text.append((mode & (0400 >> bit)) != 0 ? letters.charAt(bit) : '-');
        }
        return PosixFilePermissions.fromString(text.toString());
    }

    // The library failed: the exception says which file the system refused and
    // why, where that can be found out.
    private KorinException failure(int code, boolean direct) {
        FileSystemException cause = null;
        String description = null;
        if (code == KorinCode.FILE_INPUT_FAILED) {
            cause = whyUnreadable(input);
            if (cause != null) description = "cannot read '" + input + "': " + reason(cause);
        } else if (code == KorinCode.FILE_OUTPUT_FAILED && direct) {
            cause = whyUnwritable(output);
            if (cause != null) description = "cannot write '" + output + "': " + reason(cause);
        }
        if (description == null) return new KorinException(operation, code);
        return new KorinException(operation, code, description, cause);
    }

    private KorinException cannotWrite(IOException cause) {
        String reason = cause instanceof FileSystemException
                ? reason((FileSystemException) cause)
                : cause.getMessage();
        return new KorinException(operation, KorinCode.FILE_OUTPUT_FAILED,
                "cannot write '" + output + "': " + reason, cause);
    }

    private static FileSystemException whyUnreadable(Path path) {
        try {
            BasicFileAttributes found = Files.readAttributes(path, BasicFileAttributes.class);
            if (found.isDirectory()) {
                return new FileSystemException(path.toString(), null, "Is a directory");
            }
            // A FIFO would wait for a writer here, and lose what it read.
            if (!found.isRegularFile()) return null;
            try (SeekableByteChannel channel = Files.newByteChannel(path)) {
                channel.read(ByteBuffer.allocate(1));
            }
            return null;
        } catch (FileSystemException error) {
            return error;
        } catch (IOException error) {
            return new FileSystemException(path.toString(), null, error.getMessage());
        }
    }

    private static FileSystemException whyUnwritable(Path path) {
        try {
            if (Files.isDirectory(path)) {
                return new FileSystemException(path.toString(), null, "Is a directory");
            }
            path.getFileSystem().provider().checkAccess(path, AccessMode.WRITE);
            return null;
        } catch (FileSystemException error) {
            return error;
        } catch (IOException error) {
            return new FileSystemException(path.toString(), null, error.getMessage());
        }
    }

    /** The system's reason for {@code error}, which Java leaves out for the common ones. */
    static String reason(FileSystemException error) {
        if (error.getReason() != null) return error.getReason();
        if (error instanceof NoSuchFileException) return "No such file or directory";
        if (error instanceof AccessDeniedException) return "Permission denied";
        if (error instanceof FileAlreadyExistsException) return "File exists";
        if (error instanceof NotDirectoryException) return "Not a directory";
        return error.getMessage();
    }

    // The java.nio.file exception for a C library errno.
    private static FileSystemException systemError(Path path, int errno) {
        String file = path.toString();
        String reason = LIBC.strerror(errno);
        switch (errno) {
            case 1: // EPERM
            case 13: // EACCES
                return new AccessDeniedException(file, null, reason);
            case 2: // ENOENT
                return new NoSuchFileException(file, null, reason);
            case Libc.EEXIST:
                return new FileAlreadyExistsException(file, null, reason);
            default:
                return new FileSystemException(file, null, reason);
        }
    }

    /** The attributes of {@code path}, null when it cannot be found. */
    private static BasicFileAttributes attributes(Path path, boolean followLinks) {
        try {
            return followLinks
                    ? Files.readAttributes(path, BasicFileAttributes.class)
                    : Files.readAttributes(
                            path, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException absent) {
            return null;
        }
    }

    // Device and inode where the system has them; elsewhere (Windows) the
    // system's own comparison of the two paths.
    private static boolean sameFile(
            BasicFileAttributes a, BasicFileAttributes b, Path pathA, Path pathB) {
        if (a.fileKey() != null) return a.fileKey().equals(b.fileKey());
        try {
            return a.creationTime().equals(b.creationTime()) && Files.isSameFile(pathA, pathB);
        } catch (IOException unknown) {
            return false;
        }
    }

    private static void deleteQuietly(Path path) {
        try {
            Files.deleteIfExists(path);
        } catch (IOException ignored) {
            // Nothing else can be done about it here.
        }
    }
}
