"""The SQLite back end and the type mapping: column descriptions from
declared types and from values, binary data, values made to fit their
columns with warnings, DEFAULT, and SQLite's failures as the server's
errors."""

import struct
import unittest

from rawclient import FLAGS, Base, Failed, execute, prepare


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

    def test_descriptions_of_table_and_expression_columns(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE nt (i INT, v VARCHAR(4), d DECIMAL(5,2), y YEAR, dt DATETIME, bt BIT(3))")
        c.query("INSERT INTO nt VALUES (1, 'a', 1.5, 2024, '2024-01-01 00:00:00', 5)")
        # select item -> name, original name, table, original table, numeric flag
        cases = [("i AS n", ("n", "i", "nt", "nt", True)), ("nt.v AS w", ("w", "v", "nt", "nt", False)),
                 ("i", ("i", "i", "nt", "nt", True)), ("d", ("d", "d", "nt", "nt", True)),
                 ("y", ("y", "y", "nt", "nt", True)), ("dt", ("dt", "dt", "nt", "nt", False)),
                 ("bt", ("bt", "bt", "nt", "nt", False)), ("i + 1", ("i + 1", "", "", "", True)),
                 ("1.5 * i", ("1.5 * i", "", "", "", True)), ("'x' AS s", ("s", "", "", "", False))]
        cols = c.query("SELECT %s FROM nt" % ", ".join(item for item, _ in cases))[1]
        for (item, want), col in zip(cases, cols):
            with self.subTest(item=item):
                self.assertEqual((col["name"], col["org_name"], col["table"], col["org_table"],
                                  bool(col["flags"] & 0x8000)), want)
                self.assertEqual(col["db"], "test" if want[2] else "")

    def test_select_limit_zero_keeps_the_descriptions(self):
        c = self.conn(db="test")
        sql = "SELECT 7, 'abc', 2.5, NULL, X'00' UNION ALL SELECT 123456, 'abcdef', 1, NULL, X'0102'"
        full = c.query(sql)[1]
        c.query("set @@sql_select_limit=0")
        kind, cols, rows, _ = c.query(sql)
        self.assertEqual(rows, [])
        self.assertEqual(cols, full)
        self.assertEqual([(x["type"], x["length"]) for x in cols],
                         [(8, 6), (253, 18), (5, 23), (6, 0), (253, 2)])

    def test_long_type_names(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE lng (a LONG VARCHAR, b LONG VARBINARY, c LONG, d LONG NOT NULL, "
                "e LONG VARCHAR CHARACTER SET latin1)")
        self.assertEqual([r[1:3] for r in c.query("SHOW COLUMNS FROM lng")[2]],
                         [[b"mediumtext", b"YES"], [b"mediumblob", b"YES"], [b"mediumtext", b"YES"],
                          [b"mediumtext", b"NO"], [b"mediumtext", b"YES"]])
        cols = c.query("SELECT * FROM lng")[1]
        self.assertEqual([(x["type"], x["length"], x["charset"], x["flags"] & 0x90) for x in cols],
                         [(252, 3 * 16777215, 33, 0x10), (252, 16777215, 63, 0x90),
                          (252, 3 * 16777215, 33, 0x10), (252, 3 * 16777215, 33, 0x10),
                          (252, 3 * 16777215, 33, 0x10)])
        c.query("INSERT INTO lng VALUES ('x', 'y', 'z', 'w', 'v')")
        self.assertEqual(c.query("SELECT * FROM lng")[2], [[b"x", b"y", b"z", b"w", b"v"]])

    def test_numbered_keys_keep_their_declared_type(self):
        c = self.conn(db="test")
        # declared type -> type code, length, unsigned flag of the description; SHOW COLUMNS type
        cases = [("TINYINT UNSIGNED", 1, 3, 0x20, b"tinyint unsigned"), ("BIGINT", 8, 20, 0, b"bigint"),
                 ("INT(5)", 3, 5, 0, b"int(5)"), ("DOUBLE", 5, 22, 0, b"double"), ("INTEGER", 3, 11, 0, b"integer")]
        for n, (declared, type_, length, unsigned, shown) in enumerate(cases):
            with self.subTest(declared=declared):
                c.query("CREATE TABLE auto%d (id %s NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT)" % (n, declared))
                c.query("INSERT INTO auto%d (v) VALUES (7), (8)" % n)
                kind, cols, rows, _ = c.query("SELECT id, id AS k FROM auto%d" % n)
                self.assertEqual(rows, [[b"1", b"1"], [b"2", b"2"]])
                for col in cols:
                    self.assertEqual((col["type"], col["length"], col["flags"] & 0x223),
                                     (type_, length, 0x203 | unsigned))
                self.assertEqual(c.query("SHOW COLUMNS FROM auto%d" % n)[2][0][1], shown)

    def test_fractions_of_a_second_as_the_column_keeps_them(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE frac (a DATETIME, b TIMESTAMP NULL, c DATETIME(3), d TIMESTAMP(6) NULL, "
                "e DATETIME(2))")
        # inserted -> kept, column by column
        cases = [(("2024-02-29 23:59:59.5", "2024-01-01 10:00:00.4", "2024-01-01 10:00:00.12345",
                   "2024-01-01 10:00:00", "2024-12-31 23:59:59.996"),
                  (b"2024-03-01 00:00:00", b"2024-01-01 10:00:00", b"2024-01-01 10:00:00.123",
                   b"2024-01-01 10:00:00.000000", b"2025-01-01 00:00:00.00")),
                 (("2024-01-01 10:00:00.999999", None, "2024-01-01 10:00:00.0005", "2024-01-01 10:00:00.1234567",
                   "2024-05-06 07:08:09.125"),
                  (b"2024-01-01 10:00:01", None, b"2024-01-01 10:00:00.001", b"2024-01-01 10:00:00.123457",
                   b"2024-05-06 07:08:09.13"))]
        for values, kept in cases:
            with self.subTest(values=values):
                c.query("DELETE FROM frac")
                c.query("INSERT INTO frac VALUES (%s)" % ", ".join("NULL" if v is None else "'%s'" % v
                                                                   for v in values))
                kind, cols, rows, _ = c.query("SELECT * FROM frac")
                self.assertEqual(rows, [list(kept)])
        self.assertEqual([(x["length"], x["decimals"]) for x in cols], [(19, 0), (19, 0), (23, 3), (26, 6), (22, 2)])
        # a binary DATETIME parameter with microseconds
        c.query("DELETE FROM frac")
        sid = prepare(c, "INSERT INTO frac (a, c) VALUES (?, ?)")[0]
        stamp = bytes([11]) + struct.pack("<HBBBBBI", 2024, 1, 2, 3, 4, 5, 678900)
        execute(c, sid, [(12, stamp), (12, stamp)])
        self.assertEqual(c.query("SELECT a, c FROM frac")[2], [[b"2024-01-02 03:04:06", b"2024-01-02 03:04:05.679"]])

    def test_every_byte_through_binary_columns(self):
        data = bytes(range(256))
        escaped = data.replace(b"\\", b"\\\\").replace(b"'", b"\\'").replace(b"\0", b"\\0")
        forms = [b"'" + escaped + b"'", b"_binary'" + escaped + b"'", b"X'" + data.hex().encode() + b"'",
                 b"0x" + data.hex().encode()]
        c = self.conn(db="test")
        c.query("CREATE TABLE bin (k INT, b BLOB, v VARBINARY(300), f BINARY(4))")
        for names in ("utf8", "latin1", "utf8mb4"):
            c.query("SET NAMES " + names)
            for k, form in enumerate(forms):
                with self.subTest(names=names, form=form[:8]):
                    c.query(b"INSERT INTO bin VALUES (%d, %s, %s, 'ab')" % (k, form, form))
                    kind, cols, rows, _ = c.query("SELECT b, v, f FROM bin WHERE k = %d" % k)
                    self.assertEqual(rows, [[data, data, b"ab\0\0"]])
                    self.assertEqual([(x["charset"], x["flags"] & 0x80) for x in cols], [(63, 0x80)] * 3)
            c.query("DELETE FROM bin")

    def test_values_made_to_fit_their_columns_and_the_warnings(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE w (s VARCHAR(3), t TINYINT, u SMALLINT UNSIGNED, i INT, "
                "n INT NOT NULL, b VARBINARY(2))")
        # statement -> stored row, warnings (code, message)
        cases = [
            ("INSERT INTO w (s, n) VALUES ('abcd', 1)", [b"abc", None, None, None, b"1", None],
             [(1265, "Data truncated for column 's' at row 1")]),
            ("INSERT INTO w (t, u, n) VALUES (1, 2, 1), (300, -1, 2)", [None, b"127", b"0", None, b"2", None],
             [(1264, "Out of range value for column 't' at row 2"),
              (1264, "Out of range value for column 'u' at row 2")]),
            ("INSERT INTO w (i, n) VALUES ('x12', 1)", [None, None, None, b"0", b"1", None],
             [(1366, "Incorrect integer value: 'x12' for column 'i' at row 1")]),
            ("INSERT INTO w (i, n) VALUES ('12x', 1)", [None, None, None, b"12", b"1", None],
             [(1265, "Data truncated for column 'i' at row 1")]),
            ("INSERT INTO w (i, b) VALUES (' 7 ', 'xyz')", [None, None, None, b"7", b"0", b"xy"],
             [(1364, "Field 'n' doesn't have a default value"),
              (1265, "Data truncated for column 'b' at row 1")]),
        ]
        for sql, row, warnings in cases:
            with self.subTest(sql=sql):
                c.query("DELETE FROM w")
                ok = c.query(sql)
                self.assertEqual(c.warnings, len(warnings))
                self.assertEqual(c.query("SHOW COUNT(*) WARNINGS")[2], [[str(len(warnings)).encode()]])
                shown = c.query("SHOW WARNINGS")[2]
                self.assertEqual([(int(r[1]), r[2].decode()) for r in shown], warnings)
                self.assertEqual({r[0] for r in shown}, {b"Warning"})
                self.assertEqual(c.query("SELECT * FROM w")[2][-1], row)
                self.assertEqual(c.warnings, 0, "a new statement starts a new list")
                self.assertEqual(ok[1], 2 if "(1, 2, 1)" in sql else 1)
        c.query("CREATE TABLE we (k ENUM('small','large'), t TEXT)")
        c.query("INSERT INTO we VALUES ('large', REPEAT('t', 300))")
        self.assertEqual(c.warnings, 0, "no length is known for ENUM and TEXT here")
        self.assertEqual(c.query("SELECT k, LENGTH(t) FROM we")[2], [[b"large", b"300"]])
        c.query("SET sql_log_bin = 0")
        self.assertEqual(c.warnings, 1)
        self.assertEqual(c.query("SHOW WARNINGS")[2],
                         [[b"Warning", b"1235", b"This version of Norvik doesn't yet support 'SET sql_log_bin'"]])
        self.assertEqual(c.query("SELECT @@sql_log_bin")[2], [[b"0"]])
        # strict mode: the same problems are errors, and the list holds the error
        c.query("SET sql_mode = 'STRICT_TRANS_TABLES'")
        for sql, code in (("INSERT INTO w (s, n) VALUES ('abcd', 1)", 1406),
                          ("INSERT INTO w (t, n) VALUES (300, 1)", 1264),
                          ("INSERT INTO w (i) VALUES (1)", 1364)):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual(cm.exception.code, code)
                self.assertEqual(c.query("SHOW ERRORS")[2][0][:2], [b"Error", str(code).encode()])

    def test_exact_numbers_at_their_limits_through_both_protocols(self):
        big = "9" * 35 + "." + "9" * 30  # the largest DECIMAL(65,30)
        flt_max = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
        # column type, value sent, value kept as text (and as the binary row
        # holds it, when that differs), warning
        cases = [
            ("DECIMAL(30,10)", "123456789012345678.9", "123456789012345678.9000000000", None, None),
            ("DECIMAL(30,10)", "99999999999999999999.9999999999", "99999999999999999999.9999999999", None, None),
            ("DECIMAL(30,10)", "100000000000000000000", "99999999999999999999.9999999999", None, 1264),
            ("DECIMAL(30,10)", "-99999999999999999999.99999999995", "-99999999999999999999.9999999999",
             None, 1264),
            ("DECIMAL(65,30)", big, big, None, None),
            ("DECIMAL(65,30)", "-" + big, "-" + big, None, None),
            ("DECIMAL(65,30)", "1" + "0" * 35, big, None, 1264),
            ("DECIMAL(65,30)", "0." + "0" * 29 + "05", "0." + "0" * 29 + "1", None, None),  # half away from 0
            ("DECIMAL(5,2) UNSIGNED", "-1", "0.00", None, 1264),
            ("BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615", None, None),
            ("BIGINT UNSIGNED", "18446744073709551616", "18446744073709551615", None, 1264),
            ("BIGINT UNSIGNED", "-1", "0", None, 1264),
            ("FLOAT", "0.1", "0.1", 0.1, None),
            ("FLOAT", "3.4028234663852886e38", "3.40282e38", flt_max, None),
            ("FLOAT", "3.4028235e38", "3.40282e38", flt_max, 1264),
            ("FLOAT", "-1.7976931348623157e308", "-3.40282e38", -flt_max, 1264),
            ("FLOAT UNSIGNED", "-1", "0", 0.0, 1264),
            # rounded first, then within the range
            ("BIGINT UNSIGNED", "18446744073709551615.4", "18446744073709551615", None, None),
            ("BIGINT UNSIGNED", "-0.4", "0", None, None),
        ]

        def param(declared, text):
            """The value as a client's binary parameter of the column's type."""
            if declared.startswith("FLOAT"):
                return 5, struct.pack("<d", float(text))
            if declared.startswith("BIGINT") and text.isdigit() and int(text) < 1 << 64:
                return 0x8008, struct.pack("<Q", int(text))
            return 246, bytes([len(text)]) + text.encode()

        def binary_row(declared, kept, single):
            if declared.startswith("FLOAT"):
                return b"\0\0" + struct.pack("<f", single)
            if declared.startswith("BIGINT"):
                return b"\0\0" + struct.pack("<Q", int(kept))
            return b"\0\0" + bytes([len(kept)]) + kept.encode()

        c = self.conn(db="test")
        for n, (declared, sent, kept, single, warning) in enumerate(cases):
            with self.subTest(declared=declared, sent=sent):
                table = "lim%d" % n
                c.query("CREATE TABLE %s (k INT, v %s)" % (table, declared))
                c.query("INSERT INTO %s VALUES (1, %s)" % (table, sent))
                shown = c.query("SHOW WARNINGS")[2]
                insert = prepare(c, "INSERT INTO %s VALUES (2, ?)" % table)[0]
                execute(c, insert, [param(declared, sent)])
                self.assertEqual([r[1] for r in shown], [] if warning is None else [str(warning).encode()])
                self.assertEqual(c.warnings, 0 if warning is None else 1, "the binary parameter")
                self.assertEqual(c.query("SELECT v FROM %s ORDER BY k" % table)[2], [[kept.encode()]] * 2)
                select = prepare(c, "SELECT v FROM %s ORDER BY k" % table)[0]
                self.assertEqual(execute(c, select)[2], [binary_row(declared, kept, single)] * 2)
                if warning is not None:
                    c.query("SET sql_mode = 'STRICT_TRANS_TABLES'")
                    with self.assertRaises(Failed) as cm:
                        c.query("INSERT INTO %s VALUES (3, %s)" % (table, sent))
                    self.assertEqual(cm.exception.code, warning)
                    c.query("SET sql_mode = ''")
        kind, cols, rows, _ = c.query("SELECT lim0.v, lim9.v, lim12.v FROM lim0, lim9, lim12")
        self.assertEqual([(x["type"], x["length"], x["decimals"], x["flags"] & 0x20) for x in cols],
                         [(246, 32, 10, 0), (8, 20, 0, 0x20), (4, 12, 31, 0)])

    def test_updated_values_fit_their_columns_as_inserted_ones_do(self):
        top = "99999999999999999999.9999999999"  # the largest DECIMAL(30,10)
        c = self.conn(db="test")
        c.query("CREATE TABLE uf (k INT PRIMARY KEY, d DECIMAL(30,10), u BIGINT UNSIGNED, f FLOAT, "
                "s SET('a','b','c'))")
        start = "(1, %s, 18446744073709551615, 1, 'a')" % top
        # assignment -> the value kept, the warning (also the error in strict mode)
        cases = [
            ("d = d - 1", "99999999999999999998.9999999999", None),   # exact, not in REAL
            ("d = -d", "-" + top, None),
            ("d = d / 3", "33333333333333333333.3333333333", None),
            ("d = 12.34567890125", "12.3456789013", None),              # rounded to the scale
            ("u = u - 1", "18446744073709551614", None),
            ("u = u - 18446744073709551615", "0", None),
            ("u = 18446744073709551615", "18446744073709551615", None),
            ("f = 3.4028234663852886e38", "3.40282e38", None),
            ("f = 0.1", "0.1", None),                                   # single precision
            ("s = 'c,a,b,a'", "a,b,c", None),                           # the definition's order
            ("d = d + 1", top, 1264),
            ("d = -d - 0.00000000005", "-" + top, 1264),
            ("u = 18446744073709551616", "18446744073709551615", 1264),
            ("u = u + 1", "18446744073709551615", 1264),
            ("u = -1", "0", 1264),
            ("f = -1.7976931348623157e308", "-3.40282e38", 1264),
            ("s = 'b,x'", "b", 1265),
        ]
        column = lambda assignment: assignment.split(" ")[0]
        for assignment, kept, warning in cases:
            for upsert in (False, True):
                with self.subTest(assignment=assignment, upsert=upsert):
                    c.query("DELETE FROM uf")
                    c.query("INSERT INTO uf VALUES " + start)
                    before = c.query("SELECT %s FROM uf" % column(assignment))[2]
                    sql = ("INSERT INTO uf (k) VALUES (1) ON DUPLICATE KEY UPDATE " if upsert
                           else "UPDATE uf SET ") + assignment
                    c.query(sql)
                    shown = c.query("SHOW WARNINGS")[2]
                    self.assertEqual([(int(r[1]), r[2].decode()) for r in shown],
                                     [] if warning is None else
                                     [(warning, "%s for column '%s' at row 1" % (
                                         "Out of range value" if warning == 1264 else "Data truncated",
                                         column(assignment)))])
                    self.assertEqual(c.query("SELECT %s FROM uf" % column(assignment))[2], [[kept.encode()]])
                    if warning is None:
                        continue
                    c.query("DELETE FROM uf")
                    c.query("INSERT INTO uf VALUES " + start)
                    for mode in ("STRICT_TRANS_TABLES", "STRICT_ALL_TABLES"):
                        c.query("SET sql_mode = '%s'" % mode)
                        with self.assertRaises(Failed) as cm:
                            c.query(sql)
                        self.assertEqual(cm.exception.code, warning)
                        c.query("SET sql_mode = ''")
                        self.assertEqual(c.query("SELECT %s FROM uf" % column(assignment))[2], before)
        # Each row an UPDATE reaches is numbered in its warnings.
        c.query("CREATE TABLE ur (k INT, t TINYINT)")
        c.query("INSERT INTO ur VALUES (1, 120), (2, 1), (3, 120)")
        c.query("UPDATE ur SET t = t + 10")
        self.assertEqual([r[2].decode() for r in c.query("SHOW WARNINGS")[2]],
                         ["Out of range value for column 't' at row 1",
                          "Out of range value for column 't' at row 3"])
        self.assertEqual(c.query("SELECT t FROM ur ORDER BY k")[2], [[b"127"], [b"11"], [b"127"]])

    def test_assignments_apply_left_to_right(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE lr (k INT PRIMARY KEY, a INT, b INT, t TINYINT, d DECIMAL(6,2))")
        # assignments -> (a, b, t, d) after them, from (1, 10, 20, 0, 1.00)
        cases = [
            ("a = a + 1, b = a", b"11", b"11", b"0", b"1.00"),
            ("b = a, a = a + 1", b"11", b"10", b"0", b"1.00"),
            ("a = b, b = a", b"20", b"20", b"0", b"1.00"),
            ("lr.a = 5, b = lr.a * 2", b"5", b"10", b"0", b"1.00"),
            ("a = 1, a = a + 1, b = a + 1", b"2", b"3", b"0", b"1.00"),
            ("t = 300, a = t", b"127", b"20", b"127", b"1.00"),     # the value as its column kept it
            ("d = d / 3, a = d * 300", b"99", b"20", b"0", b"0.33"),
            ("b = VALUES(a), a = a + b", b"11", b"1", b"0", b"1.00"),
        ]
        for assignments, *want in cases:
            for upsert in (False, True):
                if "VALUES(" in assignments and not upsert:
                    continue
                with self.subTest(assignments=assignments, upsert=upsert):
                    c.query("DELETE FROM lr")
                    c.query("INSERT INTO lr VALUES (1, 10, 20, 0, 1.00)")
                    c.query(("INSERT INTO lr (k, a) VALUES (1, 1) ON DUPLICATE KEY UPDATE " if upsert
                             else "UPDATE lr AS lr SET ") + assignments)
                    self.assertEqual(c.query("SELECT a, b, t, d FROM lr")[2], [list(want)])

    def test_exact_numbers_compare_and_order_as_numbers(self):
        c = self.conn(db="test")
        # Values that sort otherwise as text, and two that one double stands for.
        w1, w2 = "1" + "0" * 36 + "1", "1" + "0" * 36 + "2"
        c.query("CREATE TABLE ex (i INT, d DECIMAL(40,2) PRIMARY KEY, u BIGINT UNSIGNED, KEY (u))")
        c.query("INSERT INTO ex VALUES (1, %s, 18446744073709551615), (2, %s, 9223372036854775808), "
                "(3, 9.5, 9223372036854775807), (4, 10, 2), (5, -1, NULL)" % (w1, w2))
        self.assertEqual(c.query("SELECT d FROM ex ORDER BY d")[2],
                         [[b"-1.00"], [b"9.50"], [b"10.00"], [w1.encode() + b".00"], [w2.encode() + b".00"]])
        self.assertEqual(c.query("SELECT i FROM ex WHERE u IS NOT NULL ORDER BY u DESC")[2],
                         [[b"1"], [b"2"], [b"3"], [b"4"]])
        # condition -> the rows it keeps, in the order of d
        for where, want in (("d = " + w2, "2"), ("d < " + w2, "5341"), ("d > 10.0", "12"),
                            ("d BETWEEN 9.5 AND 10", "34"), ("u > 9223372036854775807", "12"),
                            ("u = 18446744073709551615", "1"), ("u < 10", "4")):
            with self.subTest(where=where):
                got = c.query("SELECT i FROM ex WHERE %s ORDER BY d" % where)[2]
                self.assertEqual(b"".join(r[0] for r in got), want.encode())
        # The key compares numbers too: 10.00 is the 10 that is there.
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO ex VALUES (6, 10.00, 1)")
        self.assertEqual(cm.exception.code, 1062)
        kind, cols, rows, _ = c.query("SELECT SUM(d), MAX(d), MIN(u), MAX(u) FROM ex")
        self.assertEqual(rows, [[b"2" + b"0" * 35 + b"21.50", w2.encode() + b".00", b"2", b"18446744073709551615"]])
        self.assertEqual([(x["type"], x["flags"] & 0x20) for x in cols], [(246, 0), (246, 0), (8, 0x20), (8, 0x20)])
        with self.assertRaises(Failed) as cm:
            c.query("CREATE TABLE wider (d DECIMAL(66,2))")
        self.assertEqual(cm.exception.code, 1426)

    def test_set_columns_and_the_insert_forms_of_the_server(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE st (k INT, s SET('a','b','c') NOT NULL DEFAULT '')")
        self.assertEqual(c.query("SHOW COLUMNS FROM st")[2][1][1], b"set('a','b','c')")
        col = c.query("SELECT s FROM st")[1][0]
        self.assertEqual((col["type"], col["length"], col["flags"] & 0x800), (254, 15, 0x800))
        # value -> kept (the members in the order of the definition, each once), warnings
        cases = [("'c,a'", b"a,c", []), ("'b,a,b'", b"a,b", []), ("'C,A'", b"a,c", []), ("''", b"", []),
                 ("5", b"a,c", []), ("'3'", b"a,b", []), ("'a,x'", b"a", [1265]), ("8", b"", [1265])]
        for k, (value, kept, warnings) in enumerate(cases):
            with self.subTest(value=value):
                c.query("INSERT INTO st VALUES (%d, %s)" % (k, value))
                self.assertEqual([int(r[1]) for r in c.query("SHOW WARNINGS")[2]], warnings)
                self.assertEqual(c.query("SELECT s FROM st WHERE k = %d" % k)[2], [[kept]])
        c.query("SET sql_mode = 'STRICT_ALL_TABLES'")
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO st VALUES (9, 'a,x')")
        self.assertEqual(cm.exception.code, 1265)
        c.query("SET sql_mode = ''")

        # INSERT ... SET, and ON DUPLICATE KEY UPDATE: a row counts 1 inserted,
        # 2 changed, 0 left as it was; LAST_INSERT_ID is the first new row's.
        c.query("CREATE TABLE up (id INT AUTO_INCREMENT PRIMARY KEY, k VARCHAR(8) UNIQUE, n INT, "
                "s SET('x','y'))")
        key = lambda k: int(c.query("SELECT id FROM up WHERE k = '%s'" % k)[2][0][0])
        last = lambda: int(c.query("SELECT LAST_INSERT_ID()")[2][0][0])
        # statement -> affected rows, the key the OK packet names (by its row), LAST_INSERT_ID's row
        steps = [("INSERT INTO up SET k = 'a', n = 1, s = 'y,x'", 1, "a", "a"),
                 ("INSERT INTO up (k, n) VALUES ('a', 5) ON DUPLICATE KEY UPDATE n = n + VALUES(n)", 2, "a", "a"),
                 ("INSERT INTO up (k, n) VALUES ('a', 6) ON DUPLICATE KEY UPDATE n = VALUES(n)", 0, None, "a"),
                 ("INSERT INTO up (k, n) VALUES ('b', 1), ('a', 7), ('c', 1) "
                  "ON DUPLICATE KEY UPDATE n = VALUES(n)", 4, "b", "b"),
                 ("INSERT INTO up SET k = 'c', n = 1 ON DUPLICATE KEY UPDATE id = LAST_INSERT_ID(id), n = n + 1",
                  2, "c", "c")]
        for sql, affected, named, kept in steps:
            with self.subTest(sql=sql):
                ok = c.query(sql)
                self.assertEqual(ok[:3], ("ok", affected, key(named) if named else 0))
                self.assertEqual(last(), key(kept))
        # All or nothing: the second row's update fails, the first row is not kept.
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO up (k, n) VALUES ('d', 1), ('a', 1) ON DUPLICATE KEY UPDATE k = 'b'")
        self.assertEqual(cm.exception.code, 1062)
        # A client that asks for found rows counts a row left as it was.
        found = self.conn(db="test", flags=FLAGS | 0x2)
        self.assertEqual(found.query("INSERT INTO up (k, n) VALUES ('a', 7) "
                                     "ON DUPLICATE KEY UPDATE n = VALUES(n)")[1], 1)
        self.assertEqual(c.query("SELECT k, n, s FROM up ORDER BY k")[2],
                         [[b"a", b"7", b"x,y"], [b"b", b"1", None], [b"c", b"2", None]])

    def test_default_as_a_value(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE dv (id INT AUTO_INCREMENT PRIMARY KEY, k VARCHAR(5) DEFAULT 'dflt', "
                "n INT NOT NULL, z INT)")
        c.query("INSERT INTO dv VALUES (DEFAULT, DEFAULT, 5, DEFAULT), (DEFAULT, 'x', DEFAULT, 1)")
        self.assertEqual(c.warnings, 1)
        self.assertEqual(c.query("SELECT * FROM dv")[2], [[b"1", b"dflt", b"5", None], [b"2", b"x", b"0", b"1"]])
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO dv (k, n) VALUES (DEFAULT)")
        self.assertEqual((cm.exception.code, cm.exception.msg),
                         (1136, "Column count doesn't match value count at row 1"))
        # The current database's own name before the table changes nothing:
        # DEFAULT is taken and the new key is reported.
        for sql, key in (("INSERT INTO `test`.`dv`(`k`,`n`) VALUES (DEFAULT,7)", 3),
                         ("INSERT INTO test.dv (n) VALUES (8)", 4)):
            with self.subTest(sql=sql):
                self.assertEqual(c.query(sql)[:3], ("ok", 1, key))
        self.assertEqual(c.query("SELECT * FROM dv WHERE id > 2")[2],
                         [[b"3", b"dflt", b"7", None], [b"4", b"dflt", b"8", None]])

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
