"""The harness of the program tests: the program under test (CTest sets
KORIN_ENCRYPT_PROGRAM to the built program; with KORIN_ENCRYPT_RUNNER, as
"wine", the Windows program run through it), its environment and key, the
patterns its outputs follow, the library's messages (as the program that
KORIN_HEADER_FACTS names prints them), a base class that runs
it as a real process, and a terminal session for the key prompt and the
progress display.
"""

import atexit
import errno
import fcntl
import json
import os
import pathlib
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

# The Windows program runs through its runner (Wine): a script that execs
# the runner stands in for it, so that every test starts it as it starts the
# Linux program, and the process the test holds is the program's (Wine hands
# a SIGINT from the program's console, a pseudo-terminal, to it as Ctrl-C).
RUNNER = os.environ.get("KORIN_ENCRYPT_RUNNER", "")
WINDOWS = bool(RUNNER)


def runner_script(program):
    folder = tempfile.mkdtemp(prefix="korin-runner-")
    script = os.path.join(folder, os.path.basename(program) + ".sh")
    with open(script, "w") as text:
        text.write('#!/bin/sh\nexec %s "%s" "$@"\n' % (RUNNER, program))
    os.chmod(script, 0o755)
    atexit.register(shutil.rmtree, folder, True)
    return script


PROGRAM = os.environ["KORIN_ENCRYPT_PROGRAM"]
if WINDOWS:
    PROGRAM = runner_script(PROGRAM)
KEY = "correct horse battery"
OTHER_KEY = "".join(chr(ord(c) + 1) for c in KEY)  # every key byte off by one
CIPHER = re.compile(rb"[0-9a-f]{6}(?:[0-9a-f]{2})*\n")
PROGRESS = re.compile(r"\r(encrypting|decrypting): (?:(\d+) of (\d+) files, )?"
                      r" *(\d+)% \((\d+\.\d) of (\d+\.\d) MiB\)")
STATUS = {"ok": 0, "differ": 1, "usage": 2, "key": 3, "input": 4, "output": 5, "checksum": 6}
MESSAGE_LINES = re.compile(rb"\A(?:korin-encrypt: [^\n]+\n)+\Z")

# The library's messages by operation and code, as the header-facts program
# prints them (it carries a sanitizer's runtime of its own, if any).
HEADER_FACTS = os.environ["KORIN_HEADER_FACTS"]
MESSAGES = json.loads(subprocess.run(
    [runner_script(HEADER_FACTS) if WINDOWS else HEADER_FACTS], capture_output=True, check=True,
    env={name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}).stdout)["messages"]

# The library's messages the tests meet, by the codes of korin_encrypt.h
# and korin_encrypt_safe.h.
WORDS = {name: MESSAGES[operation][str(code)].encode() for name, operation, code in [
    ("key too short", "encrypt", -3),
    ("plain empty", "encrypt", -4),
    ("cipher empty", "decrypt", -2),
    ("checksum mismatch", "decrypt", -6),
    ("not a cipher text", "decrypt", 102),
    ("file checksum mismatch", "decrypt_file", -6),
]}


def system_words(words):
    """`words` of the system's text for an error, as POSIX systems word it;
    on Windows the system words its errors itself (and Wine otherwise than
    Windows), so only the program's own words are held to there."""
    return b"" if WINDOWS else words


def environment(key=KEY, **extra):
    env = {k: v for k, v in os.environ.items() if k != "KORIN_KEY"}
    if key is not None:
        env["KORIN_KEY"] = key
    env.update(extra)
    return env


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def skip_where_not_applicable(test_id):
    """Skips the test (or class) `test_id` on Windows when the table of
    windows_cases.py says it does not apply there, with its reason."""
    if WINDOWS:
        import windows_cases
        reason = windows_cases.reason_not_applicable(test_id)
        if reason:
            raise unittest.SkipTest("not on Windows: " + reason)


