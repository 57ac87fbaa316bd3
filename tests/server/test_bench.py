"""Bench mode: the canned tables and the insert sink."""

import time
import unittest

from rawclient import Base, execute, prepare


class BenchTest(Base):
    def test_bench_rows_and_rate(self):
        c = self.conn()
        kind, cols, rows, _ = c.query("SELECT * FROM nvbench_narrow LIMIT 300")
        self.assertEqual([x["type"] for x in cols], [3, 8, 5, 253, 10])
        self.assertEqual(len(rows), 300)
        self.assertEqual(rows[0][0], b"1")
        self.assertTrue(8 <= len(rows[1][3]) <= 32)
        self.assertEqual(rows[256][0], b"1", "the 256-row block repeats")
        kind, cols, rows, _ = c.query("SELECT * FROM nvbench_wide LIMIT 3")
        self.assertEqual(len(cols), 10)
        self.assertTrue(all(100 <= len(v) <= 200 for v in rows[2]))
        # Raw rate: read the bytes of a wide result without parsing rows.
        c.command(3, b"SELECT * FROM nvbench_wide LIMIT 40000")
        t0 = time.time()
        total = 0
        c.s.settimeout(30)
        buf = bytearray(1 << 20)
        while True:
            n = c.s.recv_into(buf)
            total += n
            if n == 0 or buf[max(0, n - 9):n].startswith(b"\x05\x00\x00") and total > 40000 * 1000:
                break
        rate = total / (time.time() - t0) / 1e6
        self.assertGreater(total, 40000 * 1000)
        self.assertGreater(rate, 100, "%.0f MB/s" % rate)


    def test_rows_at_an_offset_in_the_prefetch_form(self):
        c = self.conn()
        whole = c.query("SELECT * FROM nvbench_narrow LIMIT 700")[2]
        for offset, count in ((0, 5), (250, 10), (300, 7), (599, 3)):
            with self.subTest(offset=offset):
                sql = b"SELECT * FROM nvbench_narrow LIMIT %20d,%10d\0" % (offset, count)
                self.assertEqual(c.query(sql)[2], whole[offset:offset + count])
        c.query("set @@sql_select_limit=2")
        self.assertEqual(len(c.query("SELECT * FROM nvbench_wide LIMIT 5")[2]), 2)

    def test_sink_counts_what_it_is_sent(self):
        c, other = self.conn(), self.conn()
        sid, _, nparams = prepare(c, "INSERT INTO nvbench_sink (a, b) VALUES (?, ?)")
        self.assertEqual(nparams, 2)
        steps = [("INSERT INTO nvbench_sink VALUES (1, 'x')", 1),
                 ("INSERT INTO nvbench_sink (a, b) VALUES (1, 'a),(b'), (2, NULL),(3,'')", 3),
                 ("insert into `nvbench_sink` values (f(1, 2), '\\'')", 1),
                 (("prepared", sid), 1), (("prepared", sid), 1),
                 ("INSERT INTO nvbench_sink VALUES (1); INSERT INTO nvbench_sink VALUES (2)", None)]
        total = 0
        for step, rows in steps:
            with self.subTest(step=step):
                if isinstance(step, tuple):
                    out = execute(c, step[1], [(3, b"\1\0\0\0"), (253, b"\1x")])
                    self.assertEqual(out, ("ok", 1))
                elif rows is None:  # two statements without multi-statement support
                    with self.assertRaises(Exception):
                        c.query(step)
                    continue
                else:
                    self.assertEqual(c.query(step)[1], rows)
                total += rows
                self.assertEqual(c.query("SELECT COUNT(*) FROM nvbench_sink")[2], [[str(total).encode()]])
        self.assertEqual(other.query("SELECT COUNT(*) FROM nvbench_sink")[2], [[b"0"]], "counted per connection")

    def test_sink_counts_the_rows_of_a_large_batch(self):
        c = self.conn()
        row = b"(12345, 'abc),(def', 3.25, '2024-01-01')"
        c.query(b"INSERT INTO nvbench_sink VALUES " + b",".join([row] * 5000))
        self.assertEqual(c.query("SELECT COUNT(*) FROM nvbench_sink")[2], [[b"5000"]])

if __name__ == "__main__":
    unittest.main()
