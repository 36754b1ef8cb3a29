"""korin-encrypt's outputs against other local users, signals, resource limits
and odd descriptors: modes and owners of replaced files, hard links, files
planted in a shared folder, names visible while an output is written, what a
signal or SIGKILL leaves behind, file-size and thread limits, batches whose
outputs are their own inputs, sockets as standard input and output, and the
messages for a broken pipe and a read-only folder.

The cases of two users run only as root: they create the system users
korin-other and korin-owner for the time of the module.

CTest sets KORIN_ENCRYPT_PROGRAM to the built program.
"""

import collections
import contextlib
import ctypes
import errno
import hashlib
import os
import pathlib
import pwd
import re
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (KEY, MESSAGE_LINES, PROGRAM, STATUS, environment, skip_where_not_applicable,
                     wait_for)

TIMEOUT = 60

User = collections.namedtuple("User", "name uid gid")
USER_NAMES = ("korin-other", "korin-owner")
users = {}           # name -> User, while the module runs as root
users_created = []   # names useradd created here, removed again at the end
users_missing = ""   # why there are no throwaway users
# The program as the throwaway users run it: a copy in a folder that every user
# can enter, since the build folder may lie under one that only its owner can
# (root's home, mode 0700).
users_program = PROGRAM


def setUpModule():
    global users_missing, users_program
    if os.geteuid() != 0:
        users_missing = "needs root to act as a second user"
        return
    for name in USER_NAMES:
        try:
            pwd.getpwnam(name)  # left by an earlier run: used again, removed at the end
        except KeyError:
            made = subprocess.run(["useradd", "--system", "--no-create-home",
                                   "--shell", "/usr/sbin/nologin", name],
                                  capture_output=True, timeout=TIMEOUT)
            if made.returncode != 0:
                users_missing = f"useradd {name} failed: {made.stderr.decode().strip()}"
                return
        users_created.append(name)
        entry = pwd.getpwnam(name)
        users[name] = User(name, entry.pw_uid, entry.pw_gid)
    folder = tempfile.mkdtemp(prefix="korin-program-")
    os.chmod(folder, 0o755)
    users_program = shutil.copy2(PROGRAM, os.path.join(folder, "korin-encrypt"))
    os.chmod(users_program, 0o755)


def tearDownModule():
    if users_program != PROGRAM:
        shutil.rmtree(os.path.dirname(users_program), ignore_errors=True)
    for name in users_created:
        subprocess.run(["userdel", name], capture_output=True, timeout=TIMEOUT)


def identity(user):
    """subprocess arguments that run a process as `user` (None: as the test itself)."""
    return {} if user is None else {"user": user.uid, "group": user.gid, "extra_groups": []}


