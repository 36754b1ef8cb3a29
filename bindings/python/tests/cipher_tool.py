"""Encrypts or decrypts one text through the Python package, for the check that
every binding reads the others' cipher texts:

    cipher_tool.py encrypt PLAIN KEY   prints the cipher text
    cipher_tool.py decrypt CIPHER KEY  prints the plain text
"""

import sys

import korin_encrypt


def main(arguments):
    if len(arguments) != 3 or arguments[0] not in ("encrypt", "decrypt"):
        print("usage: cipher_tool.py encrypt|decrypt TEXT KEY", file=sys.stderr)
        return 2
    command, text, key = arguments
    try:
        if command == "encrypt":
            result = korin_encrypt.encrypt(text, key)
        else:
            result = korin_encrypt.decrypt(text, key, encoding="utf-8")
    except korin_encrypt.KorinError as error:
        print(error, file=sys.stderr)
        return 1
    sys.stdout.buffer.write(result.encode("utf-8") + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
