// The C library calls the safe file outputs need on Linux, with Linux's flag
// values (the same on x86, x86-64 and arm64). Paths are NUL-terminated bytes,
// as the korin_encrypt library takes them.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Korin
{
    static class Libc
    {
        public const int ReadOnly = 0, ReadWrite = 2;
        public const int Create = 0x40, Exclusive = 0x80, NonBlocking = 0x800;
        public const int NoFollow = 0x20000, CloseOnExec = 0x80000;
        public const int TemporaryFile = 0x410000;  // __O_TMPFILE | O_DIRECTORY
        public const int CurrentFolder = -100;      // AT_FDCWD
        public const int FollowLink = 0x400;        // AT_SYMLINK_FOLLOW
        const int StatusNoFollow = 0x100, StatusEmptyPath = 0x1000, BasicStatus = 0x7ff;

        public const int EPERM = 1, ENOENT = 2, EACCES = 13, EEXIST = 17, ENOTDIR = 20, EISDIR = 21,
                         EINVAL = 22, EROFS = 30, EOPNOTSUPP = 95;

        /// <summary>Linux on a processor whose flag values are the ones above.</summary>
        public static readonly bool Usable = RuntimeInformation.IsOSPlatform(OSPlatform.Linux) &&
            (RuntimeInformation.ProcessArchitecture == Architecture.X64 ||
             RuntimeInformation.ProcessArchitecture == Architecture.X86 ||
             RuntimeInformation.ProcessArchitecture == Architecture.Arm64);

        /// <summary>What statx reports of a file that identifies it and sets its mode.</summary>
        public struct Status
        {
            public ulong Device, Inode;
            public uint Mode, Owner;

            public bool IsRegular { get { return (Mode & 0xf000) == 0x8000; } }
            public bool IsFolder { get { return (Mode & 0xf000) == 0x4000; } }
            public bool SameFile(Status other) { return Device == other.Device && Inode == other.Inode; }
        }

        [DllImport("libc", SetLastError = true)]
        public static extern int open(byte[] path, int flags, uint mode);
        [DllImport("libc", SetLastError = true)]
        public static extern int close(int fd);
        [DllImport("libc", SetLastError = true)]
        public static extern int fchmod(int fd, uint mode);
        [DllImport("libc", SetLastError = true)]
        public static extern int fsync(int fd);
        [DllImport("libc", SetLastError = true)]
        public static extern int linkat(int fromFolder, byte[] from, int toFolder, byte[] to, int flags);
        [DllImport("libc", SetLastError = true)]
        public static extern int rename(byte[] from, byte[] to);
        [DllImport("libc", SetLastError = true)]
        public static extern int unlink(byte[] path);
        [DllImport("libc")]
        public static extern uint geteuid();
        [DllImport("libc")]
        static extern uint umask(uint mask);
        [DllImport("libc")]
        static extern IntPtr strerror(int error);
        [DllImport("libc", SetLastError = true)]
        static extern int statx(int folder, byte[] path, int flags, uint mask, byte[] status);

        public static int Errno() { return Marshal.GetLastWin32Error(); }

        public static string Reason(int error)
        {
            IntPtr text = strerror(error);
            return text == IntPtr.Zero ? "error " + error : Marshal.PtrToStringAnsi(text);
        }

        /// <summary>stat (following links) or lstat; false with errno set when it fails.</summary>
        public static bool Stat(byte[] path, bool followLinks, out Status status)
        {
            return Statx(CurrentFolder, path, followLinks ? 0 : StatusNoFollow, out status);
        }

        public static bool Stat(int fd, out Status status)
        {
            return Statx(fd, new byte[1], StatusEmptyPath, out status);
        }

        // struct statx has one layout on every Linux processor, unlike struct stat.
        static bool Statx(int folder, byte[] path, int flags, out Status status)
        {
            byte[] buffer = new byte[256];
            status = new Status();
            if (statx(folder, path, flags, BasicStatus, buffer) != 0) return false;
            status.Owner = BitConverter.ToUInt32(buffer, 20);
            status.Mode = BitConverter.ToUInt16(buffer, 28);
            status.Inode = BitConverter.ToUInt64(buffer, 32);
            status.Device = (ulong)BitConverter.ToUInt32(buffer, 136) << 32 | BitConverter.ToUInt32(buffer, 140);
            return true;
        }

        /// <summary>The process's umask, read where no other thread can see it change.</summary>
        public static uint Umask()
        {
            try
            {
                foreach (string line in File.ReadAllLines("/proc/self/status"))
                    if (line.StartsWith("Umask:", StringComparison.Ordinal))
                        return Convert.ToUInt32(line.Substring(6).Trim(), 8);
            }
            catch (IOException)
            {
            }
            catch (UnauthorizedAccessException)
            {
            }
            uint mask = umask(0x3f);
            umask(mask);
            return mask;
        }
    }
}
