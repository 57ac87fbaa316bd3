"""Character sets as the server keeps them: the client, connection and
results sets, the descriptions of text columns in the results set, and
four-byte characters."""

import unittest

from rawclient import Base, Failed

EMOJI = "\U0001F600".encode()


class CharsetTest(Base):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        c = cls.connect_class(db="test")
        c.query("CREATE TABLE cs (m VARCHAR(10) CHARACTER SET utf8mb4, l VARCHAR(10) CHARSET latin1, "
                "u CHAR(4), b BLOB) DEFAULT CHARSET=utf8")
        c.query("INSERT INTO cs (m, l, u) VALUES ('é', 'é', 'é')")
        c.query("CREATE TABLE mb4 (v VARCHAR(5)) DEFAULT CHARSET=utf8mb4")
        c.s.close()

    def test_descriptions_follow_each_way_of_setting_the_sets(self):
        # (set number of the login, statements, client/connection/results,
        #  (number, length) of m, l, u, an expression 'xy' and b)
        cases = [
            (33, [], ("utf8", "utf8", "utf8"), [(33, 30), (33, 30), (33, 12), (33, 6), (63, 65535)]),
            (45, [], ("utf8mb4",) * 3, [(45, 40), (45, 40), (45, 16), (45, 8), (63, 65535)]),
            (8, [], ("latin1",) * 3, [(8, 10), (8, 10), (8, 4), (8, 2), (63, 65535)]),
            (33, ["SET NAMES utf8mb4"], ("utf8mb4",) * 3, [(45, 40), (45, 40), (45, 16), (45, 8), (63, 65535)]),
            (45, ["SET NAMES latin1"], ("latin1",) * 3, [(8, 10), (8, 10), (8, 4), (8, 2), (63, 65535)]),
            (33, ["SET CHARACTER SET latin1"], ("latin1", "utf8", "latin1"),
             [(8, 10), (8, 10), (8, 4), (8, 2), (63, 65535)]),
            (33, ["SET character_set_results = utf8mb4"], ("utf8", "utf8", "utf8mb4"),
             [(45, 40), (45, 40), (45, 16), (45, 8), (63, 65535)]),
            (33, ["SET character_set_connection = latin1", "SET character_set_results = NULL"],
             ("utf8", "latin1", None), [(45, 40), (8, 10), (33, 12), (8, 2), (63, 65535)]),
            (45, ["SET character_set_results = NULL"], ("utf8mb4", "utf8mb4", None),
             [(45, 40), (8, 10), (33, 12), (45, 8), (63, 65535)]),
            # one SET with NAMES among other assignments, made in order
            (45, ["SET NAMES latin1, character_set_results = NULL, SQL_AUTO_IS_NULL = 0"],
             ("latin1", "latin1", None), [(45, 40), (8, 10), (33, 12), (8, 2), (63, 65535)]),
            (33, ["SET character_set_results = NULL, NAMES latin1"], ("latin1",) * 3,
             [(8, 10), (8, 10), (8, 4), (8, 2), (63, 65535)]),
        ]
        for login, statements, sets, descriptions in cases:
            with self.subTest(login=login, statements=statements):
                c = self.conn(db="test", charset=login)
                for sql in statements:
                    c.query(sql)
                rows = c.query("SELECT @@character_set_client, @@character_set_connection, "
                               "@@character_set_results")[2]
                self.assertEqual(tuple(None if v is None else v.decode() for v in rows[0]), sets)
                cols = c.query("SELECT m, l, u, 'xy' AS e, b FROM cs")[1]
                self.assertEqual([(x["charset"], x["length"]) for x in cols], descriptions)

    def test_text_is_sent_in_the_results_set(self):
        c = self.conn(db="test", charset=45)
        cases = [("SET NAMES utf8", ["é".encode()] * 3), ("SET NAMES latin1", [b"\xe9"] * 3),
                 ("SET character_set_results = NULL", ["é".encode(), b"\xe9", "é".encode()])]
        for sql, want in cases:
            with self.subTest(sql=sql):
                c.query(sql)
                self.assertEqual(c.query("SELECT m, l, u FROM cs")[2], [want])

    def test_four_byte_characters(self):
        mb4 = self.conn(db="test", charset=45)
        mb4.query(b"INSERT INTO mb4 VALUES ('a" + EMOJI + b"b')")
        self.assertEqual(mb4.query("SELECT v, CHAR_LENGTH(v) FROM mb4")[2], [[b"a" + EMOJI + b"b", b"3"]])
        # refused on a utf8 column, and from a utf8 connection
        utf8 = self.conn(db="test")
        for conn, table in ((mb4, "cs (u)"), (utf8, "mb4")):
            with self.subTest(table=table):
                with self.assertRaises(Failed) as cm:
                    conn.query(b"INSERT INTO " + table.encode() + b" VALUES ('" + EMOJI + b"')")
                self.assertEqual((cm.exception.code, cm.exception.state), (1366, "HY000"))
                self.assertIn("Incorrect string value: '\\xF0\\x9F\\x98\\x80'", cm.exception.msg)
        # a utf8 results set cannot hold it
        self.assertEqual(utf8.query("SELECT v FROM mb4")[2], [[b"a?b"]])
        utf8.query("SET character_set_results = NULL")
        self.assertEqual(utf8.query("SELECT v FROM mb4")[2], [[b"a" + EMOJI + b"b"]])

    def test_sets_a_client_cannot_use_are_refused(self):
        c = self.conn()
        for sql, code in (("SET NAMES ucs2", 1231), ("SET NAMES klingon", 1115),
                          ("SET NAMES utf8 COLLATE latin1_bin", 1273)):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual(cm.exception.code, code)

    def test_a_set_that_fails_names_the_assignment_and_changes_nothing(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE undone (x INT)")
        c.query("SET autocommit = 0")
        c.query("INSERT INTO undone VALUES (1)")
        cases = [("SET NAMES latin1, character_set_results = NULL, nosuch = 0", 1193, "'nosuch'"),
                 ("SET NAMES klingon, character_set_results = NULL", 1115, "'klingon'"),
                 ("SET NAMES latin1, SQL_AUTO_IS_NULL = 0, character_set_results = klingon", 1115,
                  "'klingon'"),
                 ("SET autocommit = 1, sql_mode = 'ANSI_QUOTES', @x = 1, NAMES latin1, "
                  "tx_isolation = 'sometimes'", 1231, "'tx_isolation'")]
        for sql, code, named in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual(cm.exception.code, code)
                self.assertIn(named, cm.exception.msg)
                self.assertEqual(c.query("SELECT @@character_set_client, @@character_set_results, "
                                         "@@sql_auto_is_null, @@autocommit, @@sql_mode, @x")[2],
                                 [[b"utf8", b"utf8", b"1", b"0", b"", None]])
        # the failed switch to autocommit committed nothing
        c.query("ROLLBACK")
        self.assertEqual(c.query("SELECT COUNT(*) FROM undone")[2], [[b"0"]])

    def test_databases_and_tables_without_a_set_take_their_defaults(self):
        # (database clause, table clause) -> set number of a column without one
        cases = [("", "", 33), ("CHARACTER SET utf8mb4", "", 45), ("DEFAULT CHARSET = latin1", "", 8),
                 ("COLLATE utf8mb4_bin", "", 45), ("CHARACTER SET utf8mb4", "DEFAULT CHARSET=utf8", 33),
                 ("", "DEFAULT CHARSET=utf8mb4", 45), ("", "CHARACTER SET = latin1", 8)]
        c = self.conn(charset=45)
        c.query("SET character_set_results = NULL")  # descriptions in each column's own set
        for n, (db_clause, table_clause, number) in enumerate(cases):
            with self.subTest(database=db_clause, table=table_clause):
                c.query("CREATE DATABASE dflt%d %s" % (n, db_clause))
                c.query("CREATE TABLE dflt%d.t (v VARCHAR(5), b BLOB) %s" % (n, table_clause))
                c.query("ALTER TABLE dflt%d.t ADD w CHAR(2)" % n)
                cols = c.query("SELECT v, b, w FROM dflt%d.t" % n)[1]
                self.assertEqual([x["charset"] for x in cols], [number, 63, number])
                if number == 45:
                    c.query(b"INSERT INTO dflt%d.t (v) VALUES ('a" % n + EMOJI + b"')")
                    self.assertEqual(c.query("SELECT v FROM dflt%d.t" % n)[2], [[b"a" + EMOJI]])
                c.query("USE dflt%d" % n)
                database_set = c.query("SELECT @@character_set_database, @@character_set_server")[2]
                self.assertEqual(database_set, [[b"utf8mb4" if "utf8mb4" in db_clause else
                                                 b"latin1" if "latin1" in db_clause else b"utf8", b"utf8"]])
        for sql in ("CREATE DATABASE nope CHARACTER SET klingon", "CREATE TABLE test.nope (v TEXT) CHARSET=klingon"):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual(cm.exception.code, 1115)


class ServerDefaultCharsetTest(Base):
    extra = ("--default-charset", "utf8mb4")

    def test_tables_take_the_servers_default(self):
        c = self.conn(db="test", charset=45)
        self.assertEqual(c.query("SELECT @@character_set_server, @@character_set_database, "
                                 "@@collation_server")[2], [[b"utf8mb4", b"utf8mb4", b"utf8mb4_general_ci"]])
        c.query("CREATE TABLE e (v VARCHAR(5))")
        c.query(b"INSERT INTO e VALUES ('" + EMOJI + b"')")
        c.query("SET character_set_results = NULL")
        kind, cols, rows, _ = c.query("SELECT v FROM e")
        self.assertEqual((cols[0]["charset"], rows), (45, [[EMOJI]]))
        c.query("CREATE DATABASE narrow CHARACTER SET utf8")
        c.query("CREATE TABLE narrow.t (v VARCHAR(5))")
        self.assertEqual(c.query("SELECT v FROM narrow.t")[1][0]["charset"], 33)


if __name__ == "__main__":
    unittest.main()
