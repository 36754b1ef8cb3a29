"""korin-encrypt stopped by signals in mid-run."""

import errno
import os
import pathlib
import signal
import subprocess
import time
import unittest

from harness import PROGRAM, KEY, environment, wait_for, ProgramTest


class SignalTest(ProgramTest):
    """A slow pipe as INPUT keeps the program mid-run while a signal arrives."""

    DATA = os.urandom(1 << 16)

    def start(self, args, env=None):
        process = subprocess.Popen([PROGRAM, *map(str, args)], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=env or environment(), start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def end_with(self, process, signal_number):
        process.send_signal(signal_number)
        process.wait(timeout=30)
        process.stdin.close()
        if process.stderr:
            process.stderr.close()
        self.assertEqual(process.returncode, -signal_number)

    def test_decrypting_from_a_slow_pipe(self):
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        out = self.folder / "out"
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for existing in (b"previous content", None):
                with self.subTest(signal=signal_number.name, existing=existing):
                    if existing is None:
                        out.unlink(missing_ok=True)
                    else:
                        out.write_bytes(existing)
                    process = self.start(["decrypt-file", "-", out])
                    process.stdin.write(cipher[:len(cipher) // 2])
                    process.stdin.flush()
                    self.assertTrue(wait_for(lambda: self.unnamed_files(process, self.folder)))
                    time.sleep(0.2)  # the library is reading by now
                    # The program's copy is the only one: the variable's is wiped.
                    environ = pathlib.Path(f"/proc/{process.pid}/environ").read_bytes()
                    self.assertNotIn(KEY.encode(), environ)
                    self.assertIn(b"KORIN_KEY=", environ)
                    self.end_with(process, signal_number)
                    self.assertEqual(self.leftovers(), [])
                    if existing is None:
                        self.assertFalse(out.exists())
                    else:
                        self.assertEqual(out.read_bytes(), existing)

    @unittest.skipUnless(pathlib.Path("/proc/sys/kernel/core_pattern").read_text().strip()
                         == "core", "needs core files written to the working folder")
    def test_no_core_file_holds_the_key(self):
        def core_files_allowed():
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)
        cores = lambda: [p for p in self.folder.iterdir() if p.name.startswith("core")]
        # A process that may dump does leave a core here: the check below can fail.
        sleeper = subprocess.Popen(["sleep", "30"], cwd=self.folder,
                                   preexec_fn=core_files_allowed)
        sleeper.send_signal(signal.SIGQUIT)
        sleeper.wait(timeout=30)
        if not wait_for(lambda: cores(), timeout=5):
            self.skipTest("no core files on this machine")
        for core in cores():
            core.unlink()
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        process = subprocess.Popen([PROGRAM, "decrypt-file", "-", "out"], cwd=self.folder,
                                   stdin=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=environment(), start_new_session=True,
                                   preexec_fn=core_files_allowed)
        process.stdin.write(cipher[:1000])
        process.stdin.flush()
        self.assertTrue(wait_for(lambda: self.unnamed_files(process, self.folder)))
        time.sleep(0.2)
        self.end_with(process, signal.SIGQUIT)
        time.sleep(0.5)
        self.assertEqual(cores(), [])
        self.assertEqual(self.leftovers(), [])

    def test_encrypting_from_a_slow_pipe(self):
        # Into a file the library reads the pipe once, with no copy of it;
        # into a stream (standard output here is a device) the input must be
        # read twice, so it is copied first into a file without a name, which
        # goes with the process.
        for output, copied in ((self.folder / "out.korin", False), ("-", True)):
            with self.subTest(output=str(output)):
                spool = self.folder / f"spool-{copied}"
                spool.mkdir()
                process = self.start(["encrypt-file", "-", output],
                                     env=environment(TMPDIR=str(spool)))
                process.stdin.write(self.DATA[:1000])
                process.stdin.flush()
                folder = spool if copied else self.folder
                self.assertTrue(wait_for(lambda: self.unnamed_files(process, folder)))
                if not copied:
                    self.assertEqual(self.unnamed_files(process, spool), [])
                self.assertEqual(list(spool.iterdir()), [])
                self.end_with(process, signal.SIGTERM)
                self.assertEqual(list(spool.iterdir()), [])
                self.assertEqual(self.leftovers(), [])
                self.assertFalse((self.folder / "out.korin").exists())

    def test_files_in_flight_leave_nothing(self):
        inputs, outputs = self.folder / "in", self.folder / "out"
        inputs.mkdir()
        outputs.mkdir()
        cipher = self.encrypted_file("data.enc", self.DATA).read_bytes()
        fifos = [inputs / f"part{i}.korin" for i in range(3)]
        for fifo in fifos:
            os.mkfifo(fifo)
        process = self.start(["decrypt-file", "--jobs", "3", "--output-dir", outputs, *fifos])
        writers = []
        for fifo in fifos:
            def opened(fifo=fifo):
                try:
                    writers.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                    return True
                except OSError as error:  # no reader yet
                    self.assertEqual(error.errno, errno.ENXIO)
                    return False
            self.assertTrue(wait_for(opened))
        self.addCleanup(lambda: [os.close(w) for w in writers])
        for writer in writers:
            os.write(writer, cipher[:4096])
        self.assertTrue(wait_for(lambda: len(self.unnamed_files(process, outputs)) == 3))
        self.assertEqual(list(outputs.iterdir()), [])  # nothing has a name while written
        time.sleep(0.2)
        self.end_with(process, signal.SIGINT)
        self.assertEqual(list(outputs.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
