"""korin-encrypt on a terminal: the key prompt, job control and the progress
display."""

import os
import signal
import stat

import unittest

from harness import KEY, OTHER_KEY, PROGRESS, STATUS, WORDS, environment, wait_for, ProgramTest, TerminalSession, JobControlSession


class TerminalTest(ProgramTest):
    def session(self, args, key=None, **options):
        session = TerminalSession(args, environment(key), **options)
        self.addCleanup(session.close)
        return session

    def test_encryption_asks_twice_and_stops_when_the_answers_differ(self):
        plain = self.file("plain", b"content")
        out = self.folder / "out"
        for second, status in ((KEY, "ok"), (OTHER_KEY, "key")):
            for args in (["encrypt", "typed at the prompt"], ["encrypt-file", plain, out]):
                with self.subTest(args=args[0], same=second == KEY):
                    out.unlink(missing_ok=True)
                    session = self.session(args, on_terminal=("stdin", "stderr"))
                    self.assertTrue(session.read_until(b"Key: "), session.seen)
                    self.assertFalse(session.echo_is_on())
                    session.type(KEY.encode() + b"\n")
                    self.assertTrue(session.read_until(b"Key again: "), session.seen)
                    session.type(second.encode() + b"\n")
                    code, stdout, _ = session.finish()
                    self.assertEqual(code, STATUS[status], session.seen)
                    self.assertNotIn(KEY.encode(), session.seen)
                    self.assertTrue(session.echo_is_on())
                    if status == "key":
                        self.assertIn(b"the two keys typed differ", session.seen)
                        self.assertEqual(stdout, b"")
                        self.assertFalse(out.exists())
                    elif args[0] == "encrypt":
                        run = self.run_program("decrypt", stdout.decode().strip())
                        self.assertEqual(run.stdout, b"typed at the prompt\n")
                    else:
                        self.assertEqual(stat.S_IMODE(out.stat().st_mode) & 0o600, 0o600)

    def test_decryption_and_compare_ask_once(self):
        cipher = self.encrypt("asked once")
        for args, expected in ((["decrypt", cipher], b"asked once\n"),
                               (["compare", cipher, "ASKED ONCE"], b"equal\n")):
            with self.subTest(command=args[0]):
                session = self.session(args, on_terminal=("stdin", "stderr"))
                self.assertTrue(session.read_until(b"Key: "))
                session.type(KEY.encode() + b"\n")
                code, stdout, _ = session.finish()
                self.assertEqual((code, stdout), (0, expected), session.seen)
                self.assertNotIn(b"again", session.seen)

    def test_text_then_prompt_from_the_terminal_with_a_hint(self):
        # The text is read before the key is asked for.
        session = self.session(["encrypt"], on_terminal=("stdin", "stderr"))
        self.assertTrue(session.read_until(b"end it with Ctrl-D"), session.seen)
        session.type(b"typed text\n\x04")
        self.assertTrue(session.read_until(b"Key: "))
        session.type(KEY.encode() + b"\n")
        self.assertTrue(session.read_until(b"Key again: "))
        session.type(KEY.encode() + b"\n")
        code, stdout, _ = session.finish()
        self.assertEqual(code, 0, session.seen)
        self.assertNotIn(KEY.encode(), session.seen)
        self.assertEqual(self.run_program("decrypt", stdout.decode().strip()).stdout,
                         b"typed text\n")

    def test_end_of_input_at_the_prompt(self):
        session = self.session(["encrypt", "text"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"\x04")
        code, _, _ = session.finish()
        self.assertEqual(code, STATUS["key"])
        self.assertIn(b"no key", session.seen)
        self.assertTrue(session.echo_is_on())

    # Sent by kill, each as if from elsewhere: those users and programs send,
    # the faults of the program's own code, and the limits and timers.
    ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                      signal.SIGALRM, signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2,
                      signal.SIGABRT, signal.SIGBUS, signal.SIGSEGV, signal.SIGSYS,
                      signal.SIGTRAP, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM,
                      signal.SIGPROF)

    def test_echo_comes_back_whatever_signal_ends_or_stops_the_prompt(self):
        for signal_number in self.ENDING_SIGNALS:
            with self.subTest(signal=signal_number.name):
                session = self.session(["decrypt", "00" * 8])
                self.assertTrue(session.read_until(b"Key: "))
                self.assertFalse(session.echo_is_on())
                session.process.send_signal(signal_number)
                self.assertEqual(session.process.wait(timeout=30), -signal_number)
                self.assertTrue(session.echo_is_on())
        cipher = self.encrypt("after a stop")
        session = JobControlSession(["decrypt", cipher], environment(None))
        self.addCleanup(session.close)
        self.assertTrue(session.read_until(b"Key: "))
        self.assertFalse(session.echo_is_on())
        os.kill(session.program_pid, signal.SIGTSTP)
        self.assertTrue(wait_for(lambda: session.program_state() == "T"))
        self.assertTrue(session.echo_is_on())
        session.seen = b""
        os.kill(session.program_pid, signal.SIGCONT)
        self.assertTrue(session.read_until(b"Key: "))  # asked again, without echo
        self.assertFalse(session.echo_is_on())
        session.type(KEY.encode() + b"\n")
        code, _, _ = session.finish()
        self.assertEqual(code, 0, session.seen)
        self.assertIn(b"after a stop", session.seen)
        self.assertNotIn(KEY.encode(), session.seen)

    def test_short_key_at_the_prompt_leaves_the_output_alone(self):
        plain = self.file("plain", b"content")
        session = self.session(["decrypt-file", plain, self.folder / "out"])
        self.assertTrue(session.read_until(b"Key: "))
        session.type(b"four\n")
        code, _, _ = session.finish()
        self.assertEqual(code, STATUS["key"])
        self.assertIn(WORDS["key too short"], session.seen)
        self.assertFalse((self.folder / "out").exists())

    def progress_frames(self, args, on_terminal=("stderr",)):
        session = self.session(args, key=KEY, on_terminal=on_terminal)
        code, _, stderr = session.finish()
        self.assertEqual(code, 0, session.seen + stderr)
        return (session.seen + stderr).decode()  # the terminal, or standard error's pipe

    def test_large_files_show_progress_in_input_bytes(self):
        data = os.urandom(1 << 20) * 6  # 6 MiB, above the 4 MiB from which progress shows
        plain = self.file("large.bin", data)
        cipher, back = self.folder / "large.enc", self.folder / "large.out"
        for command, source, target, verb in (("encrypt-file", plain, cipher, "encrypting"),
                                              ("decrypt-file", cipher, back, "decrypting")):
            with self.subTest(command=command):
                shown = self.progress_frames([command, source, target])
                frames = PROGRESS.findall(shown)
                self.assertGreaterEqual(len(frames), 2, shown)
                self.assertTrue(all(frame[0] == verb for frame in frames))
                percents = [int(frame[3]) for frame in frames]
                self.assertEqual(percents, sorted(percents))
                self.assertEqual(percents[-1], 100)
                total = round(source.stat().st_size / (1 << 20), 1)
                self.assertTrue(all(float(frame[5]) == total for frame in frames), shown)
                self.assertEqual(float(frames[-1][4]), total)
                self.assertTrue(shown.endswith("\n"), repr(shown[-40:]))
        self.assertEqual(back.read_bytes(), data)

    def test_a_batch_counts_files(self):
        sources = [self.file(f"f{i}", os.urandom(1000)) for i in range(3)]
        out = self.folder / "out"
        out.mkdir()
        shown = self.progress_frames(["encrypt-file", "--output-dir", out, *sources])
        frames = PROGRESS.findall(shown)
        self.assertTrue(frames, shown)
        self.assertEqual(frames[-1][1:4], ("3", "3", "100"))

    def test_no_progress_for_small_files_pipes_or_when_turned_off(self):
        small = self.file("small.bin", b"x" * 4096)
        large = self.file("large.bin", b"y" * (5 << 20))
        cases = [
            ("small file", small, ("stderr",), ()),
            ("standard error is a pipe", large, ("stdin",), ()),
            ("--no-progress", large, ("stderr",), ("--no-progress",)),
        ]
        for name, source, on_terminal, extra in cases:
            with self.subTest(case=name):
                shown = self.progress_frames(["encrypt-file", *extra, source, self.folder / "out"],
                                             on_terminal=on_terminal)
                self.assertNotIn("encrypting", shown)
                self.assertEqual((self.folder / "out").stat().st_size,
                                 6 + 2 * source.stat().st_size)


if __name__ == "__main__":
    unittest.main()