def digest(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").digest()


def write_all(descriptor, data, timeout=TIMEOUT):
    """Writes `data` to a non-blocking descriptor, waiting while it is full."""
    view = memoryview(data)
    deadline = time.monotonic() + timeout
    while view:
        if not select.select([], [descriptor], [], max(0, deadline - time.monotonic()))[1]:
            raise TimeoutError("the reader stopped reading")
        try:
            view = view[os.write(descriptor, view):]
        except BlockingIOError:
            pass


class Inotify:
    """Names created in or renamed into one folder, as the kernel reports them."""

    IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE = 0x40, 0x80, 0x100

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.descriptor = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.descriptor < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = self.IN_CREATE | self.IN_MOVED_TO | self.IN_MOVED_FROM
        if libc.inotify_add_watch(self.descriptor, os.fsencode(folder), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.descriptor)
            raise OSError(error, "inotify_add_watch")

    def events(self):
        """(mask, cookie, name) of each event since the last call."""
        events = []
        while True:
            try:
                data = os.read(self.descriptor, 65536)
            except BlockingIOError:
                return events
            offset = 0
            while offset < len(data):
                _, mask, cookie, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                events.append((mask, cookie, name))
                offset += 16 + length

    def close(self):
        os.close(self.descriptor)


class OutputSafetyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        skip_where_not_applicable(f"{__name__}.{cls.__name__}")

    def setUp(self):
        skip_where_not_applicable(self.id())
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="korin-output-"))
        self.folder.chmod(0o755)  # the throwaway users reach their own folders inside
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def user(self, name):
        if name not in users:
            self.skipTest(users_missing)
        return users[name]

    def run_program(self, *args, user=None, env=None, **options):
        for name, default in (("stdin", subprocess.DEVNULL), ("stdout", subprocess.PIPE),
                              ("stderr", subprocess.PIPE), ("umask", 0o022),
                              ("cwd", self.folder), ("timeout", TIMEOUT)):
            options.setdefault(name, default)
        program = PROGRAM if user is None else users_program
        return subprocess.run([program, *map(str, args)], env=env or environment(),
                              start_new_session=True, **identity(user), **options)

    def start(self, *args, user=None, env=None, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.PIPE)
        options.setdefault("stdin", subprocess.DEVNULL)
        program = PROGRAM if user is None else users_program
        process = subprocess.Popen([program, *map(str, args)], env=env or environment(),
                                   start_new_session=True, umask=0o022, cwd=self.folder,
                                   **identity(user), **options)

        def stop():
            if process.poll() is None:
                process.kill()
                process.wait(TIMEOUT)
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream:
                    stream.close()
        self.addCleanup(stop)
        return process

    def shell(self, user, script, *args):
        """Runs a shell command as `user`, as that user would type it."""
        subprocess.run(["sh", "-c", script, "sh", *map(str, args)], check=True,
                       cwd=self.folder, timeout=TIMEOUT, **identity(user))

    def subfolder(self, name, owner=None, mode=0o755):
        folder = self.folder / name
        folder.mkdir()
        if owner is not None:
            os.chown(folder, owner.uid, owner.gid)
        folder.chmod(mode)
        return folder

    def cipher_file(self, path, plain):
        """`path` holding the program's encryption of `plain`, readable by all."""
        source = self.folder / (path.name + ".source")
        source.write_bytes(plain)
        run = self.run_program("encrypt-file", source, path)
        self.assertEqual(run.returncode, 0, run.stderr)
        source.unlink()
        return path

    def plain_and_cipher(self, folder, plain_name="plain", cipher_name="cipher"):
        """`plain_name` in `folder` holding the class's DATA, and `cipher_name`
        holding its cipher text."""
        plain = folder / plain_name
        plain.write_bytes(self.DATA)
        return plain, self.cipher_file(folder / cipher_name, self.DATA)

    def decrypted(self, cipher):
        run = self.run_program("decrypt-file", cipher, "-")
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def open_fifo_for_writing(self, fifo, process):
        """The FIFO's write end once `process` opened it for reading (non-blocking)."""
        opened = []

        def try_open():
            try:
                opened.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC))
                return True
            except OSError as error:
                if error.errno != errno.ENXIO:  # ENXIO: no reader yet
                    raise
                return process.poll() is not None
        self.assertTrue(wait_for(try_open), "the program never opened the FIFO")
        if not opened:
            self.fail("the program ended before reading the FIFO: %r"
                      % process.communicate(timeout=TIMEOUT)[1])
        writer = opened[0]
        closed = []

        def close():
            if not closed:
                closed.append(True)
                os.close(writer)
        self.addCleanup(close)
        return writer, close


class ModeTest(OutputSafetyTest):
    DATA = os.urandom(5000)

    def test_no_special_bit_and_foreign_modes_are_not_kept(self):
        plain, cipher = self.plain_and_cipher(self.folder)
        sources = {"encrypt-file": plain, "decrypt-file": cipher}
        cases = [
            # (owner of the replaced file, command, its mode, mode expected afterwards)
            ("caller", "decrypt-file", 0o6755, 0o755),
            ("caller", "encrypt-file", 0o6755, 0o755),
            ("caller", "decrypt-file", 0o1640, 0o640),
            ("caller", "encrypt-file", 0o7664, 0o664),
            # Another user's file in a folder both can write: the mode of a new
            # file, as if it had not existed (0666 & ~umask when encrypting).
            ("korin-other", "decrypt-file", 0o6777, 0o600),
            ("korin-other", "encrypt-file", 0o6777, 0o644),
        ]
        for owner, command, mode, expected in cases:
            with self.subTest(owner=owner, command=command, mode=oct(mode)):
                shared = self.folder / "shared"
                shutil.rmtree(shared, ignore_errors=True)
                shared.mkdir()
                shared.chmod(0o777)
                target = shared / "F"
                user = None if owner == "caller" else self.user(owner)
                self.shell(user, 'touch "$1" && chmod "$2" "$1"', target, f"{mode:o}")
                self.assertEqual(stat.S_IMODE(target.stat().st_mode), mode)  # the fixture
                run = self.run_program(command, sources[command], target)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(stat.S_IMODE(target.stat().st_mode), expected)
                if command == "decrypt-file":
                    self.assertEqual(target.read_bytes(), self.DATA)
                else:
                    self.assertEqual(self.decrypted(target), self.DATA)


