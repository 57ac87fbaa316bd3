"""The SQL front: literals, the dialect's rewrites, names of expression
columns, LOAD DATA LOCAL."""

import unittest

from rawclient import Base, FLAGS, Failed


class FrontTest(Base):
    def test_literals_are_rewritten(self):
        c = self.conn()
        cases = [("SELECT 'a\\nb', 'o''k', \"dq\"", [b"a\nb", b"o'k", b"dq"]),
                 ("SELECT 0x414243, x'44'", [b"ABC", b"D"]),
                 ("SELECT 'back\\\\slash', '\\%'", [b"back\\slash", b"\\%"]),
                 ("SELECT /*!50000 7 */ + 1 FROM DUAL", [b"8"]),
                 ("SELECT IF(1, 'y', 'n'), CONCAT('a', 1, NULL), CONCAT('a', 'b')", [b"y", None, b"ab"])]
        for sql, want in cases:
            with self.subTest(sql=sql):
                self.assertEqual(c.query(sql)[2], [want])
        c.query("SET NAMES latin1")
        kind, cols, rows, _ = c.query(b"SELECT '\xe9\x81', 'caf\xe9'")
        self.assertEqual(rows, [[b"\xe9\x81", b"caf\xe9"]], "latin1 bytes round-trip")
        self.assertEqual(cols[0]["charset"], 8)
        c.query("SET character_set_results = NULL")  # no conversion: the connection's bytes
        kind, cols, rows, _ = c.query(b"SELECT 'caf\xe9'")
        self.assertEqual((cols[0]["charset"], cols[0]["name"], rows), (8, "café", [[b"caf\xe9"]]))
        c.query("SET NAMES utf8")
        c.query("SET sql_mode = 'NO_BACKSLASH_ESCAPES'")
        kind, cols, rows, status = c.query("SELECT 'a\\b'")
        self.assertEqual(rows, [[b"a\\b"]])
        self.assertTrue(status & 0x200)

    def test_introducers_and_literal_forms(self):
        # (connection set, literal, value sent back, character set number, binary flag)
        cases = [
            ("utf8", b"_utf8'caf\xc3\xa9'", "café".encode(), 33, False),
            ("utf8", b"_latin1'caf\xe9'", "café".encode(), 33, False),
            ("utf8", b"_latin1 0xE9", "é".encode(), 33, False),
            ("utf8", b"_utf8 X'C3A9'", "é".encode(), 33, False),
            ("utf8mb4", b"_utf8mb4'\xf0\x9f\x98\x80'", "\U0001F600".encode(), 45, False),
            ("utf8", b"_binary'\xff\\0\x80'", b"\xff\0\x80", 63, True),
            ("utf8", b"_binary X'FF00'", b"\xff\0", 63, True),
            ("utf8", b"_binary b'0100000101000010'", b"AB", 63, True),
            ("utf8", b"X'FF00'", b"\xff\0", 63, True),
            ("utf8", b"x''", b"", 63, True),
            ("utf8", b"0xff00", b"\xff\0", 63, True),
            ("utf8", b"b'1000001'", b"65", 63, True),
            # bytes that are no utf8 stay bytes, whatever the statement's set
            ("utf8", b"'\xff\xfe'", b"\xff\xfe", 63, True),
            ("utf8", b"'\xf0\x9f\x98\x80'", b"\xf0\x9f\x98\x80", 63, True),
            ("latin1", b"'\xff\xfe'", b"\xff\xfe", 8, False),
            ("utf8", b"{d '2024-02-29'}", b"2024-02-29", 33, False),
            ("utf8", b"{t '12:34:56'}", b"12:34:56", 33, False),
            ("utf8", b"{TS '2024-02-29 12:34:56'}", b"2024-02-29 12:34:56", 33, False),
        ]
        c = self.conn()
        for names, literal, value, charset, binary in cases:
            with self.subTest(literal=literal, names=names):
                c.query("SET NAMES " + names)
                kind, cols, rows, _ = c.query(b"SELECT " + literal + b" AS v")
                self.assertEqual(rows, [[value]])
                self.assertEqual((cols[0]["charset"], bool(cols[0]["flags"] & 0x80)), (charset, binary))

    def test_unreadable_bytes_outside_literals_are_refused(self):
        c = self.conn()
        with self.assertRaises(Failed) as cm:
            c.query(b"SELECT 1 AS `a\xff`")
        self.assertEqual((cm.exception.code, cm.exception.msg), (1300, "Invalid utf8 character string: 'FF60'"))

    def test_prefetch_texts_in_sql_mode(self):
        # The rewritten statement: " LIMIT ", the offset in 20 characters, ",",
        # the count in 10, the rest of the statement, one NUL byte.
        c = self.conn(db="test")
        c.query("CREATE TABLE pf (n INT)")
        c.query("INSERT INTO pf VALUES (1), (2), (3), (4), (5)")
        for rest in (b"", b";"):
            for offset, count, want in ((0, 2, [b"1", b"2"]), (2, 2, [b"3", b"4"]), (4, 2, [b"5"]), (6, 2, [])):
                with self.subTest(offset=offset, rest=rest):
                    sql = b"SELECT n FROM pf LIMIT %20d,%10d" % (offset, count) + rest + b"\0"
                    self.assertEqual([r[0] for r in c.query(sql)[2]], want)

    def test_expression_columns_are_named_as_written(self):
        c = self.conn()
        cols = c.query("SELECT @@tx_isolation, 0.1+0.2, 'abc', 1 AS one, NOW() IS NULL, 2 two, "
                       "t.x FROM (SELECT 1 AS x) t")[1]
        self.assertEqual([x["name"] for x in cols],
                         ["@@tx_isolation", "0.1+0.2", "abc", "one", "NOW() IS NULL", "two", "x"])

    def test_create_table_in_the_server_dialect(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t7 (id INT(11) NOT NULL AUTO_INCREMENT, kind ENUM('x','y') DEFAULT 'x', "
                "name VARCHAR(30) CHARACTER SET utf8 COLLATE utf8_bin NOT NULL COMMENT 'n', "
                "ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, PRIMARY KEY (id), "
                "KEY k1 (name), UNIQUE KEY u1 (name)) ENGINE=disk AUTO_INCREMENT=5 DEFAULT CHARSET=utf8")
        self.assertEqual(c.query("INSERT INTO t7 (name) VALUES ('a')")[2], 1)
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO t7 (name) VALUES ('a')")
        self.assertEqual(cm.exception.code, 1062)
        kind, cols, rows, _ = c.query("SELECT id, kind, name FROM t7")
        self.assertEqual([(x["type"], x["flags"] & 0x301) for x in cols],
                         [(3, 0x201), (254, 0x100), (253, 0x1)])
        self.assertEqual(rows, [[b"1", b"x", b"a"]])

    def test_local_infile(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t6 (a INT, b VARCHAR(10))")
        r = c.query("LOAD DATA LOCAL INFILE 'x.csv' INTO TABLE t6 FIELDS TERMINATED BY ','")
        self.assertEqual(r, ("infile", "x.csv"))
        c.write(b"1,one\n2,\\N\n")
        c.write(b"")
        r = c.read_result()
        self.assertEqual(r[1], 2)
        self.assertIn(b"Task: 2", r[4])
        self.assertEqual(c.query("SELECT * FROM t6")[2], [[b"1", b"one"], [b"2", None]])
        nolocal = self.conn(db="test", flags=FLAGS & ~0x80)
        with self.assertRaises(Failed) as cm:
            nolocal.query("LOAD DATA LOCAL INFILE 'x' INTO TABLE t6")
        self.assertEqual(cm.exception.code, 1148)


if __name__ == "__main__":
    unittest.main()
