"""Bench mode."""

import time
import unittest

from rawclient import Base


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


if __name__ == "__main__":
    unittest.main()
