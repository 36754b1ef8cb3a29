"""korin-encrypt's file commands: files, streams, batches of files, and
decryption into a stream that writes only verified bytes."""

import os
import select
import stat
import subprocess
import threading

import unittest

from harness import (PROGRAM, KEY, OTHER_KEY, CIPHER, STATUS, WINDOWS, environment, ProgramTest,
                     WORDS, system_words)


class FileTest(ProgramTest):
    DATA = bytes(range(256)) * 64 + b"\0\0\r\n\r\x80\xff"

    def test_binary_round_trip(self):
        plain = self.file("data.bin", self.DATA)
        cipher, back = self.folder / "data.enc", self.folder / "data.out"
        run = self.run_program("encrypt-file", plain, cipher)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        content = cipher.read_bytes()
        self.assertEqual(len(content), 6 + 2 * len(self.DATA))
        self.assertRegex(content + b"\n", CIPHER)
        run = self.run_program("decrypt-file", cipher, back)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(back.read_bytes(), self.DATA)
        self.assertEqual(self.leftovers(), [])

    def test_a_failure_leaves_the_output_as_it_was(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        damaged = bytearray(cipher.read_bytes())
        damaged[-1] = ord("0") if damaged[-1] != ord("0") else ord("1")
        damaged_file = self.file("damaged.enc", bytes(damaged))
        with_line_end = self.file("line-end.enc", cipher.read_bytes() + b"\n")
        out = self.folder / "out"
        cases = [
            ("encrypt-file", self.folder / "missing", KEY, "input", system_words(b"No such file")),
            ("encrypt-file", self.folder, KEY, "input", b"it is a folder"),
            ("decrypt-file", self.folder, KEY, "input", b"it is a folder"),
            ("decrypt-file", cipher, OTHER_KEY, "checksum", WORDS["file checksum mismatch"]),
            ("decrypt-file", damaged_file, KEY, "checksum", WORDS["file checksum mismatch"]),
            ("decrypt-file", with_line_end, KEY, "checksum",
             b"the file ends with a line end, which a cipher-text file never holds"),
            ("decrypt-file", self.file("short.enc", b"00ab"), KEY, "checksum",
             b"shorter than six characters"),
        ]
        for command, source, key, status, words in cases:
            for existing in (True, False):
                with self.subTest(command=command, source=source.name, existing=existing):
                    if existing:
                        out.write_bytes(b"previous content")
                        out.chmod(0o640)
                    elif out.exists():
                        out.unlink()
                    run = self.run_program(command, source, out, key=key)
                    self.assertEqual(run.returncode, STATUS[status], run.stderr)
                    self.assertIn(words, run.stderr)
                    self.assertEqual(run.stdout, b"")
                    if existing:
                        self.assertEqual(out.read_bytes(), b"previous content")
                        self.assertEqual(stat.S_IMODE(out.stat().st_mode), 0o640)
                        if status == "checksum":
                            self.assertIn(b"'%s' is unchanged" % str(out).encode(), run.stderr)
                    else:
                        self.assertFalse(out.exists())
                    self.assertEqual(self.leftovers(), [])
        self.assertEqual(plain.read_bytes(), self.DATA)

    def test_outputs_that_cannot_be_written(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        cases = [
            ("encrypt-file", plain, self.folder / "no" / "out", b"/no' does not exist"),
            ("encrypt-file", plain, plain, b"is the input file itself"),
            ("decrypt-file", cipher, cipher, b"is the input file itself"),
            ("encrypt-file", plain, self.folder, b"it is a folder"),
        ]
        if os.path.exists("/dev/full"):
            full = system_words(b"No space left on device")
            cases += [("encrypt-file", plain, "/dev/full", full),
                      ("decrypt-file", cipher, "/dev/full", full)]
        for command, source, target, words in cases:
            with self.subTest(command=command, target=str(target)):
                before = source.read_bytes()
                run = self.run_program(command, source, target)
                self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(source.read_bytes(), before)
                self.assertEqual(self.leftovers(), [])

    def test_modes_of_new_and_replaced_outputs(self):
        plain = self.file("data.bin", self.DATA)
        cipher = self.encrypted_file("data.enc", self.DATA)
        cases = [
            # (command, input, umask, mode of an existing output or None, mode expected)
            ("encrypt-file", plain, 0o022, None, 0o644),
            ("encrypt-file", plain, 0o077, None, 0o600),
            ("decrypt-file", cipher, 0o022, None, 0o600),
            ("decrypt-file", cipher, 0o000, None, 0o600),
            ("encrypt-file", plain, 0o077, 0o664, 0o664),
            ("decrypt-file", cipher, 0o022, 0o640, 0o640),
        ]
        for command, source, mask, existing, expected in cases:
            with self.subTest(command=command, umask=oct(mask), existing=existing):
                out = self.folder / "out"
                if out.exists():
                    out.unlink()
                if existing is not None:
                    out.write_bytes(b"old")
                    out.chmod(existing)
                run = self.run_program(command, source, out, umask=mask)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(stat.S_IMODE(out.stat().st_mode), expected)

    def test_a_symbolic_link_as_output_stays_and_its_target_is_replaced(self):
        cipher = self.encrypted_file("data.enc", self.DATA)
        target = self.file("target", b"old")
        link = self.folder / "link"
        link.symlink_to(target)
        run = self.run_program("decrypt-file", cipher, link)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(link.is_symlink())
        self.assertEqual(target.read_bytes(), self.DATA)

    def test_dash_is_standard_input_and_output(self):
        plain = self.file("data.bin", self.DATA)
        encrypting = subprocess.Popen([PROGRAM, "encrypt-file", plain, "-"],
                                      stdout=subprocess.PIPE, env=environment(),
                                      start_new_session=True)
        decrypting = subprocess.run([PROGRAM, "decrypt-file", "-", "-"], stdin=encrypting.stdout,
                                    capture_output=True, env=environment(),
                                    start_new_session=True, timeout=60)
        encrypting.stdout.close()
        self.assertEqual(encrypting.wait(timeout=60), 0)
        self.assertEqual((decrypting.returncode, decrypting.stderr), (0, b""))
        self.assertEqual(decrypting.stdout, self.DATA)
        self.assertFalse((self.folder / "-").exists())
        spool = self.folder / "spool"
        spool.mkdir()
        # Linux's names of the standard streams name nothing to a Windows program.
        linux_names = () if WINDOWS else ("/dev/stdin", "/proc/self/fd/0")
        for name in ("-", *linux_names):
            with self.subTest(input=name):
                out = self.folder / "piped.enc"
                run = self.run_program("encrypt-file", name, out, stdin=self.DATA,
                                       env=environment(TMPDIR=str(spool), TMP=str(spool)))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.leftovers(spool), [])
                back = self.run_program("decrypt-file", out, "-")
                self.assertEqual(back.stdout, self.DATA)
        # A link to standard output, a pipe here, is written as the pipe itself.
        cipher = self.encrypted_file("data.enc", self.DATA)
        for name in () if WINDOWS else ("/dev/stdout", "/proc/self/fd/1"):
            with self.subTest(output=name):
                run = self.run_program("decrypt-file", cipher, name)
                self.assertEqual((run.returncode, run.stdout), (0, self.DATA), run.stderr)

    def test_standard_output_redirected_to_a_file_is_appended_to_only_on_success(self):
        cipher = self.encrypted_file("data.enc", self.DATA)
        log = self.file("log", b"earlier lines\n")
        for key, expected in ((OTHER_KEY, b"earlier lines\n"), (KEY, b"earlier lines\n" + self.DATA)):
            with open(log, "ab") as appended:
                run = subprocess.run([PROGRAM, "decrypt-file", cipher, "-"], stdout=appended,
                                     stderr=subprocess.PIPE, env=environment(key),
                                     start_new_session=True, timeout=60)
            self.assertEqual(run.returncode, STATUS["ok" if key == KEY else "checksum"])
            self.assertEqual(log.read_bytes(), expected)

    def test_a_fifo_as_output_is_written_directly(self):
        plain = self.file("data.bin", self.DATA)
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        run = self.run_program("encrypt-file", plain, fifo)
        reader.join(60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(received[0]), 6 + 2 * len(self.DATA))
        self.assertEqual(self.leftovers(), [])

class BatchTest(ProgramTest):
    def test_a_batch_with_one_damaged_file(self):
        names = [f"file{i}.bin" for i in range(8)]
        contents = {name: os.urandom(1000 + 97 * i) for i, name in enumerate(names)}
        sources = [self.file(name, data) for name, data in contents.items()]
        encrypted = self.folder / "encrypted"
        encrypted.mkdir()
        run = self.run_program("encrypt-file", "--output-dir", encrypted, "--jobs", "3", *sources)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(sorted(p.name for p in encrypted.iterdir()),
                         sorted(name + ".korin" for name in names))
        damaged = encrypted / "file5.bin.korin"
        text = bytearray(damaged.read_bytes())
        text[20] = ord("0") if text[20] != ord("0") else ord("1")
        damaged.write_bytes(bytes(text))
        renamed = encrypted / "file6.stored"
        (encrypted / "file6.bin.korin").rename(renamed)
        decrypted = self.folder / "decrypted"
        decrypted.mkdir()
        inputs = sorted(encrypted.iterdir())
        run = self.run_program("decrypt-file", "--output-dir", decrypted, *inputs)
        self.assertEqual(run.returncode, STATUS["checksum"])
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn(str(damaged).encode(), lines[0])
        self.assertIn(WORDS["file checksum mismatch"], lines[0])
        expected = {name: data for name, data in contents.items() if name != "file5.bin"}
        expected["file6.stored.decrypted"] = expected.pop("file6.bin")
        self.assertEqual({p.name: p.read_bytes() for p in decrypted.iterdir()}, expected)

    def test_the_status_is_that_of_the_first_failed_file_in_order(self):
        good = self.file("good.bin", b"good")
        missing = self.folder / "missing.bin"
        folder = self.folder / "a-folder"
        folder.mkdir()
        for n, (order, status) in enumerate((([good, missing, folder], "input"),
                                             ([folder, good], "input"))):
            with self.subTest(order=[p.name for p in order]):
                out = self.folder / f"out{n}"
                out.mkdir()
                run = self.run_program("encrypt-file", "--output-dir", out, *order)
                self.assertEqual(run.returncode, STATUS[status])
                self.assertEqual(len(run.stderr.splitlines()), len(order) - 1)
                self.assertTrue((out / "good.bin.korin").exists())
        cipher = self.encrypted_file("c.korin", b"text")
        out = self.folder / "out0"
        run = self.run_program("decrypt-file", "--output-dir", out, cipher, missing,
                               key=OTHER_KEY)
        self.assertEqual(run.returncode, STATUS["checksum"])
        run = self.run_program("decrypt-file", "--output-dir", out, missing, cipher,
                               key=OTHER_KEY)
        self.assertEqual(run.returncode, STATUS["input"])

    def test_inputs_that_cannot_name_their_outputs(self):
        one, two = self.folder / "a", self.folder / "b"
        one.mkdir()
        two.mkdir()
        same = [self.file("a/x.bin", b"1"), self.file("b/x.bin", b"2")]
        cases = [(same, b"would both be written"), (["-"], b"must name a file")]
        for inputs, words in cases:
            with self.subTest(inputs=inputs):
                run = self.run_program("encrypt-file", "--output-dir", self.folder, *inputs)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(words, run.stderr)
        run = self.run_program("encrypt-file", "--output-dir", self.folder / "none", same[0])
        self.assertEqual(run.returncode, STATUS["output"])

class VerifiedStreamTest(ProgramTest):
    DATA = os.urandom(300_000)

    def damaged(self):
        cipher = self.encrypted_file("data.korin", self.DATA)
        text = bytearray(cipher.read_bytes())
        text[-3] = ord("0") if text[-3] != ord("0") else ord("1")  # its last bytes only
        bad = self.file("bad.korin", bytes(text))
        return cipher, bad

    def test_nothing_reaches_a_stream_before_the_checksum_matched(self):
        cipher, bad = self.damaged()
        cases = [(f"decrypt-file {bad} -", 0, "checksum"),
                 (f"cat {bad} | korin decrypt-file - -", 0, "checksum"),
                 (f"decrypt-file {cipher} - --key-file /dev/null", 0, "key"),
                 (f"decrypt-file --unverified {bad} -", len(self.DATA), "checksum"),
                 (f"decrypt-file {cipher} -", len(self.DATA), "ok"),
                 (f"cat {cipher} | korin decrypt-file - -", len(self.DATA), "ok")]
        for line, count, status in cases:
            with self.subTest(line=line):
                if not line.startswith("cat"):
                    line = "korin " + line
                script = f'korin() {{ "$KORIN" "$@"; }}; set -o pipefail; {line} | wc -c'
                run = subprocess.run(["bash", "-c", script], capture_output=True, timeout=60,
                                     env=environment(KORIN=PROGRAM), start_new_session=True)
                self.assertEqual(run.stdout.strip(), str(count).encode(), run.stderr)
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
        run = self.run_program("decrypt-file", bad, "-")
        self.assertIn(b"nothing was written to standard output", run.stderr)

    def test_unverified_streams_before_the_input_ends(self):
        cipher = self.encrypted_file("data.korin", self.DATA).read_bytes()
        for unverified in (True, False):
            with self.subTest(unverified=unverified):
                process = subprocess.Popen(
                    [PROGRAM, "decrypt-file", *(["--unverified"] if unverified else []), "-",
                     "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=environment(), start_new_session=True)
                self.addCleanup(process.kill)
                # Less than a pipe holds comes out of it: nothing waits on the reader.
                process.stdin.write(cipher[:60_000])
                process.stdin.flush()
                early = select.select([process.stdout], [], [], 1)[0]
                self.assertEqual(bool(early), unverified)
                stdout, stderr = process.communicate(cipher[60_000:], timeout=60)
                self.assertEqual((process.returncode, stdout), (0, self.DATA), stderr)


if __name__ == "__main__":
    unittest.main()
