// The file operations, run so that an existing output is either replaced
// whole or left as it was. On Linux the library writes an unnamed file in the
// output's folder (O_TMPFILE), which gets its name only once complete; else it
// writes a temporary file of its own, renamed over the output. A FIFO or
// device is written directly, as there is nothing to replace.
using System;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Text;

[assembly: InternalsVisibleTo("KorinEncrypt.Tests")]

namespace Korin
{
    static class SafeOutput
    {
        /// <summary>Whether to use unnamed files where the system has them; the tests turn it off to
        /// run the way taken on file systems without them.</summary>
        internal static bool UnnamedFiles = true;

        public static void Run(string operation, KorinLibrary.IntegerFunction function, string input, string output,
                               byte[] key, bool decrypting)
        {
            byte[] inputPath = KorinEncrypt.PathBytes(operation, input, "input");
            byte[] outputPath = KorinEncrypt.PathBytes(operation, output, "output");
            var run = new Job
            {
                Operation = operation, Function = function, Input = input, Output = output,
                InputPath = inputPath, OutputPath = outputPath, Key = key, Decrypting = decrypting,
            };
            if (Libc.Usable)
                run.OnLinux();
            else
                run.Elsewhere();
        }

        sealed class Job
        {
            public string Operation, Input, Output;
            public byte[] InputPath, OutputPath, Key;
            public KorinLibrary.IntegerFunction Function;
            public bool Decrypting;

            public void OnLinux()
            {
                Libc.Status existing;
                bool exists = Libc.Stat(OutputPath, true, out existing);
                if (exists)
                {
                    Libc.Status source;
                    if (Libc.Stat(InputPath, true, out source) && source.SameFile(existing))
                        throw new KorinException(Operation, KorinCode.FileOutputFailed);
                    if (existing.IsFolder) throw OutputRefused(Libc.EISDIR);
                    if (!existing.IsRegular)
                    {
                        Call(OutputPath);
                        return;
                    }
                }
                // A replaced file of the caller's keeps its permissions, never a setuid, setgid or sticky bit.
                uint mode = exists && existing.Owner == Libc.geteuid() ? existing.Mode & 0x1ff
                            : Decrypting ? 0x180u : 0x1b6u & ~Libc.Umask();
                string folder = Folder(Output);
                if (!UnnamedFiles)
                {
                    NamedOnLinux(folder, mode);
                    return;
                }
                int fd = Libc.open(Native(folder), Libc.TemporaryFile | Libc.ReadWrite | Libc.CloseOnExec, 0x180);
                if (fd < 0)
                {
                    int error = Libc.Errno();
                    if (error == Libc.EOPNOTSUPP || error == Libc.EISDIR || error == Libc.EINVAL)
                        NamedOnLinux(folder, mode);
                    else
                        throw OutputRefused(error);
                    return;
                }
                try
                {
                    byte[] unnamed = Native("/proc/self/fd/" + fd);
                    Call(unnamed);
                    if (Libc.fchmod(fd, mode) != 0 || Libc.fsync(fd) != 0) throw OutputRefused(Libc.Errno());
                    if (!exists)
                    {
                        if (Libc.linkat(Libc.CurrentFolder, unnamed, Libc.CurrentFolder, OutputPath, Libc.FollowLink) == 0)
                            return;
                        if (Libc.Errno() != Libc.EEXIST) throw OutputRefused(Libc.Errno());
                    }
                    byte[] temporary;
                    while (true)
                    {
                        temporary = Native(TemporaryName(folder));
                        if (Libc.linkat(Libc.CurrentFolder, unnamed, Libc.CurrentFolder, temporary, Libc.FollowLink) == 0)
                            break;
                        if (Libc.Errno() != Libc.EEXIST) throw OutputRefused(Libc.Errno());
                    }
                    if (Libc.rename(temporary, OutputPath) != 0)
                    {
                        int error = Libc.Errno();
                        Libc.unlink(temporary);
                        throw OutputRefused(error);
                    }
                }
                finally
                {
                    Libc.close(fd);
                }
            }

            // Where the folder's file system has no unnamed files: a new file
            // only this process could have made, checked to be the same file
            // after the library wrote it, then renamed over the output.
            void NamedOnLinux(string folder, uint mode)
            {
                string name;
                byte[] temporary;
                Libc.Status made;
                while (true)
                {
                    name = TemporaryName(folder);
                    temporary = Native(name);
                    int fd = Libc.open(temporary, Libc.Create | Libc.Exclusive | Libc.NoFollow | Libc.ReadWrite |
                                                  Libc.CloseOnExec, 0x180);
                    if (fd >= 0)
                    {
                        bool known = Libc.Stat(fd, out made);
                        int error = Libc.Errno();
                        Libc.close(fd);
                        if (known) break;
                        Libc.unlink(temporary);
                        throw OutputRefused(error);
                    }
                    if (Libc.Errno() != Libc.EEXIST) throw OutputRefused(Libc.Errno());
                }
                bool named = false;
                try
                {
                    Call(temporary);
                    int fd = Libc.open(temporary, Libc.ReadOnly | Libc.NoFollow | Libc.CloseOnExec, 0);
                    if (fd < 0) throw OutputRefused(Libc.Errno());
                    try
                    {
                        Libc.Status written;
                        if (!Libc.Stat(fd, out written) || !written.SameFile(made))
                            throw new KorinException(Operation, KorinCode.FileOutputFailed,
                                                     "'" + name + "' was replaced while it was written", Output,
                                                     new IOException(name + " was replaced while it was written"));
                        if (Libc.fchmod(fd, mode) != 0 || Libc.fsync(fd) != 0) throw OutputRefused(Libc.Errno());
                    }
                    finally
                    {
                        Libc.close(fd);
                    }
                    if (Libc.rename(temporary, OutputPath) != 0) throw OutputRefused(Libc.Errno());
                    named = true;
                }
                finally
                {
                    if (!named) Libc.unlink(temporary);
                }
            }

