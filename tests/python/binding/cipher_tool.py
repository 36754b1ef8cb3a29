"""Encrypts or decrypts one text through the Python package, for the check that
every binding reads the others' cipher texts:

    cipher_tool.py encrypt PLAIN KEY   prints the cipher text
    cipher_tool.py decrypt CIPHER KEY  prints the plain text

and, for the check that the package states the header's facts,

    cipher_tool.py facts               prints its codes and sizes

and, for the shared table of output-safety cases,

    cipher_tool.py encrypt-file|decrypt-file INPUT OUTPUT KEY [force]
        exit status 1 and "failed CODE ERRNO" then the message on standard
        error when it fails
    cipher_tool.py decrypt-code CIPHER_HEX KEY strict|lenient
        decrypts the text whose UTF-8 bytes CIPHER_HEX spells, given as str,
        and prints "result CODE"
"""

import sys

import korin_encrypt


def print_facts():
    for name, value in vars(korin_encrypt).items():
        if name[0].isalpha() and name.isupper() and type(value) is int:
            print(name, value)
    lengths = range(301)
    print("CIPHER_TEXT_SIZE", *map(korin_encrypt.cipher_text_size, lengths))
    print("PLAIN_TEXT_SIZE", *map(korin_encrypt.plain_text_size, lengths))


def file_operation(command, arguments):
    force = arguments[3:] == ["force"]
    operation = korin_encrypt.encrypt_file if command == "encrypt-file" \
        else korin_encrypt.decrypt_file
    try:
        operation(arguments[0], arguments[1], arguments[2], force=force)
    except korin_encrypt.KorinError as error:
        number = error.errno if isinstance(error, OSError) and error.errno else 0
        print(f"failed {error.code} {number}", file=sys.stderr)
        print(error, file=sys.stderr)
        return 1
    return 0


def decrypt_code(cipher_hex, key, mode):
    cipher = bytes.fromhex(cipher_hex).decode("utf-8")
    try:
        korin_encrypt.decrypt(cipher, key, lenient=mode == "lenient")
        code = 0
    except korin_encrypt.KorinError as error:
        code = error.code
    print(f"result {code}")
    return 0


def main(arguments):
    if arguments == ["facts"]:
        print_facts()
        return 0
    if arguments[:1] in (["encrypt-file"], ["decrypt-file"]) and len(arguments) in (4, 5) and \
            arguments[4:] in ([], ["force"]):
        return file_operation(arguments[0], arguments[1:])
    if arguments[:1] == ["decrypt-code"] and len(arguments) == 4 and \
            arguments[3] in ("strict", "lenient"):
        return decrypt_code(*arguments[1:])
    if len(arguments) != 3 or arguments[0] not in ("encrypt", "decrypt"):
        print("usage: cipher_tool.py encrypt|decrypt TEXT KEY | facts | "
              "encrypt-file|decrypt-file INPUT OUTPUT KEY [force] | "
              "decrypt-code CIPHER_HEX KEY strict|lenient", file=sys.stderr)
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
