// The file operations replace an output whole or leave it as it was, with the
// modes of the files they make, and report the system's reason for a refused
// file through the exception: its code, error number, path and message.
using System;
using System.IO;
using System.Linq;
using System.Text;
using Korin;
using Mono.Unix.Native;
using Korin.Testing;

namespace Korin.Tests
{
    [TestFixture]
    public class FileOutputTests
    {
        string folder, plainFile, cipherFile, output;
        static readonly byte[] oldContent = Encoding.ASCII.GetBytes("old content\n");

        [SetUp]
        public void MakeFiles()
        {
            folder = Fixture.MakeFiles(out plainFile, out cipherFile);
            output = Path.Combine(folder, "out");
        }

        [TearDown]
        public void RemoveFiles()
        {
            Directory.Delete(folder, true);
        }

        static Stat Status(string path)
        {
            Stat status;
            Assert.AreEqual(0, Syscall.lstat(path, out status), path);
            return status;
        }

        static uint Mode(string path) { return (uint)Status(path).st_mode & 0xfff; }

        string[] Names() { return Directory.GetFileSystemEntries(folder).Select(Path.GetFileName).OrderBy(n => n).ToArray(); }

        static void Chmod(string path, uint mode)
        {
            Assert.AreEqual(0, Syscall.chmod(path, (FilePermissions)mode), path);
        }

        static void Run(bool decrypting, string input, string to, string key)
        {
            if (decrypting)
                KorinEncrypt.DecryptFile(input, to, key);
            else
                KorinEncrypt.EncryptFile(input, to, key);
        }

        [TestCase(true, "cipher", Fixture.WrongKey, KorinCode.FileChecksumMismatch)]
        [TestCase(true, "cipher", "four", KorinCode.FileKeyTooShort)]
        [TestCase(false, "plain", "four", KorinCode.FileKeyTooShort)]
        [TestCase(true, "truncated", Fixture.Key, KorinCode.FileChecksumMismatch)]
        [TestCase(true, "missing", Fixture.Key, KorinCode.FileInputFailed)]
        [TestCase(false, "missing", Fixture.Key, KorinCode.FileInputFailed)]
        public void AFailureLeavesTheOutputAsItWas(bool decrypting, string input, string key, int code)
        {
            string path = input == "cipher" ? cipherFile : input == "plain" ? plainFile : Path.Combine(folder, input);
            if (input == "truncated") File.WriteAllText(path, "2604");
            string[] before = Names();
            Assert.AreEqual(code, Assert.Throws<KorinException>(() => Run(decrypting, path, output, key)).Code);
            Assert.AreEqual(before, Names(), "nothing is left behind, nothing is made");

            File.WriteAllBytes(output, oldContent);
            Chmod(output, 0x1a0);
            ulong inode = Status(output).st_ino;
            before = Names();
            Assert.AreEqual(code, Assert.Throws<KorinException>(() => Run(decrypting, path, output, key)).Code);
            Assert.AreEqual(oldContent, File.ReadAllBytes(output));
            Assert.AreEqual(inode, Status(output).st_ino);
            Assert.AreEqual(0x1a0u, Mode(output));
            Assert.AreEqual(before, Names(), "no temporary file is left");
        }

        // An output with another name keeps it only when refused; forced, it is replaced, and the
        // other name keeps the old content.
        [TestCase(true)]
        [TestCase(false)]
        public void AnOutputIsReplacedWholeNotRewritten(bool decrypting)
        {
            string input = decrypting ? cipherFile : plainFile;
            string earlier = Path.Combine(folder, "earlier");
            File.WriteAllBytes(output, oldContent);
            Assert.AreEqual(0, Syscall.link(output, earlier));
            byte[] key = Encoding.ASCII.GetBytes(Fixture.Key);
            var error = Assert.Throws<KorinException>(() => {
                if (decrypting)
                    KorinEncrypt.DecryptFile(input, output, key);
                else
                    KorinEncrypt.EncryptFile(input, output, key);
            });
            Assert.AreEqual(KorinCode.FileOutputFailed, error.Code);
            Assert.AreEqual(output, error.Path);
            StringAssert.Contains("has 2 hard links", error.Message);
            Assert.AreEqual(oldContent, File.ReadAllBytes(output));
            if (decrypting)
                KorinEncrypt.DecryptFile(input, output, key, true);
            else
                KorinEncrypt.EncryptFile(input, output, key, true);
            Assert.AreEqual(oldContent, File.ReadAllBytes(earlier), "the old file is not written into");
            Assert.AreEqual(decrypting ? File.ReadAllBytes(plainFile) : File.ReadAllBytes(cipherFile),
                            File.ReadAllBytes(output));
            Assert.AreEqual(new[] { "earlier", "out", "plain.bin", "plain.enc" }, Names());
        }

