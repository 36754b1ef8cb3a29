"""The Python package's calls against their floors, in alternating rounds of
one run; medians are printed, and their ratios.

  single: an encrypt and a decrypt of a 64-byte text against binascii's
          hexlify and unhexlify of the same bytes;
  bulk:   decrypt_many over a column of cipher texts of 64-byte texts against
          a C loop over the library's decrypt (bench/decrypt_loop.c, its
          program given by --decrypt-loop; left out without it), and
          against making as many bytes objects of 64 bytes in a list, the
          least the interpreter spends on handing the results back.

  python3 bench/python_bench.py [--short] [--decrypt-loop PROGRAM]

The package is the one on PYTHONPATH, through whichever backend it uses
(korin_encrypt.backend; KORIN_ENCRYPT_BACKEND=ctypes chooses ctypes). A
package without decrypt_many is timed on its single calls only. --short runs
a few small rounds, to show that the benchmark works; nothing is checked
against a time.
"""

import argparse
import binascii
import operator
import random
import statistics
import subprocess
import time

import korin_encrypt as korin

KEY = b"a benchmark key"
TEXT_BYTES = 64


def random_text(generator: random.Random) -> bytes:
    return bytes(generator.randrange(1, 256) for _ in range(TEXT_BYTES))


def per_call_ns(function, calls: int) -> float:
    start = time.perf_counter_ns()
    for _ in range(calls):
        function()
    return (time.perf_counter_ns() - start) / calls


def alternate(rounds: int, **timed) -> dict:
    """Each round times every entry of ``timed`` once, the order turning
    from round to round; the lists of times by name."""
    names = list(timed)
    times = {name: [] for name in names}
    for round_number in range(rounds):
        turn = round_number % len(names)
        for name in names[turn:] + names[:turn]:
            times[name].append(timed[name]())
    return times


def show(title: str, times: dict, unit: str, floor: str) -> None:
    medians = {name: statistics.median(values) for name, values in times.items()}
    print(title)
    for name, median in medians.items():
        ratio = "" if name == floor else f"  {median / medians[floor]:.2f}x {floor}"
        print(f"  {name:<28} {median:>14,.0f} {unit}{ratio}")


def single_calls(rounds: int, calls: int) -> None:
    plain = random_text(random.Random(1))
    cipher = korin.encrypt(plain, KEY)
    hexadecimal = binascii.hexlify(plain)
    if korin.decrypt(cipher, KEY) != plain or binascii.unhexlify(hexadecimal) != plain:
        raise SystemExit("the single calls do not round-trip")

    def floor():
        binascii.unhexlify(binascii.hexlify(plain))

    def pair():
        korin.decrypt(korin.encrypt(plain, KEY), KEY)

    times = alternate(rounds, hexlify_unhexlify=lambda: per_call_ns(floor, calls),
                      encrypt_decrypt=lambda: per_call_ns(pair, calls))
    backend = getattr(korin, "backend", "ctypes")  # a package from before the compiled module
    show(f"single calls, {TEXT_BYTES} B, {backend} backend, medians of {rounds} rounds "
         f"of {calls} calls", times, "ns a pair", "hexlify_unhexlify")


def bulk_calls(rounds: int, count: int, decrypt_loop: str) -> None:
    generator = random.Random(2)
    plain = [random_text(generator) for _ in range(count)]
    ciphers = korin.encrypt_many(plain, KEY)
    if korin.decrypt_many(ciphers, KEY) != plain:
        raise SystemExit("decrypt_many does not give the texts back")

    def c_loop():
        run = subprocess.run([decrypt_loop, str(count), str(TEXT_BYTES), "1"], check=True,
                             capture_output=True, text=True)
        return int(run.stdout.split()[0]) / count

    def decrypt_many():
        start = time.perf_counter_ns()
        texts = korin.decrypt_many(ciphers, KEY)
        elapsed = time.perf_counter_ns() - start
        del texts  # freed outside the time, as the C loop frees nothing
        return elapsed / count

    seeds, lengths = [b"x"] * count, [TEXT_BYTES] * count

    def bytes_objects():
        start = time.perf_counter_ns()
        texts = list(map(operator.mul, seeds, lengths))
        elapsed = time.perf_counter_ns() - start
        del texts
        return elapsed / count

    times = alternate(rounds, c_loop=c_loop, decrypt_many=decrypt_many,
                      bytes_objects=bytes_objects)
    show(f"bulk decryption of {count:,} cipher texts of {TEXT_BYTES}-byte texts, medians of "
         f"{rounds} rounds", times, "ns a text", "c_loop")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true", help="a few small rounds")
    parser.add_argument("--decrypt-loop", help="the korin_decrypt_loop program")
    arguments = parser.parse_args()
    if arguments.short:
        single_calls(rounds=3, calls=200)
    else:
        single_calls(rounds=51, calls=5000)
    if arguments.decrypt_loop and hasattr(korin, "decrypt_many"):
        if arguments.short:
            bulk_calls(rounds=2, count=20_000, decrypt_loop=arguments.decrypt_loop)
        else:
            bulk_calls(rounds=11, count=1_000_000, decrypt_loop=arguments.decrypt_loop)


if __name__ == "__main__":
    main()