class OwnerTest(OutputSafetyTest):
    DATA = os.urandom(5000)

    def test_root_replacing_a_users_file_leaves_it_the_users(self):
        owner = self.user("korin-owner")
        plain, cipher = self.plain_and_cipher(self.folder)
        home = self.subfolder("home", owner, 0o755)
        for command, source in (("decrypt-file", cipher), ("encrypt-file", plain)):
            with self.subTest(command=command):
                target = home / "file"
                target.unlink(missing_ok=True)
                self.shell(owner, 'echo old > "$1" && chmod 640 "$1"', target)
                run = self.run_program(command, source, target)
                self.assertEqual(run.returncode, 0, run.stderr)
                status = target.stat()
                self.assertEqual((status.st_uid, status.st_gid), (owner.uid, owner.gid))
                # The owner still reads and writes it.
                read = subprocess.run(["cat", target], capture_output=True, timeout=TIMEOUT,
                                      **identity(owner))
                self.assertEqual(read.returncode, 0, read.stderr)
                self.shell(owner, ': >> "$1"', target)
                if command == "decrypt-file":
                    self.assertEqual(read.stdout, self.DATA)
                else:
                    self.assertEqual(self.decrypted(target), self.DATA)


class HardLinkTest(OutputSafetyTest):
    DATA = os.urandom(5000)

    def test_an_output_with_other_links_is_refused_unless_forced(self):
        sources = self.folder / "sources"
        sources.mkdir()
        plain, cipher = self.plain_and_cipher(sources, "x", "x.korin")
        out = self.folder / "out"
        out.mkdir()
        cases = [
            # (command, input, output written, arguments before the input)
            ("encrypt-file", plain, out / "F", []),
            ("decrypt-file", cipher, out / "F", []),
            ("encrypt-file", plain, out / "x.korin", ["--output-dir", out]),
            ("decrypt-file", cipher, out / "x", ["--output-dir", out]),
        ]
        for command, source, target, options in cases:
            for force in (False, True):
                with self.subTest(command=command, batch=bool(options), force=force):
                    for name in os.listdir(out):
                        (out / name).unlink()
                    target.write_bytes(b"old content")
                    other = out / "other-name"
                    os.link(target, other)
                    args = [command, *(["--force"] if force else []), *options, source]
                    run = self.run_program(*args, *([] if options else [target]))
                    self.assertEqual(run.returncode, 0 if force else STATUS["output"],
                                     run.stderr)
                    self.assertEqual(other.read_bytes(), b"old content")
                    # A name of --output-dir's is kept before its links are looked at.
                    self.assertRegex(run.stderr, rb"exists" if options and not force else
                                     rb"(?i)link")
                    if not force:
                        self.assertRegex(run.stderr, MESSAGE_LINES)
                        self.assertEqual(target.read_bytes(), b"old content")
                        self.assertEqual(target.stat().st_nlink, 2)
                        continue
                    self.assertEqual((target.stat().st_nlink, other.stat().st_nlink), (1, 1))
                    if command == "decrypt-file":
                        self.assertEqual(target.read_bytes(), self.DATA)
                    else:
                        self.assertEqual(self.decrypted(target), self.DATA)
                    self.assertEqual(sorted(os.listdir(out)), sorted([target.name, other.name]))


