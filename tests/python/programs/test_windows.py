"""The Windows program under Wine: what only it has to show, beside the
cases of the other files that apply to it (windows_cases.py): names and
texts beyond ASCII through the wide interfaces, a batch on four threads, and
Ctrl-C on its console."""

import fcntl
import os
import re
import select
import subprocess
import termios
import time
import tty
import unittest

from harness import KEY, OTHER_KEY, PROGRAM, STATUS, WINDOWS, environment, wait_for, ProgramTest

# The status of a Windows program ended by Ctrl-C, as Wine's process ends.
CONTROL_C_EXIT = 0xC000013A & 0xFF


@unittest.skipUnless(WINDOWS, "the Windows program's own cases")
class WindowsTest(ProgramTest):
    NAMES = ["Grüße.txt", "Köln – Büro.bin", "日本語.dat", "plain.txt"]

    def test_non_ascii_names_in_a_batch_of_four_jobs(self):
        inputs = {}
        for i, name in enumerate(self.NAMES):
            inputs[name] = os.urandom(1000 * (i + 1))
            self.file(name, inputs[name])
        encrypted, decrypted = self.folder / "verschlüsselt", self.folder / "zurück"
        encrypted.mkdir()
        decrypted.mkdir()
        run = self.run_program("encrypt-file", "--jobs", "4", "--output-dir", encrypted,
                               *(self.folder / name for name in self.NAMES))
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(sorted(p.name for p in encrypted.iterdir()),
                         sorted(name + ".korin" for name in self.NAMES))
        run = self.run_program("decrypt-file", "--jobs", "4", "--output-dir", decrypted,
                               *sorted(encrypted.iterdir()))
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual({p.name: p.read_bytes() for p in decrypted.iterdir()}, inputs)
        # A failed file names its path in UTF-8 and stops none of the others.
        missing = self.folder / "fehlt-ä.txt"
        again = self.folder / "noch einmal"
        again.mkdir()
        run = self.run_program("encrypt-file", "--jobs", "4", "--output-dir", again, missing,
                               *(self.folder / name for name in self.NAMES))
        self.assertEqual(run.returncode, STATUS["input"], run.stderr)
        self.assertIn(("cannot read the input '%s'" % missing).encode(), run.stderr)
        self.assertEqual(len(list(again.iterdir())), len(self.NAMES))
        self.assertEqual(self.leftovers(encrypted) + self.leftovers(again), [])

    def test_unicode_keys_and_texts_from_arguments_and_variables(self):
        # The key comes from the environment in UTF-16, the text from the
        # command line; both are converted to Windows-1252 and back.
        for key, plain in (("Schlüssel", "Grüße aus Köln"), ("Müller-Kennwort", "Zürich – Büro")):
            with self.subTest(plain=plain):
                cipher = self.run_program("encrypt", "--encoding", "WINDOWS-1252", plain,
                                          key=key, secrets=[key])
                self.assertEqual(cipher.returncode, 0, cipher.stderr)
                text = cipher.stdout.decode().strip()
                back = self.run_program("decrypt", "--encoding", "CP1252", text, key=key,
                                        secrets=[key])
                self.assertEqual((back.returncode, back.stdout), (0, plain.encode() + b"\n"))
                raw = self.run_program("decrypt", text, key=key, secrets=[key])
                self.assertEqual(raw.returncode, STATUS["checksum"])  # the key's UTF-8 bytes
                cp850 = self.run_program("decrypt", "--encoding", "CP850", text, key=key,
                                         secrets=[key])
                self.assertNotEqual(cp850.stdout, back.stdout)

    def test_a_wrong_key_leaves_an_existing_output_byte_identical(self):
        out = self.file("Ergebnis.txt", b"the only copy of something\r\n")
        before = out.read_bytes()
        # A cipher text whose checksum the wrong key fails (one in 256 passes it).
        while True:
            cipher = self.encrypted_file("daten.korin", os.urandom(5000))
            run = self.run_program("decrypt-file", cipher, out, key=OTHER_KEY)
            if run.returncode != 0:
                break
            out.write_bytes(before)
        self.assertEqual(run.returncode, STATUS["checksum"], run.stderr)
        self.assertIn(("'%s' is unchanged" % out).encode(), run.stderr)
        self.assertEqual(out.read_bytes(), before)
        self.assertEqual(self.leftovers(), [])

    def test_the_console_prompt_asks_without_echo(self):
        for answers, status in (([KEY, KEY], "ok"), ([KEY, OTHER_KEY], "key")):
            with self.subTest(status=status):
                process, console = self.start_on_console(["encrypt", "a text"], environment(None),
                                                         stdin_on_console=True)
                # Each answer once its prompt shows: what was typed before is dropped.
                seen = self.drain(console, 30, until=b"Key:")
                os.write(console, answers[0].encode() + b"\r")
                seen += self.drain(console, 30, until=b"Key again:")
                os.write(console, answers[1].encode() + b"\r")
                stdout, _ = process.communicate(timeout=30)
                seen += self.drain(console, 1)
                self.assertEqual(process.returncode, STATUS[status], seen)
                for secret in (KEY, OTHER_KEY):
                    self.assertNotIn(secret.encode(), seen)  # never echoed
                if status == "ok":
                    back = self.run_program("decrypt", stdout.decode().strip())
                    self.assertEqual(back.stdout, b"a text\n", back.stderr)
                else:
                    self.assertIn(b"the two keys typed differ", seen)

    def start_on_console(self, args, env, stdin_on_console=False):
        """The program with a pseudo-terminal as its console, its input a pipe
        (or the console), its output a pipe."""
        master, slave = os.openpty()
        if stdin_on_console:
            # Raw from the start, as Wine's console sets it once it reads:
            # no echo by the pseudo-terminal itself (any echo is the
            # console's), and a typed CR reaches the console as Enter.
            tty.setraw(slave)
        process = subprocess.Popen(
            [PROGRAM, *map(str, args)], env=env, start_new_session=True,
            stdin=slave if stdin_on_console else subprocess.PIPE,
            stdout=subprocess.PIPE if stdin_on_console else subprocess.DEVNULL, stderr=slave,
            preexec_fn=lambda: fcntl.ioctl(2, termios.TIOCSCTTY, 0))
        os.close(slave)

        def close():
            if process.poll() is None:
                process.kill()
                process.wait()
            for stream in (process.stdin, process.stdout):
                if stream:
                    stream.close()
            os.close(master)
        self.addCleanup(close)
        return process, master

    @staticmethod
    def drain(master, timeout, until=None):
        """What the console shows until `timeout`, its end or `until`, less
        the escape sequences of Wine's console."""
        seen = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not (until and until in seen):
            if not select.select([master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen = re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", seen + chunk)
        return seen

    def test_ctrl_c_leaves_no_temporary_file(self):
        plain = os.urandom(1 << 16)
        cipher = self.encrypted_file("eingabe.korin", plain).read_bytes()
        spool = self.folder / "spool"
        spool.mkdir()
        env = environment(TMP=str(spool), TEMP=str(spool))
        for existing in (b"earlier content", None):
            with self.subTest(existing=existing):
                out = self.folder / "Ausgabe.bin"
                if existing:
                    out.write_bytes(existing)
                elif out.exists():
                    out.unlink()
                # A slow pipe keeps the program mid-run while Ctrl-C arrives.
                process, console = self.start_on_console(["decrypt-file", "-", out], env)
                process.stdin.write(cipher[:len(cipher) // 2])
                process.stdin.flush()
                self.assertTrue(wait_for(lambda: self.leftovers() != []),
                                "no output was begun")
                os.write(console, b"\x03")
                self.drain(console, 1)
                self.assertEqual(process.wait(timeout=30), CONTROL_C_EXIT)
                self.assertEqual(self.leftovers(), [])
                self.assertEqual(list(spool.iterdir()), [])
                if existing:
                    self.assertEqual(out.read_bytes(), existing)
                else:
                    self.assertFalse(out.exists())
        # A batch on four threads ends the same way: each output is whole or not there.
        # Files of zeros without blocks on the disk, large enough to be in flight.
        inputs = []
        for i in range(12):
            inputs.append(self.file(f"teil-{i}.bin", b""))
            os.truncate(inputs[-1], 256 << 20)
        outputs = self.folder / "ausgaben"
        outputs.mkdir()
        process, console = self.start_on_console(
            ["encrypt-file", "--jobs", "4", "--no-progress", "--output-dir", outputs, *inputs],
            env)
        self.assertTrue(wait_for(lambda: self.leftovers(outputs) != []), "no output was begun")
        os.write(console, b"\x03")
        self.drain(console, 1)
        self.assertEqual(process.wait(timeout=30), CONTROL_C_EXIT)
        self.assertEqual(self.leftovers(outputs), [])
        for made in outputs.iterdir():
            back = self.run_program("decrypt-file", made, "-")
            self.assertEqual(back.returncode, 0, back.stderr)


if __name__ == "__main__":
    unittest.main()
