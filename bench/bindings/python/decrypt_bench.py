"""The Python package's decrypt of a cipher-text str into a str against its
floors, for plain texts of 8 B, 64 B, 1 KiB, 64 KiB and 1 MiB, then over a
sweep of sizes; medians of alternating rounds are printed, and ratios.

  taskset -c 4 bench/bindings/python/decrypt_bench.sh BUILD [--short]

runs it over a build's package once for each backend (korin_encrypt.backend:
the compiled module, then KORIN_ENCRYPT_BACKEND=ctypes).

The language floor is a plain program moving the same bytes through the
same kind of call: one call of a C function that does nothing (the compiled
module's kind: the empty() of floor_module.c; ctypes: korin_bench_empty_call
of libkorin_empty_call.so, mapped with argument types as the package maps
the library), plus binascii.unhexlify of the 2n hexadecimal digits of the
plain text (the cipher text's data digits, without its six header digits)
and .decode() of the bytes into a str. For information:
  native copy: the cipher text's bytes into native memory by one memcpy of
               the plain text's size, read back as a str (floor_module.c's
               copy(); ctypes: str.encode, ctypes.memmove into a kept
               buffer, a slice of it decoded);
  library:     korin_safe_decrypt itself in a C loop over prepared memory;
  ctypes:      also the empty call of korin_safe_decrypt's shape, given the
               package's objects (korin_bench_empty_decrypt), and
               binascii.unhexlify alone at 64 KiB.
Every time is that of a loop of calls less that of the same loop empty.
The sweep times sizes 8 * 1.25^k up to 4 MiB and each size limit of the
package's decryption, +-1 byte, and prints the largest ratio between
neighbouring sizes of (binding / language floor): a step shows as a jump;
the same of (library call / language floor) tells a step of the library's
own (--sweep-table prints both for each size).

--short runs a few tiny rounds, to show that the benchmark works; nothing is
checked against a time.
"""

import binascii
import ctypes
import os
import random
import statistics
import sys
import time

import korin_encrypt as korin
import korin_floor

KEY = "a benchmark key"
SIZES = [8, 64, 1024, 64 * 1024, 1 << 20]
# The sizes at which the package's decryption changes its way of working:
# the ctypes output kept from its first size, the interpreter's lock
# released (compiled module), the largest output a thread keeps.
LIMITS = [1023, 32767, 4 << 20]
EXTENSION = korin.backend == "extension"


# Each byte's printable ASCII character.
PRINTABLE = bytes(0x21 + byte % 94 for byte in range(256))


def plain_text(size: int) -> str:
    """Printable ASCII from a fixed sequence, so that every run times the same texts."""
    return random.Random(size).randbytes(size).translate(PRINTABLE).decode("ascii")


def loop_ns(calls: int) -> float:
    start = time.perf_counter_ns()
    for _ in range(calls):
        pass
    return (time.perf_counter_ns() - start) / calls


def ctypes_floors():
    """The ctypes run's empty calls, mapped as the package maps the library."""
    empty = ctypes.CDLL(os.environ["KORIN_EMPTY_CALL"]).korin_bench_empty_call
    empty.argtypes = [ctypes.c_char_p] * 3 + [ctypes.POINTER(ctypes.c_int32)]
    empty.restype = ctypes.c_int32
    shaped = ctypes.CDLL(korin_floor.__file__)["korin_bench_empty_decrypt"]
    shaped.restype = ctypes.c_int32
    return empty, shaped


