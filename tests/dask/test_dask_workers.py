"""The Python package in Dask's distributed workers.

A LocalCluster of two worker processes, on the loopback interface only,
decrypts a column of cipher texts; the results must be exactly those of the
same work done serially. The workers find the package and the library through
the environment they inherit (PYTHONPATH, KORIN_ENCRYPT_LIBRARY).
"""

import functools
import logging
import os
import unittest

try:
    import dask
    import dask.bag
    from distributed import Client, LocalCluster
except ImportError as error:
    raise unittest.SkipTest(
        f"Dask's distributed scheduler is not installed ({error}); on Debian it is "
        "python3-distributed, for Debian's own /usr/bin/python3") from None

import korin_encrypt as korin

KEY = "a key of some length"
ROWS = 10_000


def column_of_plain_texts():
    words = ["Grüße", "aus", "Köln", "日本語", "naïve", "façade", "Zeile", "—"]
    return [f"{words[i % len(words)]} {i} {words[(i * 7) % len(words)]}" for i in range(ROWS)]


class DistributedWorkersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = column_of_plain_texts()
        cls.cipher = [korin.encrypt(text, KEY) for text in cls.plain]
        cls.serial = [korin.decrypt(text, KEY, encoding="utf-8") for text in cls.cipher]
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   silence_logs=logging.ERROR)
        cls.addClassCleanup(cls.cluster.close)
        cls.client = Client(cls.cluster)
        cls.addClassCleanup(cls.client.close)
        cls.client.wait_for_workers(2, timeout=120)

    def test_every_worker_process_loads_the_library(self):
        found = self.client.run(lambda: (os.getpid(), korin.library().path, korin.version()))
        self.assertEqual(len(found), 2)
        pids = {pid for pid, _, _ in found.values()}
        self.assertEqual(len(pids), 2)
        self.assertNotIn(os.getpid(), pids)
        for _, path, version in found.values():
            self.assertEqual(path, os.environ[korin.LIBRARY_VARIABLE])
            self.assertEqual(version, "1.05 22/08/2000 PQT")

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
        self.assertEqual(bag.map(lambda pair: decrypt_or_code(pair[0], "another key"))
                         .distinct().compute(), [-6])


def decrypt_or_code(cipher, key):
    try:
        return korin.decrypt(cipher, key, encoding="utf-8")
    except korin.KorinError as error:
        return error.code


if __name__ == "__main__":
    unittest.main()