        // decrypting, existing mode (0 = no output), owned by nobody, umask, expected mode. Root
        // replacing nobody's file gives it back to nobody with a new file's mode: another's
        // mode is never lent; never a set-id bit.
        [TestCase(true, 0u, false, 0x12u, 0x180u)]
        [TestCase(true, 0u, false, 0u, 0x180u)]
        [TestCase(false, 0u, false, 0x12u, 0x1a4u)]
        [TestCase(false, 0u, false, 0x17u, 0x1a0u)]
        [TestCase(false, 0x184u, false, 0x12u, 0x184u)]
        [TestCase(true, 0x1a0u, false, 0x3fu, 0x1a0u)]
        [TestCase(true, 0x9edu, false, 0x12u, 0x1edu)]
        [TestCase(false, 0x5fdu, false, 0x12u, 0x1fdu)]
        [TestCase(false, 0x3ffu, false, 0x12u, 0x1ffu)]
        [TestCase(true, 0x1a4u, true, 0x12u, 0x180u)]
        [TestCase(false, 0x1b4u, true, 0x17u, 0x1a0u)]
        [TestCase(true, 0xda4u, true, 0x12u, 0x180u)]
        public void OutputModes(bool decrypting, uint existing, bool foreign, uint umask, uint expected)
        {
            if (existing != 0)
            {
                File.WriteAllBytes(output, oldContent);
                Chmod(output, existing);
                if (foreign)
                {
                    Passwd nobody = Syscall.getpwnam("nobody");
                    if (Syscall.geteuid() != 0 || nobody == null)
                        Assert.Ignore("giving a file to another user takes root");
                    Assert.AreEqual(0, Syscall.chown(output, (int)nobody.pw_uid, (int)nobody.pw_gid));
                    Chmod(output, existing);
                }
            }
            FilePermissions saved = Syscall.umask((FilePermissions)umask);
            try
            {
                Run(decrypting, decrypting ? cipherFile : plainFile, output, Fixture.Key);
            }
            finally
            {
                Syscall.umask(saved);
            }
            Assert.AreEqual(expected, Mode(output));
            Assert.AreEqual(foreign ? Syscall.getpwnam("nobody").pw_uid : Syscall.geteuid(), Status(output).st_uid);
            Assert.AreEqual(new[] { "out", "plain.bin", "plain.enc" }, Names());
        }

        [TestCase("itself")]
        [TestCase("symbolic link")]
        [TestCase("hard link")]
        public void TheInputAsOutputIsRefusedUntouched(string how)
        {
            string to = cipherFile;
            if (how == "symbolic link") Assert.AreEqual(0, Syscall.symlink(cipherFile, to = output));
            if (how == "hard link") Assert.AreEqual(0, Syscall.link(cipherFile, to = output));
            byte[] before = File.ReadAllBytes(cipherFile);
            foreach (bool decrypting in new[] { true, false })
            {
                var error = Assert.Throws<KorinException>(() => Run(decrypting, cipherFile, to, Fixture.Key));
                Assert.AreEqual(KorinCode.FileOutputFailed, error.Code);
                Assert.AreEqual(string.Format("{0}: the output '{1}' is the input file itself; nothing was written (-2)",
                                              decrypting ? "decrypt_file" : "encrypt_file", to),
                                error.Message);
                Assert.AreEqual(before, File.ReadAllBytes(cipherFile));
            }
        }

        [Test]
        public void ADeviceIsWrittenDirectly()
        {
            // A device node of its own where that can be made, so that a fault cannot replace /dev/null.
            string device = "/dev/null";
            if (Syscall.geteuid() == 0)
            {
                device = Path.Combine(folder, "null");
                Assert.AreEqual(0, Syscall.mknod(device, FilePermissions.S_IFCHR | (FilePermissions)0x1b6,
                                                 (1 << 8) | 3));  // device 1, 3: a null device
            }
            uint mode = Mode(device);
            KorinEncrypt.EncryptFile(plainFile, device, Fixture.Key);
            KorinEncrypt.DecryptFile(cipherFile, device, Fixture.Key);
            Assert.AreEqual(FilePermissions.S_IFCHR, Status(device).st_mode & FilePermissions.S_IFMT);
            Assert.AreEqual(mode, Mode(device));
        }

        [Test]
        public void AFifoIsWrittenDirectly()
        {
            Assert.AreEqual(0, Syscall.mkfifo(output, (FilePermissions)0x180));
            // Opened for reading first, so that the library finds a reader; the cipher text fits the pipe.
            int fd = Syscall.open(output, OpenFlags.O_RDONLY | OpenFlags.O_NONBLOCK);
            Assert.That(fd, Is.GreaterThanOrEqualTo(0));
            var received = new MemoryStream();
            using (var pipe = new Mono.Unix.UnixStream(fd, true))
            {
                KorinEncrypt.EncryptFile(plainFile, output, Fixture.Key);
                pipe.CopyTo(received);
            }
            // A text's decryption leaves out the zero bytes.
            Assert.AreEqual(File.ReadAllBytes(plainFile).Where(b => b != 0).ToArray(),
                            KorinEncrypt.Decrypt(Encoding.ASCII.GetString(received.ToArray()),
                                                 Encoding.ASCII.GetBytes(Fixture.Key)));
            Assert.AreEqual(FilePermissions.S_IFIFO, Status(output).st_mode & FilePermissions.S_IFMT);
        }

