// A failed file operation as the exception .NET code expects: korin_encrypt_safe's message, the
// file it concerns, and the system's reason as a System.IO exception.
using System;
using System.IO;

namespace Korin
{
    static class FileFault
    {
        // errno values of Linux, and the Windows error numbers the library reports for the same faults.
        const int EPERM = 1, ENOENT = 2, EACCES = 13, ENOTDIR = 20, EISDIR = 21, EROFS = 30;
        const int ErrorFileNotFound = 2, ErrorPathNotFound = 3, ErrorAccessDenied = 5;

        /// <summary>The exception for code, with the library's message and system error.</summary>
        public static KorinException Raise(string operation, int code, string input, string output, int error,
                                           string message)
        {
            string path = code == KorinCode.FileInputFailed ? input : code == KorinCode.FileOutputFailed ? output : null;
            string detail = message.Length != 0 ? message
                                                : KorinException.TableMessage(operation, code) ??
                                                  "unexpected result code " + code;
            Exception inner = error == 0 ? null : Inner(error, code == KorinCode.FileInputFailed, path, detail);
            return new KorinException(operation, code, detail, path, error, inner);
        }

        static Exception Inner(int error, bool reading, string path, string detail)
        {
            if (Loader.IsWindows)
            {
                switch (error)
                {
                case ErrorFileNotFound:
                    return new FileNotFoundException(detail, path);
                case ErrorPathNotFound:
                    return new DirectoryNotFoundException(detail);
                case ErrorAccessDenied:
                    return new UnauthorizedAccessException(detail);
                default:
                    return new IOException(detail);
                }
            }
            switch (error)
            {
            case ENOENT:
                // A missing file in a folder that exists; else a folder on the way is missing.
                if (reading && path != null && FolderExists(path)) return new FileNotFoundException(detail, path);
                return new DirectoryNotFoundException(detail);
            case ENOTDIR:
                return new DirectoryNotFoundException(detail);
            case EACCES:
            case EPERM:
            case EROFS:
            case EISDIR:
                return new UnauthorizedAccessException(detail);
            default:
                return new IOException(detail);
            }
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