class VisibleNameTest(OutputSafetyTest):
    DATA = os.urandom(1 << 16)

    def test_no_name_appears_while_the_output_is_written(self):
        cipher = self.cipher_file(self.folder / "data.korin", self.DATA).read_bytes()
        feeds = {"encrypt-file": self.DATA, "decrypt-file": cipher}
        spool = self.folder / "spool"
        spool.mkdir()
        for command, feed in feeds.items():
            for existing in (False, True):
                with self.subTest(command=command, existing=existing):
                    fifo = self.folder / f"input-{command}-{existing}.fifo"
                    os.mkfifo(fifo)
                    out = self.folder / f"out-{command}-{existing}"
                    out.mkdir()
                    target = out / "OUT"
                    if existing:
                        target.write_bytes(b"previous content")
                    before = sorted(os.listdir(out))
                    watch = Inotify(out)
                    self.addCleanup(watch.close)
                    process = self.start(command, fifo, target,
                                         env=environment(TMPDIR=str(spool)))
                    writer, close = self.open_fifo_for_writing(fifo, process)
                    write_all(writer, feed[:len(feed) // 2])
                    time.sleep(0.3)  # the program has read the half and waits for more
                    self.assertIsNone(process.poll())
                    self.assertEqual(sorted(os.listdir(out)), before)
                    self.assertEqual(watch.events(), [])
                    self.assertEqual(os.listdir(spool), [])
                    write_all(writer, feed[len(feed) // 2:])
                    close()
                    _, stderr = process.communicate(timeout=TIMEOUT)
                    self.assertEqual(process.returncode, 0, stderr)
                    self.assertEqual(os.listdir(out), ["OUT"])
                    if command == "decrypt-file":
                        self.assertEqual(target.read_bytes(), self.DATA)
                    else:
                        self.assertEqual(self.decrypted(target), self.DATA)
                    events = watch.events()
                    created = {name for mask, _, name in events
                               if mask & (Inotify.IN_CREATE | Inotify.IN_MOVED_TO)}
                    transient = created - {"OUT"}
                    # Only a name renamed onto an existing OUT at the end may be another.
                    self.assertLessEqual(len(transient), 1 if existing else 0, events)
                    for name in transient:
                        cookies = {cookie for mask, cookie, moved in events
                                   if mask & Inotify.IN_MOVED_FROM and moved == name}
                        self.assertTrue(any(mask & Inotify.IN_MOVED_TO and moved == "OUT"
                                            and cookie in cookies
                                            for mask, cookie, moved in events), events)


class BatchSignalTest(OutputSafetyTest):
    """Signals that end a batch of large files while it runs.

    Twenty random files of 16 MiB each: with 30 MiB the rounds took two
    minutes on two processors, and 16 MiB files are still unfinished when the
    signal comes. It comes after 2% to 50% of the time one whole batch took
    here (and at most 0.5 s): on a fast machine the files are encoded within
    the first tenth of that time, and the rest is the sync of their file
    system, during which a stop drops only the outputs not yet syncing."""

    FILES, SIZE, ROUNDS = 20, 16 << 20, 20
    SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGUSR1)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = pathlib.Path(tempfile.mkdtemp(prefix="korin-batch-"))
        cls.plain, cls.cipher = cls.data / "plain", cls.data / "cipher"
        cls.plain.mkdir()
        cls.cipher.mkdir()
        cls.digests = {}
        for i in range(cls.FILES):
            path = cls.plain / f"f{i:02}.bin"
            with open(path, "wb") as file:
                for _ in range(cls.SIZE >> 20):
                    file.write(os.urandom(1 << 20))
            cls.digests[path.name] = digest(path)
        cls.durations = {}
        for command, sources, out in (("encrypt-file", cls.plain, cls.cipher),
                                      ("decrypt-file", cls.cipher, cls.data / "decrypted")):
            out.mkdir(exist_ok=True)
            started = time.monotonic()
            run = subprocess.run([PROGRAM, command, "--jobs", "8", "--output-dir", out,
                                  *sorted(sources.iterdir())], capture_output=True,
                                 env=environment(), timeout=300)
            cls.durations[command] = time.monotonic() - started
            if run.returncode != 0:
                shutil.rmtree(cls.data)
                raise RuntimeError(f"the batch {command} failed: {run.stderr!r}")
        shutil.rmtree(cls.data / "decrypted")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.data, ignore_errors=True)

    def finished_outputs(self, command, out, context):
        """Checks that each name in `out` is an output with its full content;
        returns their number."""
        names = set(os.listdir(out))
        if command == "decrypt-file":
            expected = set(self.digests)
        else:
            expected = {name + ".korin" for name in self.digests}
        self.assertEqual(names - expected, set(), f"names that are no output; {context}")
        if command == "encrypt-file" and names:
            for name in names:
                self.assertEqual((out / name).stat().st_size, 6 + 2 * self.SIZE,
                                 f"{name}; {context}")
            check = self.folder / "check"
            shutil.rmtree(check, ignore_errors=True)
            check.mkdir()
            run = self.run_program("decrypt-file", "--jobs", "8", "--output-dir", check,
                                   *sorted(out / name for name in names))
            self.assertEqual(run.returncode, 0, f"{run.stderr!r}; {context}")
            out = check
        for name in os.listdir(out):
            self.assertEqual(digest(out / name), self.digests[name], f"{name}; {context}")
        shutil.rmtree(self.folder / "check", ignore_errors=True)
        return len(names)

    def test_a_signal_leaves_only_finished_outputs(self):
        for command, sources in (("decrypt-file", self.cipher), ("encrypt-file", self.plain)):
            inputs = sorted(sources.iterdir())
            longest = min(0.5, self.durations[command] / 2)
            for signal_number in self.SIGNALS:
                with self.subTest(command=command, signal=signal_number.name):
                    landed = 0
                    for round_number in range(self.ROUNDS):
                        out = self.folder / "out"
                        shutil.rmtree(out, ignore_errors=True)  # left by a failed round
                        out.mkdir()
                        delay = longest * (0.02 + 0.98 * round_number / (self.ROUNDS - 1))
                        process = self.start(command, "--jobs", "8", "--output-dir", out,
                                             *inputs)
                        time.sleep(delay)
                        if process.poll() is None:
                            process.send_signal(signal_number)
                        _, stderr = process.communicate(timeout=TIMEOUT)
                        context = f"round {round_number}, signal after {delay:.2f} s: {stderr!r}"
                        finished = self.finished_outputs(command, out, context)
                        if finished < self.FILES or process.returncode != 0:
                            self.assertEqual(process.returncode, -signal_number, context)
                        landed += finished < self.FILES
                        shutil.rmtree(out)
                    # The test's own premise: in some rounds the signal came while
                    # files were unfinished (how many depends on the machine's speed).
                    self.assertGreaterEqual(landed, self.ROUNDS // 10,
                                            "the batches all finished before the signal")


class KillTest(OutputSafetyTest):
    DATA = os.urandom(1 << 16)

    def test_sigkill_leaves_no_file(self):
        with self.subTest(case="encrypt-file - - between pipes"):
            spool = self.subfolder("spool")
            process = self.start("encrypt-file", "-", "-", stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, env=environment(TMPDIR=str(spool)))
            process.stdin.write(self.DATA[:len(self.DATA) // 2])
            process.stdin.flush()
            time.sleep(0.3)
            self.assertIsNone(process.poll())
            process.kill()
            process.communicate(timeout=TIMEOUT)
            self.assertEqual(process.returncode, -signal.SIGKILL)
            self.assertEqual(os.listdir(spool), [])
        cipher = self.cipher_file(self.folder / "data.korin", self.DATA).read_bytes()
        for command, feed in (("decrypt-file", cipher), ("encrypt-file", self.DATA)):
            for existing in (False, True):
                with self.subTest(command=command, existing=existing):
                    fifo = self.folder / f"input-{command}-{existing}.fifo"
                    os.mkfifo(fifo)
                    out = self.folder / f"out-{command}-{existing}"
                    out.mkdir()
                    spool = self.subfolder(f"spool-{command}-{existing}")
                    target = out / "OUT"
                    if existing:
                        target.write_bytes(b"previous content")
                    process = self.start(command, fifo, target,
                                         env=environment(TMPDIR=str(spool)))
                    writer, close = self.open_fifo_for_writing(fifo, process)
                    write_all(writer, feed[:len(feed) // 2])
                    time.sleep(0.3)
                    self.assertIsNone(process.poll())
                    process.kill()
                    process.communicate(timeout=TIMEOUT)
                    close()
                    self.assertEqual(os.listdir(out), ["OUT"] if existing else [])
                    if existing:
                        self.assertEqual(target.read_bytes(), b"previous content")
                    self.assertEqual(os.listdir(spool), [])


class FileSizeLimitTest(OutputSafetyTest):
    LIMIT = 1 << 20

    def test_an_output_beyond_the_file_size_limit(self):
        plain = os.urandom(2 * self.LIMIT)
        sources = self.subfolder("sources")
        cases = [  # each output twice the limit
            ("decrypt-file", self.cipher_file(sources / "big.korin", plain), "out.bin"),
            ("encrypt-file", sources / "big.bin", "out.korin"),
        ]
        (sources / "big.bin").write_bytes(plain[:self.LIMIT])

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.LIMIT, self.LIMIT))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for command, source, name in cases:
            for existing in (False, True):
                with self.subTest(command=command, existing=existing):
                    out = self.folder / f"out-{command}-{existing}"
                    out.mkdir()
                    target = out / name
                    if existing:
                        target.write_bytes(b"previous content")
                    run = self.run_program(command, source, target, preexec_fn=limited)
                    self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                    self.assertRegex(run.stderr, rb"(?i)size limit|too large")
                    self.assertEqual(os.listdir(out), [name] if existing else [])
                    if existing:
                        self.assertEqual(target.read_bytes(), b"previous content")


class ThreadLimitTest(OutputSafetyTest):
    def test_fewer_workers_when_threads_run_out(self):
        owner = self.user("korin-owner")
        sources = self.subfolder("sources")
        contents = {f"f{i:02}": os.urandom(1000 + 37 * i) for i in range(30)}
        for name, data in contents.items():
            (sources / name).write_bytes(data)
        ciphers = self.subfolder("ciphers")
        run = self.run_program("encrypt-file", "--output-dir", ciphers,
                               *sorted(sources.iterdir()))
        self.assertEqual(run.returncode, 0, run.stderr)

        def three_processes():
            # The owner runs nothing else: the program and two more threads.
            resource.setrlimit(resource.RLIMIT_NPROC, (3, 3))
        for command, inputs in (("encrypt-file", sources), ("decrypt-file", ciphers)):
            with self.subTest(command=command):
                out = self.subfolder(f"out-{command}", owner, 0o755)
                run = self.run_program(command, "--jobs", "200", "--output-dir", out,
                                       *sorted(inputs.iterdir()), user=owner,
                                       preexec_fn=three_processes)
                self.assertGreaterEqual(run.returncode, 0, run.stderr)
                self.assertNotIn(b"terminate called", run.stderr)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.stderr, rb"worker")
                if command == "encrypt-file":
                    self.assertEqual(sorted(os.listdir(out)),
                                     sorted(name + ".korin" for name in contents))
                    back = self.subfolder("back")
                    run = self.run_program("decrypt-file", "--output-dir", back,
                                           *sorted(out.iterdir()))
                    self.assertEqual(run.returncode, 0, run.stderr)
                    out = back
                self.assertEqual({name: (out / name).read_bytes() for name in os.listdir(out)},
                                 contents)


class BatchInputTest(OutputSafetyTest):
    def test_an_output_that_is_an_input_of_the_batch(self):
        def standalone(name):  # the name alone, not as the start of a longer one
            return re.compile(rb"(?<![\w.-])" + re.escape(name.encode()) + rb"(?![\w.-])")
        # decrypt-file: y.korin.korin would be decrypted into y.korin, the next input.
        cipher_of = {}
        for name, text in (("y.korin", b"UNRELATED\n"), ("y.korin.korin", b"precious\n")):
            cipher_of[name] = self.cipher_file(self.folder / name, text).read_bytes()
        cases = [
            ("encrypt-file", ["x", "x.korin"]),
            ("encrypt-file", ["x.korin", "x"]),
            ("decrypt-file", ["y.korin.korin", "y.korin"]),
        ]
        for command, inputs in cases:
            for jobs in ("1", "4"):
                with self.subTest(command=command, inputs=inputs, jobs=jobs):
                    (self.folder / "x").write_bytes(b"precious\n")
                    (self.folder / "x.korin").write_bytes(b"UNRELATED\n")
                    for name, content in cipher_of.items():
                        (self.folder / name).write_bytes(content)
                    before = {name: (self.folder / name).read_bytes()
                              for name in os.listdir(self.folder)}
                    run = self.run_program(command, "--jobs", jobs, "--output-dir", ".",
                                           *inputs)
                    self.assertEqual(run.returncode, STATUS["usage"], run.stderr)
                    for name in inputs:
                        self.assertRegex(run.stderr, standalone(name))
                    self.assertEqual({name: (self.folder / name).read_bytes()
                                      for name in os.listdir(self.folder)}, before)

        sources = self.subfolder("sources")
        (sources / "a").write_bytes(b"first\n")
        (sources / "b").write_bytes(b"second\n")
        out = self.subfolder("linked")
        (out / "b.korin").write_bytes(b"UNRELATED\n")
        (out / "a.korin").symlink_to("b.korin")
        for jobs in ("1", "4"):
            with self.subTest(case="two outputs, one file through a symbolic link", jobs=jobs):
                run = self.run_program("encrypt-file", "--jobs", jobs, "--output-dir", out,
                                       sources / "a", sources / "b")
                self.assertEqual(run.returncode, STATUS["usage"], run.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["a.korin", "b.korin"])
                self.assertEqual(os.readlink(out / "a.korin"), "b.korin")
                self.assertEqual((out / "b.korin").read_bytes(), b"UNRELATED\n")


class PlantedOutputTest(OutputSafetyTest):
    """Outputs that another user put in a sticky folder all can write, as /tmp."""

    SECRET = b"the decrypted secret\n" * 40  # far less than a pipe holds

    def fifo_reader(self, fifo, user):
        """A process of `user` holding `fifo` open for reading, non-blocking;
        returns a function that makes it read what is there and tells the number of bytes."""
        ready_read, ready_write = os.pipe()
        go_read, go_write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the reader, as `user`
            try:
                os.close(ready_read)
                os.close(go_write)
                os.setgroups([])
                os.setgid(user.gid)
                os.setuid(user.uid)
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                os.write(ready_write, b"r")
                os.read(go_read, 1)
                got = 0
                while True:
                    try:
                        chunk = os.read(reader, 65536)
                    except BlockingIOError:
                        break
                    if not chunk:
                        break
                    got += len(chunk)
                os.write(ready_write, str(got).encode())
                os._exit(0)
            finally:
                os._exit(1)
        os.close(ready_write)
        os.close(go_read)

        def stop():
            os.close(ready_read)
            os.close(go_write)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(pid, 0)
        self.addCleanup(stop)
        self.assertTrue(select.select([ready_read], [], [], TIMEOUT)[0])
        self.assertEqual(os.read(ready_read, 1), b"r", "the reader could not open the FIFO")

        def read_all():
            os.write(go_write, b"g")
            self.assertTrue(select.select([ready_read], [], [], TIMEOUT)[0])
            return int(os.read(ready_read, 32))
        return read_all

    def test_outputs_planted_by_another_user_are_refused(self):
        other = self.user("korin-other")
        callers = {"root": None, "korin-owner": self.user("korin-owner")}
        for caller_name, caller in callers.items():
            kinds = ("fifo", "file", "symlink", "own file")
            for kind in kinds:
                with self.subTest(caller=caller_name, planted=kind):
                    case = self.subfolder(f"{caller_name}-{kind}".replace(" ", "-"))
                    cipher = self.cipher_file(case / "secret.korin", self.SECRET)
                    private = self.subfolder(f"{case.name}/private", caller, 0o700)
                    victim = private / "victim"
                    self.shell(caller, 'echo mine > "$1"', victim)
                    shared = self.subfolder(f"{case.name}/tmp", None, 0o1777)
                    target = shared / "report2.txt"
                    read_all = None
                    if kind == "fifo":
                        self.shell(other, 'mkfifo -m 622 "$1"', target)
                        read_all = self.fifo_reader(target, other)
                    elif kind == "file":
                        self.shell(other, 'echo planted > "$1" && chmod 666 "$1"', target)
                    elif kind == "symlink":
                        self.shell(other, 'ln -s "$1" "$2"', victim, target)
                    else:
                        self.shell(caller, 'echo mine > "$1"', target)
                    before = os.lstat(target)
                    content = None if kind == "fifo" else target.read_bytes()
                    run = self.run_program("decrypt-file", cipher, target, user=caller,
                                           timeout=20)
                    self.assertEqual(os.listdir(shared), [target.name])
                    self.assertEqual(victim.read_bytes(), b"mine\n")
                    if kind == "own file":
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertEqual(target.read_bytes(), self.SECRET)
                        continue
                    if kind == "fifo":
                        self.assertEqual(read_all(), 0, "bytes reached the other user's reader")
                    after = os.lstat(target)
                    self.assertEqual((after.st_ino, after.st_mode, after.st_uid),
                                     (before.st_ino, before.st_mode, before.st_uid))
                    if kind == "symlink":
                        self.assertEqual(os.readlink(target), str(victim))
                    if kind != "fifo":
                        self.assertEqual(target.read_bytes(), content)
                    self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                    self.assertRegex(run.stderr, MESSAGE_LINES)


    def test_rekey_leaves_files_planted_by_another_user_alone(self):
        # A planted cipher text of known plain text, rekeyed, would hand its
        # planter a cipher text under the new key.
        other = self.user("korin-other")
        new_key = self.folder / "new.key"
        new_key.write_bytes(b"the new key of the owner\n")
        new_key.chmod(0o644)
        for caller_name, caller in {"root": None, "korin-owner": self.user("korin-owner")}.items():
            for kind in ("file", "symlink"):
                with self.subTest(caller=caller_name, planted=kind):
                    case = self.subfolder(f"rekey-{caller_name}-{kind}")
                    private = self.subfolder(f"{case.name}/private", caller, 0o700)
                    victim = self.cipher_file(private / "victim.korin", self.SECRET)
                    os.chown(victim, *(caller[1:] if caller else (0, 0)))
                    shared = self.subfolder(f"{case.name}/tmp", None, 0o1777)
                    target = shared / "notes.korin"
                    if kind == "file":
                        planted = self.cipher_file(case / "planted.korin", b"known plain text")
                        self.shell(other, 'cat "$1" > "$2"', planted, target)
                    else:
                        self.shell(other, 'ln -s "$1" "$2"', victim, target)
                    before = {path: path.read_bytes() for path in (victim, target)}
                    run = self.run_program("rekey", "--new-key-file", new_key, target,
                                           user=caller)
                    self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                    self.assertIn(b"another user's", run.stderr)
                    self.assertEqual({path: path.read_bytes() for path in before}, before)
                    self.assertEqual(os.listdir(shared), [target.name])
                    self.assertEqual(os.listdir(private), [victim.name])


class SocketTest(OutputSafetyTest):
    DATA = os.urandom(300_000)  # more than a socket buffer holds

    def through_socket(self, args, side, feed=b""):
        """Runs the program with a socket as standard `side`; returns the
        completed run and what came out of (or `feed` went into) the socket."""
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        received = []

        def talk():
            if side == "stdin":
                with contextlib.suppress(BrokenPipeError):  # the program may stop reading
                    ours.sendall(feed)
                    ours.shutdown(socket.SHUT_WR)
            else:
                chunks = []
                while chunk := ours.recv(65536):
                    chunks.append(chunk)
                received.append(b"".join(chunks))
        peer = threading.Thread(target=talk, daemon=True)
        streams = {side: theirs, "stdout" if side == "stdin" else "stdin": subprocess.DEVNULL}
        process = subprocess.Popen([PROGRAM, *map(str, args)], stderr=subprocess.PIPE,
                                   env=environment(), start_new_session=True, cwd=self.folder,
                                   **streams)
        theirs.close()
        peer.start()
        try:
            _, stderr = process.communicate(timeout=TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            with contextlib.suppress(OSError):  # ends the reading thread in any case
                ours.shutdown(socket.SHUT_RDWR)
        peer.join(TIMEOUT)
        return process.returncode, stderr, received[0] if received else None

    def test_sockets_as_standard_input_and_output(self):
        plain, cipher = self.plain_and_cipher(self.folder)
        out = self.folder / "out"
        cases = [
            ("encrypt-file", "stdin", ["-", out], self.DATA),
            ("decrypt-file", "stdin", ["-", out], cipher.read_bytes()),
            ("encrypt-file", "stdout", [plain, "-"], None),
            ("decrypt-file", "stdout", [cipher, "-"], None),
        ]
        for command, side, args, feed in cases:
            with self.subTest(command=command, socket=side):
                out.unlink(missing_ok=True)
                code, stderr, received = self.through_socket([command, *args], side, feed)
                self.assertEqual(code, 0, stderr)
                result = out.read_bytes() if side == "stdin" else received
                if command == "encrypt-file":
                    self.assertEqual(len(result), 6 + 2 * len(self.DATA))
                    spilled = self.folder / "spilled.korin"
                    spilled.write_bytes(result)
                    result = self.decrypted(spilled)
                self.assertEqual(result, self.DATA)


class MessageTest(OutputSafetyTest):
    DATA = os.urandom(200_000)

    def test_a_closed_pipe_and_a_read_only_folder_are_named(self):
        plain, cipher = self.plain_and_cipher(self.folder)
        for command, source in (("decrypt-file", cipher), ("encrypt-file", plain)):
            with self.subTest(case="reader of standard output gone", command=command):
                reading, writing = os.pipe()
                os.close(reading)
                try:
                    run = self.run_program(command, source, "-", stdout=writing)
                finally:
                    os.close(writing)
                self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                self.assertIn(b"Broken pipe", run.stderr)
                self.assertNotRegex(run.stderr, rb"(?i)disk\s+full")

        # Root writes anywhere: the program then runs as a user the folder refuses.
        caller = self.user("korin-owner") if os.geteuid() == 0 else None
        read_only = self.subfolder("read-only", None, 0o755 if caller else 0o555)
        self.addCleanup(read_only.chmod, 0o755)
        cases = [
            ("decrypt-file", "OUTPUT", [cipher, read_only / "out"]),
            ("encrypt-file", "OUTPUT", [plain, read_only / "out.korin"]),
            ("decrypt-file", "--output-dir", ["--output-dir", read_only, cipher]),
        ]
        for command, given, args in cases:
            with self.subTest(case="read-only folder", command=command, given=given):
                run = self.run_program(command, *args, user=caller)
                self.assertEqual(run.returncode, STATUS["output"], run.stderr)
                self.assertIn(str(read_only).encode(), run.stderr)
                self.assertRegex(run.stderr, rb"elsewhere")
                self.assertEqual(os.listdir(read_only), [])


if __name__ == "__main__":
    unittest.main()
