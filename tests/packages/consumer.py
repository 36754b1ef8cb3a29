"""Uses the installed wheel as a user would: the compiled module and the
library it carries, a stored cipher text and a round trip.  Run: python consumer.py VERSION"""
import pathlib
import sys

import korin_encrypt

KEY = "packaging key"
STORED = "a1078541530d680f71610e526e116c63661b226a687d"  # "Meet me at the mill"


def fail(message):
    sys.exit(f"wheel: {message}")


if korin_encrypt.__version__ != sys.argv[1]:
    fail(f"__version__ is {korin_encrypt.__version__}, the package's is {sys.argv[1]}")
library = pathlib.Path(korin_encrypt.library().path)
if library.parent != pathlib.Path(korin_encrypt.__file__).parent:
    fail(f"loaded {library}, not the copy in the package")
# A venv of Debian's Python 3.11 loads the compiled module the wheel carries.
if korin_encrypt.backend != "extension":
    fail(f"the backend is {korin_encrypt.backend}, not the compiled module")
if korin_encrypt.decrypt(STORED, KEY, encoding="utf-8") != "Meet me at the mill":
    fail("the stored cipher text does not decrypt")
if not korin_encrypt.matches(korin_encrypt.encrypt("packaged", KEY), "PACKAGED", KEY):
    fail("a round trip failed")
print(f"wheel: {korin_encrypt.version()} from {library}")
