"""The prepared-statement commands."""

import struct
import unittest

from rawclient import Base, lenenc, parse_field


class PreparedTest(Base):
    def test_prepared_statement_binary_rows(self):
        c = self.conn()
        c.query("SET @_77 = 42")
        c.command(22, b"SELECT @_77, ?, 'x'")
        p = c.check(c.read())
        sid, ncols, nparams = struct.unpack_from("<IHH", p, 1)
        self.assertEqual((ncols, nparams), (3, 1))
        parse_field(c.read())          # parameter
        self.assertEqual(c.read()[0], 0xFE)
        for _ in range(3):
            c.read()
        self.assertEqual(c.read()[0], 0xFE)
        c.command(23, struct.pack("<IBI", sid, 0, 1) + b"\0\1" + struct.pack("<H", 8)
                  + struct.pack("<q", -5))
        n, _ = lenenc(c.read(), 0)
        types = [parse_field(c.read())["type"] for _ in range(n)]
        self.assertEqual(c.read()[0], 0xFE)
        row = c.read()
        self.assertEqual(row[0], 0)
        self.assertEqual(row[1:2], b"\0")     # null bitmap of 3 columns
        self.assertEqual(types[:2], [8, 8])
        self.assertEqual(struct.unpack_from("<qq", row, 2), (42, -5))
        self.assertEqual(row[18:], b"\x01x")
        self.assertEqual(c.read()[0], 0xFE)


if __name__ == "__main__":
    unittest.main()