class ProgramTest(unittest.TestCase):
    def setUp(self):
        skip_where_not_applicable(self.id())
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_program(self, *args, stdin=b"", key=KEY, env=None, secrets=(), **options):
        """Runs the program with no controlling terminal, so it can never prompt."""
        run = subprocess.run([PROGRAM, *map(str, args)], input=stdin, capture_output=True,
                             env=env if env is not None else environment(key),
                             start_new_session=True, timeout=60, **options)
        for secret in (KEY, OTHER_KEY, *secrets):
            self.assertNotIn(secret.encode(), run.stdout + run.stderr)
        if run.returncode not in (0, 1) and not (args[:1] == ("inspect",) and run.returncode == 6):
            # Lines on standard error, each from the program itself.
            self.assertRegex(run.stderr, MESSAGE_LINES)
        return run

    def file(self, name, content=None):
        path = self.folder / name
        if content is not None:
            path.write_bytes(content)
        return path

    def encrypt(self, text, key=KEY):
        run = self.run_program("encrypt", text, key=key)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stdout, CIPHER)
        return run.stdout.decode().strip()

    def encrypted_file(self, name, content):
        plain = self.file(name + ".plain", content)
        cipher = self.folder / name
        run = self.run_program("encrypt-file", plain, cipher)
        self.assertEqual(run.returncode, 0, run.stderr)
        return cipher

    def leftovers(self, folder=None):
        """Temporary files the program left in `folder`."""
        return sorted(p.name for p in (folder or self.folder).iterdir() if p.name.endswith(".tmp"))

    @staticmethod
    def unnamed_files(process, folder):
        """Files without a name in `folder` that `process` holds open: its
        outputs (and copies of inputs) in flight."""
        found = []
        fds = pathlib.Path(f"/proc/{process.pid}/fd")
        for fd in fds.iterdir() if fds.exists() else ():
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith(f"{os.path.realpath(folder)}/") and target.endswith(" (deleted)"):
                found.append(target)
        return found


class TerminalSession:
    """The program with a pseudo-terminal as its controlling terminal.

    `on_terminal` names the standard streams connected to the terminal; the
    others are pipes (standard input is then empty)."""

    def __init__(self, args, env, on_terminal=("stdin", "stdout", "stderr"), executable=PROGRAM,
                 pass_fds=()):
        self.master, slave = os.openpty()
        streams = {name: (slave if name in on_terminal else subprocess.PIPE)
                   for name in ("stdin", "stdout", "stderr")}
        if "stdin" not in on_terminal:
            streams["stdin"] = subprocess.DEVNULL
        self.process = subprocess.Popen(
            [executable, *map(str, args)], env=env, start_new_session=True, pass_fds=pass_fds,
            preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0), **streams)
        os.close(slave)
        self.seen = b""

    def read_until(self, expected, timeout=30):
        deadline = time.monotonic() + timeout
        while expected not in self.seen:
            if not self._read(deadline - time.monotonic()):
                break
        return expected in self.seen

    def _read(self, timeout):
        if timeout <= 0 or not select.select([self.master], [], [], timeout)[0]:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError as error:  # the terminal closes with the program
            if error.errno != errno.EIO:
                raise
            return False
        self.seen += chunk
        return bool(chunk)

    def type(self, text):
        os.write(self.master, text)

    def finish(self, timeout=120):
        """Waits for the program, reading the terminal all the while."""
        reader = threading.Thread(target=self._drain, daemon=True)
        reader.start()
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        reader.join(timeout)
        return self.process.returncode, stdout or b"", stderr or b""

    def _drain(self):
        while self._read(60):
            pass

    def echo_is_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


# Runs the program in a process group of its own in the foreground of the
# terminal, under this leader of the session, as a shell would: only then does
# a stop signal stop it (the group of a session leader is orphaned). Writes the
# program's process id to the descriptor given first.
JOB_CONTROL_LEADER = """
import os, sys
report, program = int(sys.argv[1]), sys.argv[2:]
ready, go = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(go)
    os.close(report)
    os.read(ready, 1)
    os.execv(program[0], program)
os.setpgid(pid, pid)
terminal = os.open("/dev/tty", os.O_RDWR)
os.tcsetpgrp(terminal, pid)
os.write(report, str(pid).encode())
os.close(report)
os.write(go, b"x")
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 0xff)
"""


class JobControlSession(TerminalSession):
    def __init__(self, args, env):
        report, write_end = os.pipe()
        super().__init__(["-c", JOB_CONTROL_LEADER, write_end, PROGRAM, *args], env,
                         executable=sys.executable, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(report, "rb") as pid:
            self.program_pid = int(pid.read())

    def program_state(self):
        with open(f"/proc/{self.program_pid}/stat") as status:
            return status.read().rsplit(")", 1)[1].split()[0]
