"""The prepared-statement commands."""

import struct
import unittest

from rawclient import Base, execute, lenenc, parse_field, prepare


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


    def test_a_changed_table_shows_in_the_next_execute(self):
        # The client compares the column count of each execute with the
        # prepare's (2057 when it changed): the server must describe the
        # statement as it runs now.
        c = self.conn(db="test")
        c.query("CREATE TABLE pt (a INT, b INT)")
        c.query("INSERT INTO pt VALUES (1, 2)")
        sid, cols, _ = prepare(c, "SELECT * FROM pt")
        self.assertEqual([x["name"] for x in cols], ["a", "b"])
        self.assertEqual([x["name"] for x in execute(c, sid)[1]], ["a", "b"])
        c.query("ALTER TABLE pt ADD COLUMN c VARCHAR(3)")
        self.assertEqual([x["name"] for x in execute(c, sid)[1]], ["a", "b", "c"])

    def test_parameters_are_stored_as_sent(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE pb (b BLOB, t VARCHAR(4), i INT)")
        sid, _, nparams = prepare(c, "INSERT INTO pb VALUES (?, ?, ?)")
        self.assertEqual(nparams, 3)
        data = bytes(range(256))
        text = "\u00e9t\u00e9".encode()
        self.assertEqual(execute(c, sid, [(252, b"\xfc\x00\x01" + data), (253, bytes([len(text)]) + text),
                                          (8, struct.pack("<q", -7))]), ("ok", 1))
        self.assertEqual(execute(c, sid, [(252, None), (253, None), (3, struct.pack("<i", 9))]), ("ok", 1))
        self.assertEqual(c.query("SELECT * FROM pb")[2], [[data, text, b"-7"], [None, None, b"9"]])


if __name__ == "__main__":
    unittest.main()
