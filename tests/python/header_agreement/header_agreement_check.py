"""Each binding states the header's result codes and sizes itself, since it
cannot use the C macros: every binding's cipher tool prints them ("facts"),
and they must be what korin_header_facts (built from the headers) prints.
    header_agreement_check.py HEADER_FACTS NAME=COMMAND|ARGUMENT|... ...

A binding's facts are lines "NAME VALUE...". Its messages are the build's
copy of the C++ API's table, so they are not compared here. The SQL
extensions map their failures onto that table by hand: a tool given as
messages:NAME=COMMAND|... prints "MESSAGE OPERATION CODE TEXT" lines, and
each must be the header's message for that operation and code.
"""

import json
import subprocess
import sys

OPERATIONS = ("encrypt", "decrypt", "compare", "encrypt_file", "decrypt_file")


def header_facts(program):
    facts = json.loads(subprocess.run([program], capture_output=True, check=True).stdout)
    expected = {name: [value] for name, value in facts["codes"].items()}
    expected["CIPHER_TEXT_SIZE"] = facts["cipher_text_size"]
    expected["PLAIN_TEXT_SIZE"] = facts["plain_text_size"]
    messages = {}
    for operation, table in facts["messages"].items():
        for code, text in table.items():
            # The header's fallbacks are no messages of its table.
            if int(code) != 0 and not text.startswith(facts["unexpected"]):
                messages[operation, int(code)] = text
    return expected, messages


def binding_facts(command):
    run = subprocess.run(command + ["facts"], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError(f"exit status {run.returncode}: "
                           f"{run.stderr.decode('utf-8', 'replace').strip()}")
    stated, messages = {}, {}
    for line in run.stdout.decode("utf-8").splitlines():
        line = line.rstrip("\r")
        if line.startswith("MESSAGE "):
            parts = line.split(" ", 3)
            if len(parts) != 4:
                raise ValueError(f"a MESSAGE line without a text: {line!r}")
            _, operation, code, text = parts
            key = (operation, int(code))
            if key in messages:
                raise ValueError(f"two messages for {operation} {code}")
            messages[key] = text
            continue
        name, *values = line.split()
        stated[name] = [int(value) for value in values]
    return stated, messages


def code_disagreements(expected, stated):
    for name, values in expected.items():
        if name not in stated:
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


def message_disagreements(expected, stated):
    if not stated:
        yield "it states no MESSAGE lines"
    for (operation, code), text in sorted(stated.items()):
        if operation not in OPERATIONS:
            yield f"MESSAGE {operation} {code}: no such operation"
        elif (operation, code) not in expected:
            yield f"MESSAGE {operation} {code} {text!r}: the header has no message for it"
        elif text != expected[operation, code]:
            yield (f"MESSAGE {operation} {code} is {text!r}, "
                   f"the header says {expected[operation, code]!r}")


def main(program, tools):
    expected_codes, expected_messages = header_facts(program)
    failed = False
    for tool in tools:
        messages_only = tool.startswith("messages:")
        if messages_only:
            tool = tool[len("messages:"):]
        name, command = tool.split("=", 1)
        try:
            stated_codes, stated_messages = binding_facts(command.split("|"))
            if messages_only:
                problems = list(message_disagreements(expected_messages, stated_messages))
                problems += [f"{line} is not a MESSAGE line" for line in stated_codes]
            else:
                problems = list(code_disagreements(expected_codes, stated_codes))
                problems += [f"MESSAGE {operation} {code}: a binding states no messages"
                             for operation, code in stated_messages]
        except (OSError, RuntimeError, ValueError) as error:
            problems = [f"its facts cannot be read: {error}"]
        for problem in problems:
            print(f"{name}: {problem}")
        print(f"{name}: {'disagrees with' if problems else 'agrees with'} the header")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
