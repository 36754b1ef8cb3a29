"""korin-encrypt's help, version and shell completion."""

import pathlib
import re
import subprocess
import unittest

from harness import PROGRAM, STATUS, WINDOWS, ProgramTest, system_words


class HelpTest(ProgramTest):
    COMMANDS = ["encrypt", "decrypt", "compare", "encrypt-file", "decrypt-file", "rekey",
                "inspect", "version"]

    def test_program_help_lists_commands_options_key_sources_and_exit_statuses(self):
        run = self.run_program("--help")
        self.assertEqual(run.returncode, 0)
        for word in self.COMMANDS + ["--key-file", "--output-dir", "--jobs", "--lenient",
                                     "--encoding", "--key-file-encoding", "--new-key-file",
                                     "--new-key-env", "--unverified", "--verbose", "--force",
                                     "-k, ", "-o, ", "-j, ", "-f, ", "-h, ", "-V, ",
                                     # The texts' own encoding: UTF-8 on Windows.
                                     "UTF-8" if WINDOWS else "C.UTF-8",
                                     "KORIN_KEY", "prompt", "CR", "Exit status", "  --  "]:
            self.assertIn(word.encode(), run.stdout)
        for status in range(8):
            self.assertRegex(run.stdout, rb"\n  %d  " % status)
        self.assertIn(b"empty files are fine", run.stdout)

    def test_each_command_help_lists_its_own_exit_statuses(self):
        own = {"encrypt": {0, 2, 3, 4, 5, 7}, "decrypt": {0, 2, 3, 4, 5, 6, 7},
               "compare": {0, 1, 2, 3, 4, 5, 6, 7}, "encrypt-file": {0, 2, 3, 4, 5, 7},
               "decrypt-file": {0, 2, 3, 4, 5, 6, 7}, "rekey": {0, 2, 3, 4, 5, 6, 7},
               "inspect": {0, 2, 4, 5, 6, 7},
               "version": {0, 2, 5, 7}}
        for command in self.COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    run = self.run_program(command, flag)
                    self.assertEqual((run.returncode, run.stderr), (0, b""))
                    self.assertTrue(run.stdout.startswith(b"Usage: korin-encrypt " +
                                                          command.encode()))
                    exits = run.stdout.split(b"Exit status:\n")[1]
                    listed = {int(n) for n in re.findall(rb"^  (\d)  ", exits, re.M)}
                    self.assertEqual(listed, own[command])
                    self.assertIn(b"  --  ", run.stdout)
                    self.assertEqual(b"--encoding NAME" in run.stdout,
                                     command not in ("inspect", "version"))
                    self.assertEqual(b"KORIN_KEY" in run.stdout,
                                     command not in ("inspect", "version"))

    def test_versions(self):
        run = self.run_program("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, rb"^korin-encrypt \d+\.\d+\.\d+\.\d+ "
                                     rb"\(library 1\.05 22/08/2000 PQT\)\n$")
        self.assertEqual(self.run_program("version").stdout, b"1.05 22/08/2000 PQT\n")

    def test_wrong_command_lines(self):
        cases = [
            ([], b"no command given"),
            (["frobnicate"], b"the first argument is not a command"),
            (["--version", "extra"], b"--version takes no argument"),
            (["--help", "extra"], b"--help takes no argument"),
            (["encrypt", "--frob"], b"argument 1 after the command is an unknown option"),
            (["encrypt", "a", "b"], b"extra argument"),
            (["compare"], b"missing argument"),
            (["compare", "-"], b"cannot both come from standard input"),
            (["inspect"], b"missing argument"),
            (["decrypt-file", "only-one"], b"only a name ending in .korin gives one"),
            (["encrypt-file", "-"], b"standard input needs one"),
            (["decrypt-file", "a", "b", "c"], b"several INPUTs need --output-dir"),
            (["encrypt", "--key-file"], b"--key-file needs a name"),
            (["encrypt-file", "--jobs", "0", "--output-dir", ".", "a"], b"--jobs needs a number"),
            (["encrypt-file", "--jobs=x", "--output-dir", ".", "a"], b"--jobs needs a number"),
            (["version", "extra"], b"extra argument"),
            (["encrypt", "--no-progress", "x"], b"--no-progress is not an option of encrypt"),
            (["encrypt-file", "--lenient", "a", "b"], b"--lenient is not an option"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                run = self.run_program(*args, stdin=None)
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, b"")

    def test_every_option_parses_its_kind_of_value_and_refuses_a_wrong_one(self):
        # The options as each command's help lists them; an option parsed before --help
        # lets the help through, one refused ends with its message instead.
        good = {"FILE": "f", "DIR": "d", "NAME": "UTF-8", "VAR": "V", "N": "2"}
        every = self.listed_options(self.run_program("--help").stdout)
        for command in self.COMMANDS:
            helped = self.run_program(command, "--help").stdout
            own = self.listed_options(helped)
            for name, (short, value) in own.items():
                names = [name] + ([short] if short else [])
                if not value:
                    accepted = [[n] for n in names]
                    refused = [([name + "=1"], b"takes no value")]
                else:
                    accepted = [[n, good[value]] for n in names] + [[name + "=" + good[value]]]
                    # -kVALUE would look like a key typed after -k.
                    if short and short != "-k":
                        accepted.append([short + good[value]])
                    needs = b"needs a number" if value == "N" else b"needs a name"
                    refused = [([name + "="], needs), ([name], needs)]
                    if value == "N":
                        refused += [([name, n], b"needs a number from 1 to 1024")
                                    for n in ("0", "1025", "x", "-1", "+1", "2x")]
                for args in accepted:
                    with self.subTest(command=command, args=args):
                        run = self.run_program(command, *args, "--help")
                        self.assertEqual((run.returncode, run.stdout), (0, helped), run.stderr)
                for args, words in refused:
                    with self.subTest(command=command, args=args):
                        run = self.run_program(command, *args, stdin=None)
                        self.assertEqual(run.returncode, STATUS["usage"])
                        self.assertIn(name.encode() + b" " + words, run.stderr)
            for name in every.keys() - own.keys():
                with self.subTest(command=command, other=name):
                    run = self.run_program(command, name, "--help")
                    self.assertEqual(run.returncode, STATUS["usage"])
                    self.assertIn(b"%s is not an option of %s" % (name.encode(), command.encode()),
                                  run.stderr)

    @staticmethod
    def listed_options(helped):
        """The options of a help text, but its own: long name -> (short name, value)."""
        section = helped.decode().split("\nOptions:\n")[1].split("\n\n")[0]
        listed = re.findall(r"^  (?:(-\w), |    )(--[\w-]+)(?: ([A-Z]+))?(?:  |$)", section, re.M)
        return {name: (short, value) for short, name, value in listed
                if name not in ("--help", "--version")}

    def test_no_message_repeats_an_argument_that_could_be_a_key(self):
        secret = "MySecretKey"
        cases = [["encrypt", f"-k{secret}"], ["encrypt", "--key", secret, "x"],
                 ["encrypt", f"--key={secret}", "x"], ["encrypt", f"--keyfile={secret}"],
                 ["decrypt", f"-{secret}"], ["decrypt", f"--{secret}=1"], [secret, "encrypt"]]
        for args in cases:
            with self.subTest(args=args):
                run = self.run_program(*args, secrets=[secret])
                self.assertEqual(run.returncode, STATUS["usage"])
                self.assertEqual(run.stdout, b"")
                if args[1].startswith(("-k", "--key")):
                    self.assertIn(b"never taken from the command line", run.stderr)
        # A key typed as the folder part of --key-file: messages name the last component.
        folder = self.folder / secret
        (folder / "inner").mkdir(parents=True)
        self.file(f"{secret}/mk", b"long enough key\n").chmod(0o644)
        self.file(f"{secret}/long", b"k" * 4097)
        cases = [("none", "key", b"cannot read the key file 'none': " +
                  system_words(b"No such file or directory")),
                 ("long", "key", b"the key file 'long' is longer than 4 KiB"),
                 ("inner/", "key", b"cannot read the key file 'inner': " +
                  system_words(b"Is a directory"))]
        if not WINDOWS:  # where access control lists, not modes, say who reads a file
            cases.append(("mk", "ok", b"warning: the key file 'mk' can be read by others"))
        for name, status, words in cases:
            with self.subTest(key_file=name):
                run = self.run_program("encrypt", "--key-file", f"{folder}/{name}", "x", key=None,
                                       secrets=[secret])
                self.assertEqual(run.returncode, STATUS[status], run.stderr)
                self.assertIn(words, run.stderr)

class CompletionTest(unittest.TestCase):
    SCRIPT = pathlib.Path(__file__).parents[3] / "programs" / "korin-encrypt.bash-completion"

    def complete(self, *words):
        script = (f'source "{self.SCRIPT}"; COMP_WORDS=(korin-encrypt "$@"); '
                  'COMP_CWORD=$(($# )); _korin_encrypt; printf "%s\\n" "${COMPREPLY[@]}"')
        run = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True,
                             timeout=60, check=True)
        return set(run.stdout.decode().split())

    def test_commands_and_each_commands_options_follow_the_help(self):
        self.assertEqual(self.complete("") - {"--help", "--version", "-h", "-V"},
                         set(HelpTest.COMMANDS))
        for command in HelpTest.COMMANDS:
            with self.subTest(command=command):
                helped = subprocess.run([PROGRAM, command, "--help"], capture_output=True,
                                        timeout=60).stdout.decode()
                options = set(re.findall(r"^ +(?:-\w, )?(--[\w-]+)", helped, re.M)) | {"--help"}
                self.assertEqual(self.complete(command, "--"), options)
                # Short names too, but -h: --help stands for it.
                shorts = set(re.findall(r"^ +(-\w), --", helped, re.M)) - {"-h"}
                self.assertEqual(self.complete(command, "-"), options | shorts)


if __name__ == "__main__":
    unittest.main()
