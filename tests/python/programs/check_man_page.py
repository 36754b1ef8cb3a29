"""The man page says what the program's --help and --version say: every line
of their output, in order, is in the page's text (roff markup, line breaks
and case aside; help2man makes "Usage:" the synopsis and a heading such as
"Options:" a section).  Run: check_man_page.py PROGRAM MAN_PAGE"""
import re
import subprocess
import sys

program, man_page = sys.argv[1], sys.argv[2]


def words(text):
    return " ".join(text.split())


def page_text(roff):
    lines = []
    for line in roff.splitlines():
        if line.startswith(('.\\"', "'\\\"")):
            continue
        if line.startswith("."):  # a request: keep its arguments (.B, .TP text)
            line = re.sub(r"^\.\w+\s*", "", line)
            line = line.replace('"', "")
        line = re.sub(r"\\f(\[[^]]*\]|.)", "", line)  # font changes
        line = line.replace("\\,", "").replace("\\/", "").replace("\\&", "")
        line = line.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
        lines.append(line)
    return words("\n".join(lines))


def forms(line):
    """The line as help2man may write it."""
    if line.startswith("usage: "):
        return [line[len("usage: "):]]
    if re.fullmatch(r"[\w ]+:", line):
        return [line, line[:-1]]
    return [line]


page = page_text(open(man_page, encoding="utf-8").read()).lower()
missing = []
position = 0
for option in ("--help", "--version"):
    output = subprocess.run([program, option], capture_output=True, text=True, check=True).stdout
    for line in output.splitlines():
        line = words(line).lower()
        if not line:
            continue
        start = position if option == "--help" else 0
        found = [(at, form) for form in forms(line) if (at := page.find(form, start)) >= 0]
        if not found:
            missing.append(line)
        elif option == "--help":
            at, form = min(found)
            position = at + len(form)
if missing:
    sys.exit("the man page lacks, or has out of order, these lines of the program's output:\n  "
             + "\n  ".join(missing))
print("the man page follows --help and --version")
