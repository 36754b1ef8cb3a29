"""The Python package states the header's codes and sizes, and the C++ API's
messages (korin_encrypt_safe's table, as the package gives them), the same: compared with what header_facts (built from the headers)
prints. Run by CTest with the program's path as the first argument and the
package on PYTHONPATH."""

import json
import os
import subprocess
import sys
import unittest

import korin_encrypt

# The program runs without the interpreter's preloaded sanitizer runtime,
# which would conflict with the program's own.
FACTS = json.loads(subprocess.run(
    [sys.argv.pop(1)], capture_output=True, check=True,
    env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}).stdout)


class PythonAgreesWithTheHeaders(unittest.TestCase):
    def test_codes_and_sizes(self):
        for name, value in FACTS["codes"].items():
            with self.subTest(name=name):
                self.assertEqual(getattr(korin_encrypt, name), value)
        self.assertEqual([korin_encrypt.cipher_text_size(n) for n in range(301)],
                         FACTS["cipher_text_size"])
        self.assertEqual([korin_encrypt.plain_text_size(n) for n in range(301)],
                         FACTS["plain_text_size"])

    def test_messages(self):
        for operation, messages in FACTS["messages"].items():
            for code, text in messages.items():
                with self.subTest(operation=operation, code=code):
                    self.assertEqual(korin_encrypt.message(operation, int(code)), text)


if __name__ == "__main__":
    unittest.main()
