"""The SQL front: literals, the dialect's rewrites, names of expression
columns, LOAD DATA LOCAL."""

import os
import unittest

from rawclient import Base, FLAGS, Failed


def server_cpu(pid):
    """Processor time (user and system) a process has used, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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

    def test_introduced_literals_must_be_text_of_their_set(self):
        # (connection set, literal, message of the 1300 error)
        cases = [("utf8mb4", b"_utf8'a\xf0\x9f\x98\x80'", "Invalid utf8 character string: 'F09F98'"),
                 ("utf8mb4", b"_utf8mb3'\xf0\x9f\x98\x80'", "Invalid utf8 character string: 'F09F98'"),
                 ("utf8", b"_utf8 X'C3'", "Invalid utf8 character string: 'C3'"),
                 ("utf8", b"_utf8mb4 0xFFFE41", "Invalid utf8mb4 character string: 'FFFE41'"),
                 ("latin1", b"_ascii'caf\xe9'", "Invalid ascii character string: 'E9'"),
                 ("utf8", b"_ascii b'10000000'", "Invalid ascii character string: '80'")]
        c = self.conn()
        for names, literal, message in cases:
            with self.subTest(literal=literal, names=names):
                c.query("SET NAMES " + names)
                with self.assertRaises(Failed) as cm:
                    c.query(b"SELECT " + literal)
                self.assertEqual((cm.exception.code, cm.exception.state, cm.exception.msg), (1300, "HY000", message))
        # latin1 reads every byte (cp1252, its five holes as the same code points)
        c.query("SET NAMES utf8")
        high = bytes(range(0x80, 0x100))
        text = "".join(bytes([b]).decode("cp1252", "ignore") or chr(b) for b in high)
        self.assertEqual(c.query(b"SELECT _latin1 X'" + high.hex().encode() + b"'")[2], [[text.encode()]])

    def test_like_escapes(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE names_ (n VARCHAR(20))")
        c.query("INSERT INTO names_ VALUES ('my_table'), ('myXtable'), ('a%b'), ('aXb'), ('back\\\\slash')")
        # (sql mode, condition) -> names in order
        cases = [("", "n LIKE 'my\\_table'", [b"my_table"]),
                 ("", "n LIKE 'my_table'", [b"my_table", b"myXtable"]),
                 ("", "n LIKE 'a\\%b'", [b"a%b"]),
                 ("", "n NOT LIKE 'my\\_%'", [b"myXtable", b"a%b", b"aXb", b"back\\slash"]),
                 ("", "n LIKE 'back\\\\\\\\slash'", [b"back\\slash"]),
                 ("", "n LIKE 'my|_table' ESCAPE '|'", [b"my_table"]),
                 ("", "n LIKE CONCAT('my', '\\_', 'table')", [b"my_table"]),
                 ("", "n LIKE BINARY 'MY\\_TABLE'", [b"my_table"]),
                 ("", "(n LIKE 'a\\%b') = 1", [b"a%b"]),
                 ("NO_BACKSLASH_ESCAPES", "n LIKE 'my\\_table'", []),
                 ("NO_BACKSLASH_ESCAPES", "n LIKE 'back\\slash'", [b"back\\slash"]),
                 ("NO_BACKSLASH_ESCAPES", "n LIKE 'my!_table' ESCAPE '!'", [b"my_table"])]
        for mode, condition, names in cases:
            with self.subTest(mode=mode, condition=condition):
                c.query("SET sql_mode = '%s'" % mode)
                self.assertEqual([r[0] for r in c.query("SELECT n FROM names_ WHERE %s" % condition)[2]], names)
        c.query("SET sql_mode = ''")
        with self.assertRaises(Failed) as cm:
            c.query("SELECT 'a' LIKE 'a' ESCAPE 'xy'")
        self.assertEqual(cm.exception.code, 1210)

    def test_like_reads_every_byte(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE nul (k INT, t VARCHAR(10), b BLOB)")
        c.query("INSERT INTO nul VALUES (1, 'a\\0b', 'a\\0b'), (2, 'ABC', 'ABC'), (3, 'a', X'FF00')")
        # condition -> keys of the rows it holds for
        cases = [("t LIKE 'a'", [3]), ("b LIKE 'a'", []), ("t LIKE 'a\\0b'", [1]), ("b LIKE 'a\\0_'", [1]),
                 ("t LIKE 'a_b'", [1]), ("t LIKE 'a%'", [1, 2, 3]), ("t LIKE 'abc'", [2]),
                 ("b LIKE 'abc'", []), ("b LIKE 'ABC'", [2]), ("b LIKE X'FF25'", [3]), ("b LIKE X'FF00'", [3]),
                 ("b LIKE X'FF'", [])]
        for condition, keys in cases:
            with self.subTest(condition=condition):
                self.assertEqual([int(r[0]) for r in c.query("SELECT k FROM nul WHERE %s ORDER BY k" % condition)[2]],
                                 keys)

    def test_long_literals_are_read_in_linear_time(self):
        # A 16 MiB literal as a client escapes it costs the server about 4
        # times the processor time of a 4 MiB one when reading is linear, 16
        # times when quadratic.
        c = self.conn(db="test", charset=45)
        c.query("CREATE TABLE longlit (k INT, b LONGBLOB)")
        data = bytes(range(256)) * (1 << 16)

        def cost(size):
            escaped = data[:size]
            for a, b in ((b"\\", b"\\\\"), (b"'", b"\\'"), (b'"', b'\\"'), (b"\0", b"\\0"),
                         (b"\n", b"\\n"), (b"\r", b"\\r"), (b"\x1a", b"\\Z")):
                escaped = escaped.replace(a, b)
            sql = b"INSERT INTO longlit VALUES (%d, _binary'%s')" % (size, escaped)
            before = server_cpu(self.srv.proc.pid)
            c.query(sql)
            return server_cpu(self.srv.proc.pid) - before

        small, large = cost(4 << 20), cost(16 << 20)
        self.assertLess(large, 9 * max(small, 0.05), (small, large))
        self.assertEqual(c.query("SELECT b FROM longlit WHERE k = %d" % (16 << 20))[2], [[data]])

    def test_literals_of_any_bytes_name_their_columns(self):
        # (literal, column name, value): unreadable bytes and NUL show as "?"
        cases = [(b"'\xff'", "'?'", b"\xff"), (b"'a\0b'", "a?b", b"a\0b"),
                 (b"_binary'\xff\0a'", "_binary'??a'", b"\xff\0a"), (b"'a\\0b'", "a?b", b"a\0b")]
        c = self.conn()
        for literal, name, value in cases:
            with self.subTest(literal=literal):
                kind, cols, rows, _ = c.query(b"SELECT " + literal)
                self.assertEqual((cols[0]["name"], rows), (name, [[value]]))

    def test_unreadable_bytes_outside_literals_are_refused(self):
        c = self.conn()
        with self.assertRaises(Failed) as cm:
            c.query(b"SELECT 1 AS `a\xff`")
        self.assertEqual((cm.exception.code, cm.exception.msg), (1300, "Invalid utf8 character string: 'FF60'"))

    def test_dashes_open_a_comment_before_a_blank_or_a_control_character(self):
        # What the client's set calls a blank or a control character: the
        # ASCII ones, and in a single-byte set its no-break space (and the
        # controls 0x80-0x9F of the ISO 8859 sets); no byte beyond ASCII of
        # a multibyte set.
        c = self.conn()
        cases = [(None, b"SELECT 1 --\x01 x", b"1"), (None, b"SELECT 1 --\r x\n+ 1", b"2"),
                 (None, b"SELECT 1 --\x7f x", b"1"), (None, b"SELECT 1 --", b"1"),
                 (None, b"SELECT 1 --1", b"2"), (None, b"SELECT 2 --\xc2\xa01", b"3"),
                 ("latin1", b"SELECT 1 --\xa0 x", b"1"), ("latin1", b"SELECT 1 --\x81", None),
                 ("latin2", b"SELECT 1 --\x85 x", b"1"), ("cp1250", b"SELECT 1 --\x85", None)]
        for names, sql, want in cases:
            with self.subTest(sql=sql, names=names):
                c.query("SET NAMES " + (names or "utf8"))
                if want is None:
                    with self.assertRaises(Failed):
                        c.query(sql)
                else:
                    self.assertEqual(c.query(sql)[2], [[want]])

    def test_parenthesised_selects_of_a_union_keep_their_order_and_limit(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE pu (n INT)")
        c.query("INSERT INTO pu VALUES (1), (2), (3)")
        rows = c.query("(SELECT n FROM pu WHERE n >= 2 ORDER BY n LIMIT 1) UNION ALL "
                       "(SELECT n FROM pu ORDER BY n DESC LIMIT 1) UNION ALL (SELECT 'x' -- c\n)")
        self.assertEqual([col["name"] for col in rows[1]], ["n"])
        self.assertEqual(rows[2], [[b"2"], [b"3"], [b"x"]])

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