        [Test]
        public void AnOutputWithoutAFolderGoesInTheCurrentOne()
        {
            string saved = Environment.CurrentDirectory;
            try
            {
                Environment.CurrentDirectory = folder;
                KorinEncrypt.DecryptFile("plain.enc", "copy", Fixture.Key);
                KorinEncrypt.DecryptFile("plain.enc", "copy", Fixture.Key);
            }
            finally
            {
                Environment.CurrentDirectory = saved;
            }
            Assert.AreEqual(File.ReadAllBytes(plainFile), File.ReadAllBytes(Path.Combine(folder, "copy")));
            Assert.AreEqual(new[] { "copy", "plain.bin", "plain.enc" }, Names());
        }

        // What is refused, which path, by which operation, the code, the system's error number, the
        // exception, the message after "cannot read the input" or "cannot write the output" and the
        // path ({0}: the path's folder).
        [TestCase("missing", true, -1, 2, typeof(FileNotFoundException), "No such file or directory")]
        [TestCase("missing", false, -1, 2, typeof(FileNotFoundException), "No such file or directory")]
        [TestCase("missing/input", true, -1, 2, typeof(DirectoryNotFoundException), "No such file or directory")]
        [TestCase("fehlt-äö€/eingabe", true, -1, 2, typeof(DirectoryNotFoundException), "No such file or directory")]
        [TestCase("folder", false, -1, 21, typeof(UnauthorizedAccessException), "it is a folder")]
        [TestCase("plain.bin/input", false, -1, 20, typeof(DirectoryNotFoundException), "Not a directory")]
        [TestCase("missing/output", true, -2, 2, typeof(DirectoryNotFoundException), "its folder '{0}' does not exist")]
        [TestCase("missing/output", false, -2, 2, typeof(DirectoryNotFoundException), "its folder '{0}' does not exist")]
        [TestCase("fehlt-äö€/ausgabe", false, -2, 2, typeof(DirectoryNotFoundException), "its folder '{0}' does not exist")]
        [TestCase("plain.bin/output", true, -2, 20, typeof(DirectoryNotFoundException), "its folder '{0}' does not exist")]
        [TestCase("folder", true, -2, 21, typeof(UnauthorizedAccessException), "it is a folder")]
        public void TheSystemsReasonIsTheInnerException(string name, bool decrypting, int code, int systemError,
                                                        Type type, string reason)
        {
            Directory.CreateDirectory(Path.Combine(folder, "folder"));
            string path = Path.Combine(folder, name);
            bool input = code == KorinCode.FileInputFailed;
            string[] before = Names();
            var error = Assert.Throws<KorinException>(
                () => Run(decrypting, input ? path : decrypting ? cipherFile : plainFile, input ? output : path,
                          Fixture.Key));
            Assert.AreEqual(code, error.Code);
            Assert.AreEqual(systemError, error.SystemError);
            Assert.AreEqual(path, error.Path);
            Assert.IsInstanceOf(type, error.InnerException);
            string message = string.Format("cannot {0} '{1}': {2}", input ? "read the input" : "write the output", path,
                                           string.Format(reason, Path.GetDirectoryName(path)));
            Assert.AreEqual(string.Format("{0}: {1} ({2})", decrypting ? "decrypt_file" : "encrypt_file", message, code),
                            error.Message);
            Assert.AreEqual(message, error.InnerException.Message);
            var missing = error.InnerException as FileNotFoundException;
            if (missing != null) Assert.AreEqual(path, missing.FileName);
            Assert.AreEqual(before, Names());
        }

        // Failures the library decides without the system: no error number, no inner exception.
        [Test]
        public void AFailureOfTheLibrarysOwnCarriesNoSystemError()
        {
            var error = Assert.Throws<KorinException>(() => KorinEncrypt.DecryptFile(cipherFile, output, Fixture.WrongKey));
            Assert.AreEqual(KorinCode.FileChecksumMismatch, error.Code);
            Assert.AreEqual(0, error.SystemError);
            Assert.AreEqual(null, error.InnerException);
            StringAssert.StartsWith("decrypt_file: '" + cipherFile + "': " +
                                    KorinException.TableMessage("decrypt_file", KorinCode.FileChecksumMismatch),
                                    error.Message);
            error = Assert.Throws<KorinException>(
                () => KorinEncrypt.EncryptFile(plainFile + "\0", output, Fixture.Key));
            Assert.AreEqual(KorinCode.NulInPath, error.Code);
            Assert.AreEqual(0, error.SystemError);
            Assert.AreEqual("encrypt_file: " + KorinException.TableMessage("encrypt_file", KorinCode.NulInPath) + " (101)",
                            error.Message);
        }

        [Test]
        public void AnUnreadableInputIsReportedBeforeAnUnwritableOutput()
        {
            string missing = Path.Combine(folder, "missing");
            var error = Assert.Throws<KorinException>(
                () => KorinEncrypt.EncryptFile(missing, Path.Combine(missing, "out"), Fixture.Key));
            Assert.AreEqual(KorinCode.FileInputFailed, error.Code);
            Assert.IsInstanceOf<FileNotFoundException>(error.InnerException);
        }
    }
}