class Size:
    """The timed works of one plain-text size, each checked first."""

    def __init__(self, size: int) -> None:
        self.size = size
        plain = plain_text(size)
        self.cipher = korin.encrypt(plain, KEY)
        self.digits = plain.encode().hex()
        self.plain_size = korin.plain_text_size(len(self.cipher))
        decrypt, unhexlify = korin.decrypt, binascii.unhexlify
        cipher, digits, plain_size = self.cipher, self.digits, self.plain_size
        key = KEY
        if decrypt(cipher, key, "utf-8") != plain or unhexlify(digits).decode() != plain:
            raise SystemExit(f"{size} B: the calls do not give the plain text")

        def binding(calls: int) -> float:
            start = time.perf_counter_ns()
            for _ in range(calls):
                decrypt(cipher, key, "utf-8")
            return (time.perf_counter_ns() - start) / calls

        if EXTENSION:
            empty, copy = korin_floor.empty, korin_floor.copy
            if copy(cipher, plain_size) != cipher[:plain_size - 1]:
                raise SystemExit(f"{size} B: the native copy does not copy")

            def language_floor(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    empty(cipher, key, "utf-8")
                    unhexlify(digits).decode()
                return (time.perf_counter_ns() - start) / calls

            def native_copy(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    copy(cipher, plain_size)
                return (time.perf_counter_ns() - start) / calls

            self.extra = {}
        else:
            empty, shaped = ctypes_floors()
            cipher_bytes, key_bytes = cipher.encode(), key.encode()
            output = ctypes.create_string_buffer(plain_size)
            memmove = ctypes.memmove
            memmove(output, cipher_bytes, plain_size - 1)
            if output[:plain_size - 1].decode() != cipher[:plain_size - 1]:
                raise SystemExit(f"{size} B: the native copy does not copy")
            sizes = [ctypes.c_size_t(n) for n in (len(cipher_bytes), len(key_bytes), plain_size)]
            length = ctypes.byref(ctypes.c_size_t())
            no_reason = ctypes.c_size_t(0)

            def language_floor(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    empty(cipher_bytes, None, key_bytes, None)
                    unhexlify(digits).decode()
                return (time.perf_counter_ns() - start) / calls

            def native_copy(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    memmove(output, cipher.encode(), plain_size - 1)
                    output[:plain_size - 1].decode()
                return (time.perf_counter_ns() - start) / calls

            def shaped_call(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    shaped(cipher_bytes, sizes[0], key_bytes, sizes[1], 0, output, sizes[2],
                           length, None, no_reason)
                return (time.perf_counter_ns() - start) / calls

            def unhexlify_alone(calls: int) -> float:
                start = time.perf_counter_ns()
                for _ in range(calls):
                    unhexlify(digits)
                return (time.perf_counter_ns() - start) / calls

            self.extra = {"empty_shaped": shaped_call, "unhexlify": unhexlify_alone}

        cipher_bytes, key_bytes = cipher.encode(), key.encode()
        self.works = {"binding": binding, "language_floor": language_floor,
                      "native_copy": native_copy,
                      "library": lambda calls: korin_floor.library_ns(cipher_bytes, key_bytes,
                                                                      calls),
                      **self.extra}

    def medians(self, rounds: int, calls: int, names=None) -> dict:
        """Each round times every work once, the order turning from round to
        round, less the empty loop's time (the C loop has none); warmed up
        first."""
        names = list(names or self.works)
        for name in names:
            self.works[name](2)
        times = {name: [] for name in names}
        for round_number in range(rounds):
            turn = round_number % len(names)
            empty = loop_ns(calls)
            for name in names[turn:] + names[:turn]:
                found = self.works[name](calls)
                times[name].append(found if name == "library" else found - empty)
        return {name: statistics.median(values) for name, values in times.items()}


def calls_for(size: int, short: bool) -> int:
    """About 10 ms of calls a work and round (0.2 ms with --short)."""
    return max(3, int((2e4 if short else 1e6) / (60 + 2 * size)))


def table(rounds: int, short: bool) -> None:
    print(f"Python {sys.version.split()[0]} decrypt(str, str, 'utf-8') -> str, backend "
          f"{korin.backend}, medians of {rounds} rounds, ns a call")
    print("| size | binding ns | language floor ns | ratio | native-copy floor ns | "
          "library call ns |" + (" empty call of its shape ns |" if not EXTENSION else ""))
    print("| ---: | ---: | ---: | ---: | ---: | ---: |" + (" ---: |" if not EXTENSION else ""))
    for size in SIZES:
        timed = Size(size)
        found = timed.medians(rounds, calls_for(size, short))
        ratio = found["binding"] / found["language_floor"]
        shown = "1 MiB" if size == 1 << 20 else f"{size // 1024} KiB" if size >= 1024 \
            else f"{size} B"
        row = (f"| {shown} | {found['binding']:,.0f} | {found['language_floor']:,.0f} | "
               f"{ratio:.2f}x | {found['native_copy']:,.0f} | {found['library']:,.0f} |")
        if not EXTENSION:
            row += f" {found['empty_shaped']:,.0f} |"
        print(row)
        if not EXTENSION and size == 64 * 1024:
            print(f"  (64 KiB: binascii.unhexlify alone {found['unhexlify']:,.0f} ns, "
                  f"binding {found['binding'] / found['unhexlify']:.2f}x it)")


def sweep(rounds: int, short: bool) -> None:
    sizes = {1 << 20}
    size = 8.0
    while size <= max(LIMITS) + 1:
        sizes.add(int(size))
        size *= 1.25
    for limit in LIMITS:
        sizes.update((limit - 1, limit, limit + 1))
    if short:
        sizes = {s for s in sizes if s <= 4096}
    names = ["binding", "language_floor", "library"]
    ratios, library_ratios = [], []
    for size in sorted(sizes):
        found = Size(size).medians(rounds, calls_for(size, short), names)
        ratios.append((size, found["binding"] / found["language_floor"]))
        library_ratios.append((size, found["library"] / found["language_floor"]))
    print(f"sweep of {len(ratios)} sizes from {ratios[0][0]} B to {ratios[-1][0]:,} B, medians "
          f"of {rounds} rounds:")
    for what, found in (("binding", ratios), ("library call", library_ratios)):
        steps = [(max(b / a, a / b), small, large)
                 for (small, a), (large, b) in zip(found, found[1:])]
        step, small, large = max(steps)
        print(f"  {what} / language floor from {min(r for _, r in found):.2f}x to "
              f"{max(r for _, r in found):.2f}x; largest step between neighbouring sizes "
              f"{step:.2f}x ({small:,} B -> {large:,} B)")
    if "--sweep-table" in sys.argv:
        print("  size: binding / language floor, library call / language floor")
        for (size, ratio), (_, library) in zip(ratios, library_ratios):
            print(f"  {size:>9,} B  {ratio:.2f}x  {library:.2f}x")


def main() -> None:
    short = "--short" in sys.argv
    table(rounds=3 if short else 21, short=short)
    sweep(rounds=2 if short else 7, short=short)


if __name__ == "__main__":
    main()
