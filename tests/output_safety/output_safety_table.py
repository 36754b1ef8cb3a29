"""One table of output-safety cases, run against the core and against every
binding through its file tool, as a victim and an attacker who are two local
users:

    output_safety_table.py NAME=COMMAND|ARGUMENT|... ...

Each tool takes "encrypt-file|decrypt-file INPUT OUTPUT KEY" (exit 1 and
"failed CODE ERRNO" on standard error when it fails) and "decrypt-code
CIPHER_HEX KEY strict|lenient" (prints "result CODE").

Every case runs three times: as the system is; with O_TMPFILE refused (the
shim in KORIN_NO_TMPFILE_SHIM is preloaded, as on NFS or FUSE); and with
/proc hidden (a mount namespace of its own with an empty /proc). The cases
of two users need root, which creates the users korin-victim and
korin-attacker (sharing the group korin-share) for the time of the run.
"""

import contextlib
import ctypes
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

KEY = "Schlüssel-42"
SECRET = "the plain text nobody else may read\n" * 40
TIMEOUT = 120
ATTACK_ROUNDS = 20

VARIANTS = ("as is", "no O_TMPFILE", "no /proc")
VICTIM, ATTACKER, GROUP = "korin-victim", "korin-attacker", "korin-share"

tools = {}            # name -> command list
users = {}            # name -> (uid, gid)
share_gid = None      # the group both users are in
made_users = []
made_group = False
missing = ""          # why the two-user cases cannot run
proc_hiding = ""      # why /proc cannot be hidden, if it cannot


def run_quiet(command):
    return subprocess.run(command, capture_output=True, timeout=TIMEOUT)


def setUpModule():
    global missing, made_group, proc_hiding, share_gid
    if os.geteuid() != 0:
        missing = "needs root to act as a second and third user"
        return
    try:
        grp.getgrnam(GROUP)
    except KeyError:
        if run_quiet(["groupadd", "--system", GROUP]).returncode != 0:
            missing = "groupadd failed"
            return
        made_group = True
    share_gid = grp.getgrnam(GROUP).gr_gid
    for name in (VICTIM, ATTACKER):
        try:
            pwd.getpwnam(name)
        except KeyError:
            made = run_quiet(["useradd", "--system", "--no-create-home", "--shell",
                              "/usr/sbin/nologin", "--groups", GROUP, name])
            if made.returncode != 0:
                missing = f"useradd {name} failed: {made.stderr.decode().strip()}"
                return
            made_users.append(name)
        entry = pwd.getpwnam(name)
        users[name] = (entry.pw_uid, entry.pw_gid)
    hidden = run_quiet(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                        "mount -t tmpfs none /proc && test ! -e /proc/self"])
    if hidden.returncode != 0:
        proc_hiding = f"cannot hide /proc here: {hidden.stderr.decode().strip()}"


def tearDownModule():
    for name in made_users:
        run_quiet(["userdel", name])
    if made_group:
        run_quiet(["groupdel", GROUP])


def as_user(user, command):
    """`command` run as `user` (None: as the caller), with its groups."""
    if user is None:
        return command
    uid, gid = users[user]
    # By number, so that nothing depends on the user database meanwhile.
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", f"--groups={share_gid}"] + command


def in_variant(variant, command):
    if variant == "no /proc":
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "sh"] + command
    return command


def environment(variant, home):
    env = dict(os.environ, HOME=home, LC_ALL="C.UTF-8")
    if variant == "no O_TMPFILE":
        env["LD_PRELOAD"] = os.environ["KORIN_NO_TMPFILE_SHIM"]
    if variant == "no /proc":  # a sanitized tool's leak check needs /proc
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


class Result:
    def __init__(self, run):
        self.status = run.returncode
        self.stderr = run.stderr.decode(errors="replace")
        self.stdout = run.stdout.decode(errors="replace")
        self.code = None
        for line in self.stderr.splitlines():
            if line.startswith("failed "):
                self.code = int(line.split()[1])
                break

    def __repr__(self):
        return f"<status {self.status}, code {self.code}: {self.stderr.strip()[:300]}>"


