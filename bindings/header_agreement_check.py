"""Each binding states the header's result codes and sizes itself, since it
cannot use the C macros: every binding's cipher tool prints them ("facts"),
and they must be what korin_header_facts (built from the header) prints.
    header_agreement_check.py HEADER_FACTS NAME=COMMAND|ARGUMENT|... ...
"""

import json
import subprocess
import sys

# The C++ API's code for a NUL byte in a path; the bindings that report such
# a path as an embedded NUL have no name of their own for it.
OPTIONAL = {"NUL_IN_PATH"}


def header_facts(program):
    facts = json.loads(subprocess.run([program], capture_output=True, check=True).stdout)
    expected = {name: [value] for name, value in facts["codes"].items()}
    expected["CIPHER_TEXT_SIZE"] = facts["cipher_text_size"]
    expected["PLAIN_TEXT_SIZE"] = facts["plain_text_size"]
    return expected


def binding_facts(command):
    run = subprocess.run(command + ["facts"], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"exit status {run.returncode}: {run.stderr.strip()}")
    stated = {}
    for line in run.stdout.splitlines():
        name, *values = line.split()
        stated[name] = [int(value) for value in values]
    return stated


def disagreements(expected, stated):
    for name, values in expected.items():
        if name not in stated:
            if name not in OPTIONAL:
                yield f"{name} is missing"
        elif len(values) > 1 and len(stated[name]) == len(values):
            for length, (got, want) in enumerate(zip(stated[name], values)):
                if got != want:
                    yield f"{name}({length}) is {got}, the header says {want}"
                    break
        elif stated[name] != values:
            yield f"{name} is {stated[name]}, the header says {values}"
    for name in stated.keys() - expected.keys():
        yield f"{name} is not in the header"


def main(program, tools):
    expected = header_facts(program)
    failed = False
    for tool in tools:
        name, command = tool.split("=", 1)
        try:
            problems = list(disagreements(expected, binding_facts(command.split("|"))))
        except (OSError, RuntimeError, ValueError) as error:
            problems = [f"its facts cannot be read: {error}"]
        for problem in problems:
            print(f"{name}: {problem}")
        print(f"{name}: {'disagrees with' if problems else 'agrees with'} the header")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