            // Off Linux: a temporary file made exclusively, then an atomic
            // replace; modes there follow the new-file rules of the system.
            // The runtime cannot tell a FIFO or device from a regular file
            // elsewhere than on Windows, so there an existing output is
            // written directly, as the library does, rather than risk
            // replacing a device with a file.
            public void Elsewhere()
            {
                bool exists = File.Exists(Output);
                if (exists && SamePath(Input, Output))
                    throw new KorinException(Operation, KorinCode.FileOutputFailed);
                if (Loader.IsWindows ? IsWindowsDevice(Output) : exists)
                {
                    Call(OutputPath);
                    return;
                }
                string folder = Folder(Output);
                string temporary;
                while (true)
                {
                    temporary = TemporaryName(folder);
                    try
                    {
                        new FileStream(temporary, FileMode.CreateNew, FileAccess.Write, FileShare.None).Dispose();
                        break;
                    }
                    catch (IOException) when (File.Exists(temporary))
                    {
                    }
                    catch (Exception error) when (error is IOException || error is UnauthorizedAccessException)
                    {
                        throw Refused(FileFault.Raise(Operation, KorinCode.FileOutputFailed, "cannot write", Output,
                                                      error));
                    }
                }
                bool named = false;
                try
                {
                    Call(KorinEncrypt.PathBytes(Operation, temporary, "output"));
                    Replace(temporary, Output);
                    named = true;
                }
                finally
                {
                    if (!named) File.Delete(temporary);
                }
            }

            void Replace(string temporary, string output)
            {
                const uint replaceExisting = 1, writeThrough = 8;
                bool done = Loader.IsWindows
                    ? MoveFileExW(temporary, output, replaceExisting | writeThrough)
                    : rename(KorinEncrypt.PathBytes(Operation, temporary, "output"), OutputPath) == 0;
                if (!done)
                    throw new KorinException(Operation, KorinCode.FileOutputFailed,
                                             "cannot write '" + output + "'", Output,
                                             new IOException("cannot replace '" + output + "' (error " +
                                                             Marshal.GetLastWin32Error() + ")"));
            }

            void Call(byte[] outputPath)
            {
                int result;
                int code = Function(InputPath, outputPath, Key, out result);
                if (code == KorinCode.Ok) return;
                if (code == KorinCode.FileInputFailed)
                    throw FileFault.UnreadableInput(Operation, code, Input, InputPath) ?? new KorinException(Operation, code);
                throw new KorinException(Operation, code);
            }

            // The library checks its input before its output; so does this.
            KorinException OutputRefused(int error)
            {
                return Refused(FileFault.Raise(Operation, KorinCode.FileOutputFailed, "cannot write", Output, error));
            }

            KorinException Refused(KorinException outputError)
            {
                return FileFault.UnreadableInput(Operation, KorinCode.FileInputFailed, Input, InputPath) ?? outputError;
            }

            static bool IsWindowsDevice(string path)
            {
                if (path.StartsWith(@"\\.\", StringComparison.Ordinal)) return true;
                string name = System.IO.Path.GetFileNameWithoutExtension(path).TrimEnd(' ').ToUpperInvariant();
                if (name == "CON" || name == "NUL" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
                    name == "CONOUT$")
                    return true;
                if (name.Length == 4 && (name.StartsWith("COM") || name.StartsWith("LPT")) && char.IsDigit(name[3]))
                    return true;
                return File.Exists(path) && (File.GetAttributes(path) & FileAttributes.Device) != 0;
            }

            bool SamePath(string first, string second)
            {
                StringComparison comparison = Loader.IsWindows ? StringComparison.OrdinalIgnoreCase
                                                                : StringComparison.Ordinal;
                return string.Equals(System.IO.Path.GetFullPath(first), System.IO.Path.GetFullPath(second), comparison);
            }

            string Folder(string path)
            {
                string folder = System.IO.Path.GetDirectoryName(path);
                return string.IsNullOrEmpty(folder) ? "." : folder;
            }

            // folder/.NAME.<16 random hexadecimal digits>.tmp
            string TemporaryName(string folder)
            {
                byte[] random = new byte[8];
                using (var generator = RandomNumberGenerator.Create()) generator.GetBytes(random);
                string hex = BitConverter.ToString(random).Replace("-", "").ToLowerInvariant();
                return System.IO.Path.Combine(folder, "." + System.IO.Path.GetFileName(Output) + "." + hex + ".tmp");
            }

            byte[] Native(string path)
            {
                return KorinEncrypt.PathBytes(Operation, path, "output");
            }
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern bool MoveFileExW(string from, string to, uint flags);
        [DllImport("libc", SetLastError = true)]
        static extern int rename(byte[] from, byte[] to);
    }
}
