"""Exact DECIMAL expressions: sums, averages, extremes, arithmetic and
CAST over DECIMAL columns computed exactly and described as NEWDECIMAL with
their precision and scale; what is no DECIMAL keeps SQLite's arithmetic."""

import struct
import unittest

from rawclient import Base, Failed, execute, prepare

NEWDECIMAL, DOUBLE, LONGLONG = 246, 5, 8


def length(precision, scale):
    """The display length of a signed DECIMAL(precision, scale)."""
    return precision + (1 if scale else 0) + 1


class DecimalsTest(Base):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        c = cls.connect_class(db="test")
        # Ten rows of 499.95: SQLite's own sum of them is 4999.499999999999.
        c.query("CREATE TABLE dm (g INT, p DECIMAL(10,2), q DECIMAL(6,3), i INT, f DOUBLE)")
        c.query("INSERT INTO dm VALUES " + ", ".join(["(1, 499.95, 0.125, 3, 0.1)"] * 10))
        c.query("CREATE TABLE two (g INT, p DECIMAL(10,2), w DECIMAL(60,2))")
        c.query("INSERT INTO two VALUES (1, 1.10, 1), (1, 2.20, 2), (2, 9.00, 3), (3, 10.00, 4)")
        c.s.close()

    def check(self, c, sql, want):
        """The columns of a one-row result: (type, length, decimals) and
        value of each, compared with want."""
        kind, cols, rows, _ = c.query(sql)
        self.assertEqual(len(rows), 1)
        got = [((x["type"], x["length"], x["decimals"]), v) for x, v in zip(cols, rows[0])]
        self.assertEqual(got, want)

    def test_exact_results_with_the_types_of_their_rules(self):
        dec = lambda p, s: (NEWDECIMAL, length(p, s), s)
        # item -> (type, length, decimals), value (None: not compared), over the ten rows of dm
        cases = [
            ("SUM(p)", dec(32, 2), b"4999.50"),          # SUM widens the precision, keeps the scale
            ("AVG(p)", dec(14, 6), b"499.950000"),       # AVG adds 4 digits of scale
            ("MIN(p)", dec(10, 2), b"499.95"),
            ("MAX(-p)", dec(10, 2), b"-499.95"),
            ("SUM(DISTINCT p)", dec(32, 2), b"499.95"),
            ("SUM(p) + 1", dec(33, 2), b"5000.50"),      # sums take the larger scale
            ("SUM(p) - SUM(q)", dec(34, 3), b"4998.250"),
            ("SUM(p * q)", dec(38, 5), b"624.93750"),    # a product's scale is the sum of the scales
            ("SUM(p) * 2", dec(33, 2), b"9999.00"),
            ("SUM(p) * 1.5", dec(34, 3), b"7499.250"),
            ("SUM(p) / 3", dec(36, 6), b"1666.500000"),  # a division adds 4 digits of scale
            ("SUM(p) / SUM(i)", dec(36, 6), b"166.650000"),
            ("MAX(p) / 7", dec(14, 6), b"71.421429"),    # rounded half away from zero
            ("(SUM(p) + SUM(q)) / 1000", dec(38, 7), b"5.0007500"),
            ("CAST(SUM(f) AS DECIMAL(6,3))", dec(6, 3), b"1.000"),
            ("CAST(AVG(p) AS DECIMAL(5,1))", dec(5, 1), b"500.0"),
            ("SUM(p) AS total", dec(32, 2), b"4999.50"),
            ("SUM(dm.p) total", dec(32, 2), b"4999.50"),
            ("SUM(`test`.`dm`.`p`)", dec(32, 2), b"4999.50"),
            # no DECIMAL in it: SQLite's arithmetic, described from the values
            ("SUM(i)", (LONGLONG, 2, 0), b"30"),
            ("SUM(p + f)", (DOUBLE, 23, 31), None),
            ("1.5 + 1", (DOUBLE, 23, 31), b"2.5"),
        ]
        c = self.conn(db="test")
        for item, want_type, want in cases:
            with self.subTest(item=item):
                kind, cols, rows, _ = c.query("SELECT %s FROM dm" % item)
                self.assertEqual((cols[0]["type"], cols[0]["length"], cols[0]["decimals"]), want_type)
                if want is not None:
                    self.assertEqual(rows[0], [want])
        self.check(c, "SELECT SUM(p) FROM dm WHERE g = 0", [((NEWDECIMAL, length(32, 2), 2), None)])
        self.check(c, "SELECT SUM(w) FROM two", [((NEWDECIMAL, length(65, 2), 2), b"10.00")])

    def test_casts_round_and_clamp_and_what_no_decimal_holds(self):
        c = self.conn(db="test")
        # expression -> precision and scale, value, warnings (code)
        cases = [("CAST('1.235' AS DECIMAL(5,2))", (5, 2), b"1.24", []),
                 ("CAST(-1.235 AS DECIMAL(5,2))", (5, 2), b"-1.24", []),
                 ("CAST(-0.001 AS DECIMAL(5,2))", (5, 2), b"0.00", []),
                 ("CAST(7 AS DECIMAL)", (10, 0), b"7", []),
                 ("CAST(12345 AS DECIMAL(4,1))", (4, 1), b"999.9", [1264]),
                 ("CAST('12x' AS DECIMAL(5,2))", (5, 2), b"12.00", [1292]),
                 ("CAST('abc' AS DECIMAL(5,2))", (5, 2), b"0.00", [1292]),
                 ("CAST(NULL AS DECIMAL(5,2))", (5, 2), None, []),
                 ("CAST(1 AS DECIMAL(5,2)) / 0", (9, 6), None, [1365])]
        for sql, (precision, scale), want, warnings in cases:
            with self.subTest(sql=sql):
                self.check(c, "SELECT " + sql, [((NEWDECIMAL, length(precision, scale), scale), want)])
                self.assertEqual([int(r[1]) for r in c.query("SHOW WARNINGS")[2]], warnings)
        for sql, code in (("CAST(1 AS DECIMAL(70,2))", 1426), ("CAST(1 AS DECIMAL(40,31))", 1425),
                          ("CAST(1 AS DECIMAL(5,7))", 1427)):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query("SELECT " + sql)
                self.assertEqual(cm.exception.code, code)
        # A stored value beyond what a DECIMAL holds (INSERT ... SELECT does
        # not fit its values) fails the statement, not the connection.
        c.query("CREATE TABLE huge (p DECIMAL(10,2))")
        c.query("INSERT INTO huge SELECT 1e300")
        with self.assertRaises(Failed) as cm:
            c.query("SELECT p + 1 FROM huge")
        self.assertEqual(cm.exception.code, 1690)
        self.assertEqual(c.query("SELECT 1")[2], [[b"1"]])

    def test_order_having_stars_and_the_binary_protocol(self):
        c = self.conn(db="test")
        # ORDER BY and HAVING naming an exact item compare numbers, not texts.
        self.assertEqual(c.query("SELECT g, SUM(p) AS s FROM two GROUP BY g HAVING s > 5 ORDER BY s")[2],
                         [[b"2", b"9.00"], [b"3", b"10.00"]])
        self.assertEqual(c.query("SELECT g, SUM(p) FROM two GROUP BY g ORDER BY 2 DESC")[2],
                         [[b"3", b"10.00"], [b"2", b"9.00"], [b"1", b"3.30"]])
        # Columns after a star are placed from the end of the list.
        kind, cols, rows, _ = c.query("SELECT p * 2, two.*, p + 1 FROM two WHERE g = 3")
        self.assertEqual(rows, [[b"20.00", b"3", b"10.00", b"4.00", b"11.00"]])
        self.assertEqual([x["type"] for x in cols], [NEWDECIMAL, 3, NEWDECIMAL, NEWDECIMAL, NEWDECIMAL])
        self.assertEqual(len(cols), 5, "the exact columns are not sent")
        # A prepared statement sends the same digits in its binary rows.
        sid, cols, _ = prepare(c, "SELECT SUM(p) FROM two WHERE g = ?")
        self.assertEqual((cols[0]["type"], cols[0]["decimals"]), (NEWDECIMAL, 2))
        kind, cols, rows = execute(c, sid, [(3, struct.pack("<i", 1))])
        self.assertEqual(rows, [b"\0\0\x043.30"])
        # Another current database, another SQLite connection: the same sums.
        c.query("CREATE DATABASE decother")
        c.query("USE decother")
        self.assertEqual(c.query("SELECT SUM(p) FROM test.two")[2], [[b"22.30"]])


if __name__ == "__main__":
    unittest.main()
