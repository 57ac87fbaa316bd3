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
        c.query("SET character_set_results = NULL")
        self.assertEqual(c.query(b"SELECT 'caf\xe9'")[2], [["café".encode()]])
        c.query("SET NAMES utf8")
        c.query("SET sql_mode = 'NO_BACKSLASH_ESCAPES'")
        kind, cols, rows, status = c.query("SELECT 'a\\b'")
        self.assertEqual(rows, [[b"a\\b"]])
        self.assertTrue(status & 0x200)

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
