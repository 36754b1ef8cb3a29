// Why the system refused a file, as the System.IO exception .NET code expects.
using System;
using System.IO;

namespace Korin
{
    static class FileFault
    {
        /// <summary>The exception for errno error on path; "cannot read" or "cannot write" says what failed.</summary>
        public static KorinException Raise(string operation, int code, string verb, string path, int error)
        {
            string reason = Libc.Reason(error);
            string detail = string.Format("{0} '{1}': {2}", verb, path, reason);
            Exception inner;
            switch (error)
            {
                case Libc.ENOENT:
                    if (verb == "cannot read" && FolderExists(path))
                        inner = new FileNotFoundException(detail, path);
                    else
                        inner = new DirectoryNotFoundException(detail);
                    break;
                case Libc.ENOTDIR:
                    inner = new DirectoryNotFoundException(detail);
                    break;
                case Libc.EACCES:
                case Libc.EPERM:
                case Libc.EROFS:
                case Libc.EISDIR:
                    inner = new UnauthorizedAccessException(detail);
                    break;
                default:
                    inner = new IOException(detail);
                    break;
            }
            return new KorinException(operation, code, detail, path, inner);
        }

        /// <summary>The same, from the exception .NET gave when it tried path itself.</summary>
        public static KorinException Raise(string operation, int code, string verb, string path, Exception inner)
        {
            string detail = string.Format("{0} '{1}': {2}", verb, path, inner.Message);
            return new KorinException(operation, code, detail, path, inner);
        }

        /// <summary>Why input cannot be read, found by opening it as the library does; null when it can be.</summary>
        public static KorinException UnreadableInput(string operation, int code, string input, byte[] path)
        {
            if (Libc.Usable)
            {
                // Non-blocking, so that a FIFO without a writer does not hold the caller.
                int fd = Libc.open(path, Libc.ReadOnly | Libc.CloseOnExec | Libc.NonBlocking, 0);
                if (fd < 0) return Raise(operation, code, "cannot read", input, Libc.Errno());
                Libc.Status status;
                bool folder = Libc.Stat(fd, out status) && status.IsFolder;
                Libc.close(fd);
                return folder ? Raise(operation, code, "cannot read", input, Libc.EISDIR) : null;
            }
            try
            {
                if (Directory.Exists(input)) throw new UnauthorizedAccessException("'" + input + "' is a folder");
                if (!File.Exists(input)) File.OpenRead(input).Dispose();
            }
            catch (Exception error) when (error is IOException || error is UnauthorizedAccessException)
            {
                return Raise(operation, code, "cannot read", input, error);
            }
            return null;
        }

        static bool FolderExists(string path)
        {
            try
            {
                string folder = System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(path));
                return string.IsNullOrEmpty(folder) || Directory.Exists(folder);
            }
            catch (Exception error) when (error is ArgumentException || error is IOException ||
                                          error is NotSupportedException || error is System.Security.SecurityException)
            {
                return false;
            }
        }
    }
}
