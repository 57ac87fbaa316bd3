"""The SQLite back end: column descriptions from declared types, and
SQLite's failures as the server's errors."""

import unittest

from rawclient import Base, Failed


class BackendTest(Base):
    def test_text_result_set_with_declared_types(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), "
                "price DECIMAL(10,2), born DATE, data BLOB) ENGINE=disk DEFAULT CHARSET=utf8")
        r = c.query("INSERT INTO t1 (name, price, born, data) VALUES ('it\\'s', 1.5, '2024-02-29', 0x00FF),"
                    " (NULL, 2, NULL, NULL)")
        self.assertEqual(r[:3], ("ok", 2, 2))
        kind, cols, rows, status = c.query("SELECT * FROM t1 ORDER BY id")
        self.assertEqual([x["name"] for x in cols], ["id", "name", "price", "born", "data"])
        self.assertEqual([x["type"] for x in cols], [3, 253, 246, 10, 252])
        self.assertEqual(cols[1]["length"], 60)
        self.assertEqual(cols[2]["decimals"], 2)
        self.assertEqual(cols[4]["charset"], 63)
        self.assertTrue(cols[0]["flags"] & 0x1 and cols[0]["flags"] & 0x200)
        self.assertEqual(cols[0]["table"], "t1")
        self.assertEqual(rows, [[b"1", b"it's", b"1.50", b"2024-02-29", b"\x00\xff"],
                                [b"2", None, b"2.00", None, None]])
        self.assertEqual(c.query("SELECT LAST_INSERT_ID()")[2], [[b"2"]])

    def test_errors_map_to_server_numbers(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t2 (k INT PRIMARY KEY, v VARCHAR(5) NOT NULL)")
        c.query("INSERT INTO t2 VALUES (1, 'a')")
        cases = [("SELEC 1", 1064, "42000"), ("SELECT * FROM nosuch", 1146, "42S02"),
                 ("INSERT INTO t2 VALUES (1, 'b')", 1062, "23000"),
                 ("INSERT INTO t2 VALUES (2, NULL)", 1048, "23000"),
                 ("SELECT nocol FROM t2", 1054, "42S22"),
                 ("CREATE TABLE t2 (x INT)", 1050, "42S01"),
                 ("INSERT INTO t2 VALUES (3)", 1136, "21S01"),
                 ("SELECT @@no_such_var", 1193, "HY000"), ("USE nosuch", 1049, "42000"),
                 ("SELECT 1; SELECT 2", 1064, "42000"), ("", 1065, "42000"),
                 ("LOAD DATA INFILE '/etc/passwd' INTO TABLE t2", 1227, "42000"),
                 ("CREATE DATABASE `../x`", 1102, "42000"),
                 ("ATTACH DATABASE '/tmp/nv-x.db' AS x", 1064, "42000"),
                 ("SELECT * FROM pragma_table_info('t2')", 1227, "42000"), ("SET NAMES klingon", 1115, "42000")]
        for sql, code, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual((cm.exception.code, cm.exception.state), (code, state))
        self.assertEqual(c.query("SELECT v FROM t2")[2], [[b"a"]])  # still usable


if __name__ == "__main__":
    unittest.main()