ATTACKER_SCRIPT = textwrap.dedent(r'''
    # Watches FOLDER; each hidden temporary name that appears is renamed away
    # and replaced by a link to TARGET, a file the attacker reads.
    import ctypes, os, struct, sys
    folder, target = sys.argv[1], sys.argv[2]
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init1(0)
    libc.inotify_add_watch(watch, folder.encode(), 0x100 | 0x80)  # IN_CREATE | IN_MOVED_TO
    print("watching", flush=True)
    stolen = 0
    while True:
        events = os.read(watch, 65536)
        offset = 0
        while offset < len(events):
            _, _, _, length = struct.unpack_from("iIII", events, offset)
            name = events[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
            offset += 16 + length
            if not (name.startswith(".") and name.endswith(".tmp")):
                continue
            path = os.path.join(folder, name)
            try:
                os.rename(path, os.path.join(folder, f"stolen-{stolen}"))
                os.symlink(target, path)
                stolen += 1
            except OSError:
                pass
''')


class OutputSafetyTable(unittest.TestCase):
    def setUp(self):
        if missing:
            self.skipTest(missing)
        self.base = tempfile.mkdtemp(prefix="korin-safety-")
        os.chmod(self.base, 0o755)
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.homes = {}
        for name in (VICTIM, ATTACKER):
            home = os.path.join(self.base, "home-" + name)
            os.mkdir(home, 0o700)
            os.chown(home, *users[name])
            self.homes[name] = home
        self.homes[None] = os.path.join(self.base, "home-root")
        os.mkdir(self.homes[None], 0o700)
        # A plain text and its cipher text, both readable by the victim.
        self.plain = os.path.join(self.base, "plain.txt")
        with open(self.plain, "w") as out:
            out.write(SECRET)
        os.chmod(self.plain, 0o644)
        self.cipher = os.path.join(self.base, "cipher.korin")
        made = self.tool_run(next(iter(tools)), "as is", None,
                             ["encrypt-file", self.plain, self.cipher, KEY])
        self.assertEqual(made.status, 0, made)
        os.chmod(self.cipher, 0o644)

    # -- running tools ---------------------------------------------------
    def tool_run(self, tool, variant, user, arguments):
        command = in_variant(variant, as_user(user, tools[tool] + arguments))
        return Result(subprocess.run(command, capture_output=True, timeout=TIMEOUT,
                                     env=environment(variant, self.homes[user]),
                                     cwd=self.base))

    def folder(self, name, mode, owner=None):
        path = os.path.join(self.base, name)
        shutil.rmtree(path, ignore_errors=True)
        os.mkdir(path)
        if owner is not None:
            os.chown(path, users[owner][0], share_gid)
        os.chmod(path, mode)
        return path

    def as_attacker(self, script, *arguments):
        run = subprocess.run(as_user(ATTACKER, ["sh", "-c", script, "sh", *arguments]),
                             capture_output=True, timeout=TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stderr)

    def each(self, body):
        """Runs `body(tool, variant)` for every tool and variant, each a subtest."""
        for tool in tools:
            for variant in VARIANTS:
                with self.subTest(tool=tool, variant=variant):
                    if variant == "no /proc" and proc_hiding:
                        self.skipTest(proc_hiding)
                    # A runtime that cannot start at all in the variant has
                    # nothing to show there.
                    probe = self.tool_run(tool, variant, VICTIM,
                                          ["decrypt-code", b"".hex(), KEY, "strict"])
                    if not probe.stdout.startswith("result"):
                        self.skipTest(f"{tool} does not start with {variant}: "
                                      f"{probe.stderr.strip()[:200]}")
                    body(tool, variant)

    def end_fifo_reader(self, fifo, reader):
        """What `reader` got from `fifo` once a writer came and went."""
        deadline = time.monotonic() + TIMEOUT
        while reader.poll() is None:  # it ends by itself once a writer has been
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                break
            except OSError:  # no reader yet (ENXIO)
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)
        return reader.communicate(timeout=TIMEOUT)[0]

    def read(self, path):
        with open(path, "rb") as source:
            return source.read()

    def names(self, folder):
        return sorted(os.listdir(folder))

    # -- the cases -------------------------------------------------------
    def test_planted_outputs_in_a_shared_sticky_folder_are_refused(self):
        # Another user's file, FIFO and link, in a folder anyone may write to
        # (as /tmp), with the caller root or a plain user; the caller's own
        # link into that folder too, followed hop by hop.
        def body(tool, variant):
            for victim in (None, VICTIM):
                for planted in ("file", "fifo", "link", "own link to it"):
                    with self.subTest(victim=victim or "root", planted=planted):
                        shared = self.folder("shared", 0o1777)
                        bait = os.path.join(self.homes[ATTACKER], "bait")
                        output = os.path.join(shared, "out")
                        self.as_attacker('echo bait > "$1" && chmod 666 "$1"', bait)
                        if planted in ("file", "own link to it"):
                            self.as_attacker('echo theirs > "$1" && chmod 666 "$1"', output)
                        elif planted == "fifo":
                            self.as_attacker('mkfifo -m 666 "$1"', output)
                        else:
                            self.as_attacker('ln -s "$2" "$1"', output, bait)
                        target = output
                        if planted == "own link to it":
                            target = os.path.join(self.homes[victim], "mine")
                            with contextlib.suppress(FileNotFoundError):
                                os.unlink(target)
                            os.symlink(output, target)
                            if victim is not None:
                                os.lchown(target, *users[victim])
                        reader = None
                        if planted == "fifo":
                            reader = subprocess.Popen(as_user(ATTACKER, ["cat", output]),
                                                      stdout=subprocess.PIPE)
                        run = self.tool_run(tool, variant, victim,
                                            ["decrypt-file", self.cipher, target, KEY])
                        received = b""
                        if reader is not None:
                            received = self.end_fifo_reader(output, reader)
                        self.assertEqual(run.status, 1, run)
                        self.assertEqual(run.code, -2, run)
                        self.assertNotIn(b"plain text", received)
                        self.assertEqual(self.read(bait), b"bait\n")
                        if planted in ("file", "own link to it"):
                            self.assertEqual(self.read(output), b"theirs\n")
                        self.assertEqual(self.names(shared), ["out"])
        self.each(body)

    def test_owners_and_modes_of_replaced_outputs(self):
        # (caller, owner of the existing output, its mode, mode afterwards,
        #  owner afterwards): the caller's own file keeps its mode less the
        # set-id and sticky bits; another user's file lends no mode; root
        # replacing a user's file gives it back to that user.
        cases = [
            (VICTIM, VICTIM, 0o6750, 0o750, VICTIM),
            (VICTIM, VICTIM, 0o1604, 0o604, VICTIM),
            (VICTIM, ATTACKER, 0o666, 0o600, VICTIM),
            (None, VICTIM, 0o644, 0o600, VICTIM),
            (None, VICTIM, 0o4755, 0o600, VICTIM),
        ]

        def body(tool, variant):
            for caller, owner, before, after, owner_after in cases:
                with self.subTest(caller=caller or "root", owner=owner, mode=oct(before)):
                    # The victim's own folder, which the attacker's group may
                    # not write: only the victim (or root) puts files there.
                    folder = self.folder("own", 0o755, owner=VICTIM)
                    output = os.path.join(folder, "out")
                    with open(output, "w") as out:
                        out.write("old\n")
                    os.chown(output, users[owner][0], users[owner][1])
                    os.chmod(output, before)
                    run = self.tool_run(tool, variant, caller,
                                        ["decrypt-file", self.cipher, output, KEY])
                    self.assertEqual(run.status, 0, run)
                    status = os.stat(output)
                    self.assertEqual(stat.S_IMODE(status.st_mode), after)
                    self.assertEqual(status.st_uid, users[owner_after][0])
                    self.assertEqual(self.read(output), SECRET.encode())
                    self.assertEqual(self.names(folder), ["out"])
        self.each(body)

    def test_failures_leave_the_output_and_its_folder_as_they_were(self):
        # A short key, a damaged cipher text (a digit changed: a wrong key
        # would pass the 8-bit checksum one time in 256), a file with another
        # hard link, and the input as its own output.
        def body(tool, variant):
            folder = self.folder("failures", 0o755, owner=VICTIM)
            damaged = os.path.join(folder, "damaged.korin")
            data = bytearray(self.read(self.cipher))
            data[20] = ord("0") if data[20] != ord("0") else ord("1")
            with open(damaged, "wb") as out:
                out.write(data)
            output = os.path.join(folder, "out")
            linked = os.path.join(folder, "other-name")
            cases = [
                ("short key", ["decrypt-file", self.cipher, output, "abc"], -3),
                ("damaged", ["decrypt-file", damaged, output, KEY], -6),
                ("hard link", ["decrypt-file", self.cipher, output, KEY], -2),
                ("input as output", ["encrypt-file", output, output, KEY], -2),
            ]
            for name, arguments, code in cases:
                with self.subTest(case=name):
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(linked)
                    with open(output, "w") as out:
                        out.write("keep me\n")
                    if name == "hard link":
                        os.link(output, linked)
                    for path in os.listdir(folder):
                        os.lchown(os.path.join(folder, path), *users[VICTIM])
                    before = self.names(folder)
                    run = self.tool_run(tool, variant, VICTIM, arguments)
                    self.assertEqual((run.status, run.code), (1, code), run)
                    self.assertEqual(self.read(output), b"keep me\n")
                    self.assertEqual(self.names(folder), before)
        self.each(body)

    def test_renaming_the_temporary_file_away_in_a_group_folder_leaks_nothing(self):
        # The victim and the attacker share a group that may write the
        # folder. The attacker renames every hidden temporary name away as it
        # appears and links a file of its own in its place: the plain text
        # must never reach that file, and the victim's output is either the
        # plain text or refused.
        def body(tool, variant):
            folder = self.folder("group", 0o2770, owner=VICTIM)
            target = os.path.join(self.homes[ATTACKER], "target")
            self.as_attacker(': > "$1" && chmod 666 "$1"', target)
            os.chmod(self.homes[ATTACKER], 0o711)
            watcher = subprocess.Popen(
                as_user(ATTACKER, [sys.executable, "-c", ATTACKER_SCRIPT, folder, target]),
                stdout=subprocess.PIPE)
            try:
                self.assertEqual(watcher.stdout.readline(), b"watching\n")
                outcomes = {}
                for round_ in range(ATTACK_ROUNDS):
                    output = os.path.join(folder, "out")
                    if round_ % 2 == 0:  # a new output, then one replaced
                        with contextlib.suppress(FileNotFoundError):
                            os.unlink(output)
                    run = self.tool_run(tool, variant, VICTIM,
                                        ["decrypt-file", self.cipher, output, KEY])
                    outcome = "written" if run.status == 0 else f"refused {run.code}"
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
                    if run.status == 0:
                        self.assertEqual(self.read(output), SECRET.encode())
                    else:
                        self.assertEqual(run.code, -2, run)
                    self.assertNotIn(b"plain text", self.read(target))
            finally:
                watcher.kill()
                watcher.wait()
            print(f"\n{tool}, {variant}: {outcomes}", file=sys.stderr)
        self.each(body)

    def test_a_nul_a_non_ascii_character_and_white_space_give_one_code(self):
        made = self.read(self.cipher).decode()
        cases = [
            # (cipher text bytes, strict code, lenient code)
            ((made[:10] + "\0" + made[11:]).encode(), 102, 100),
            ((made[:10] + "\u00a0" + made[12:]).encode(), 102, None),
            (("  " + made + "\r\n").encode(), 0, 0),
            ((made + "\n" + made).encode(), 102, None),
            (b"12345", 102, None),
            (b"", -2, -2),
        ]
        for tool in tools:
            for cipher, strict, lenient in cases:
                for mode, code in (("strict", strict), ("lenient", lenient)):
                    if code is None:
                        continue  # what a lenient reading decodes is the format's
                    with self.subTest(tool=tool, cipher=cipher[:16], mode=mode):
                        run = self.tool_run(tool, "as is", None,
                                            ["decrypt-code", cipher.hex(), KEY, mode])
                        self.assertEqual(run.stdout.strip(), f"result {code}", run)


def main():
    for argument in sys.argv[1:]:
        name, _, command = argument.partition("=")
        tools[name] = command.split("|")
    del sys.argv[1:]
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
