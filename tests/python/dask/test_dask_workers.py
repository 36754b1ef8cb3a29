"""The Python package in Dask's distributed workers.

A LocalCluster of two worker processes, on the loopback interface only,
decrypts a column of cipher texts, as a bag and as a DataFrame column with
decrypt_many per partition; the results must be exactly those of the same
work done serially. The workers find the package and the library through
the environment they inherit (PYTHONPATH, KORIN_ENCRYPT_LIBRARY).
"""

import functools
import logging
import os
import unittest

try:
    import dask
    import dask.bag
    import dask.dataframe
    import pandas
    from distributed import Client, LocalCluster
except ImportError as error:
    raise unittest.SkipTest(
        f"Dask's distributed scheduler is not installed ({error}); on Debian it is "
        "python3-distributed with python3-pandas, for Debian's own /usr/bin/python3") from None

import korin_encrypt as korin

KEY = "a key of some length"
# Every byte one more than KEY's: each decoded byte is one off, so the checksum
# of a text of fewer than 256 bytes never matches, whatever the header.
WRONG_KEY = "".join(chr(ord(c) + 1) for c in KEY)
ROWS = 10_000
FRAME_ROWS = 100_000


def column_of_plain_texts(rows=ROWS):
    words = ["Grüße", "aus", "Köln", "日本語", "naïve", "façade", "Zeile", "—"]
    return [f"{words[i % len(words)]} {i} {words[(i * 7) % len(words)]}" for i in range(rows)]


def decrypted_partition(ciphers, key):
    """One partition's column decrypted, damaged rows as None."""
    return pandas.Series(korin.decrypt_many(ciphers, key, encoding="utf-8", errors="none"),
                         index=ciphers.index, dtype=object)


def start_two_workers(test_class):
    """A cluster of two worker processes on loopback for `test_class`, with its
    client; both are closed when the class is done, also after a failure."""
    test_class.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None,
                                      silence_logs=logging.ERROR)
    test_class.addClassCleanup(test_class.cluster.close)
    test_class.client = Client(test_class.cluster)
    test_class.addClassCleanup(test_class.client.close)
    test_class.client.wait_for_workers(2, timeout=120)


class DistributedWorkersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = column_of_plain_texts()
        cls.cipher = [korin.encrypt(text, KEY) for text in cls.plain]
        cls.serial = [korin.decrypt(text, KEY, encoding="utf-8") for text in cls.cipher]
        start_two_workers(cls)

    def test_every_worker_process_loads_the_library(self):
        found = self.client.run(lambda: (os.getpid(), korin.library().path, korin.version(),
                                         korin.backend))
        self.assertEqual(len(found), 2)
        pids = {pid for pid, _, _, _ in found.values()}
        self.assertEqual(len(pids), 2)
        self.assertNotIn(os.getpid(), pids)
        for _, path, version, backend in found.values():
            self.assertEqual(path, os.environ[korin.LIBRARY_VARIABLE])
            self.assertEqual(version, "1.05 22/08/2000 PQT")
            self.assertEqual(backend, korin.backend)

    def test_a_bag_decrypts_the_column_as_done_serially(self):
        bag = dask.bag.from_sequence(self.cipher, npartitions=8)
        decrypted = bag.map(functools.partial(korin.decrypt, key=KEY, encoding="utf-8"))
        self.assertEqual(decrypted.compute(), self.serial)
        self.assertEqual(self.serial, self.plain)

        # Where the work ran: in the worker processes, never in this one.
        pids = bag.map_partitions(lambda part: [os.getpid()] if part else []).distinct()
        worker_pids = set(self.client.run(os.getpid).values())
        self.assertLessEqual(set(pids.compute()), worker_pids)

    def test_matching_and_failures_agree_with_serial_work(self):
        pairs = list(zip(self.cipher, self.plain))
        bag = dask.bag.from_sequence(pairs, npartitions=8)
        # str.upper() changes non-ASCII letters too, which matching does not
        # ignore: some rows match, some do not.
        serial = [korin.matches(cipher, text.upper(), KEY) for cipher, text in pairs]
        self.assertEqual(set(serial), {True, False})
        self.assertEqual(bag.map(lambda pair: korin.matches(pair[0], pair[1].upper(), KEY))
                         .compute(), serial)
        # A failure is turned into its result code inside the worker, since
        # the code is what a bulk audit keeps per row.
        self.assertEqual(bag.map(lambda pair: decrypt_or_code(pair[0], WRONG_KEY))
                         .distinct().compute(), [korin.DECRYPT_CHECKSUM_MISMATCH])


def decrypt_or_code(cipher, key):
    try:
        return korin.decrypt(cipher, key, encoding="utf-8")
    except korin.KorinError as error:
        return error.code


if __name__ == "__main__":
    unittest.main()


class DistributedFrameTest(unittest.TestCase):
    """A DataFrame column of FRAME_ROWS cipher texts, one damaged row in it."""

    @classmethod
    def setUpClass(cls):
        plain = column_of_plain_texts(FRAME_ROWS)
        ciphers = korin.encrypt_many(plain, KEY)
        cls.damaged_row = 54_321
        ciphers[cls.damaged_row] = korin.encrypt("not under this key", WRONG_KEY)
        cls.frame = pandas.DataFrame({"id": range(FRAME_ROWS), "secret": ciphers})
        cls.serial = [korin.decrypt(text, KEY, encoding="utf-8") if row != cls.damaged_row
                      else None for row, text in enumerate(ciphers)]
        start_two_workers(cls)

    def test_decrypt_many_per_partition_gives_the_serial_results(self):
        frame = dask.dataframe.from_pandas(self.frame, npartitions=8)
        plain = frame["secret"].map_partitions(decrypted_partition, KEY,
                                               meta=("secret", object))
        result = plain.compute()
        self.assertEqual(list(result.index), list(range(FRAME_ROWS)))
        self.assertEqual(result.tolist(), self.serial)
        self.assertIsNone(result[self.damaged_row])
        self.assertEqual(sum(value is None for value in result), 1)
