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


if __name__ == "__main__":
    unittest.main()
