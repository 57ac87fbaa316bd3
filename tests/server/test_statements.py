"""Session statements, SHOW, FIELD_LIST, multiple results, KILL, SHUTDOWN,
the cluster SHOW statements, the statement log and the start-up
autocommit status."""

import os
import socket
import threading
import unittest

from rawclient import (Base, FLAGS, Failed, ServerProcess, connect, hash_fields, parse_field,
                       prepare, wait_for, write)


class StatementsTest(Base):
    def test_session_statements(self):
        c = self.conn()
        for sql in ("SET NAMES utf8", "SET character_set_results = NULL", "SET SQL_AUTO_IS_NULL = 0",
                    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
                    "set @@sql_select_limit=2", "set autocommit=0", "SET @_1234 = 'out'"):
            with self.subTest(sql=sql):
                self.assertEqual(c.query(sql)[0], "ok")
        self.assertEqual(c.query("SELECT @@tx_isolation, @_1234, @@autocommit, DATABASE()")[2],
                         [[b"READ-COMMITTED", b"out", b"0", None]])
        self.assertEqual(len(c.query("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3")[2]), 2)
        c.query("set @@sql_select_limit=0")
        c.query("SET @lim = 9")
        self.assertEqual(c.query("SELECT 1")[2], [])
        c.query("set @@sql_select_limit=DEFAULT")
        self.assertEqual(c.query("SELECT @lim")[2], [[b"9"]], "SET is not cut by the select limit")
        self.assertEqual(len(c.query("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3")[2]), 3)
        r = c.query("set autocommit=1")
        self.assertTrue(r[3] & 2)

    def test_transactions_are_isolated_until_commit(self):
        a, b = self.conn(db="test"), self.conn(db="test")
        a.query("CREATE TABLE t3 (x INT)")
        a.query("SET autocommit=0")
        r = a.query("INSERT INTO t3 VALUES (1)")
        self.assertTrue(r[3] & 1, "in-transaction status bit")
        self.assertEqual(b.query("SELECT COUNT(*) FROM t3")[2], [[b"0"]])
        a.query("ROLLBACK")
        a.query("INSERT INTO t3 VALUES (2)")
        a.query("COMMIT")
        self.assertEqual(b.query("SELECT x FROM t3")[2], [[b"2"]])

    def test_multiple_results(self):
        c = self.conn(flags=FLAGS | 0x10000)
        first = c.query("SELECT 1; SET @a = 5; SELECT @a")
        self.assertTrue(first[3] & 8)
        second = c.read_result()
        self.assertEqual(second[0], "ok")
        self.assertTrue(second[3] & 8)
        third = c.read_result()
        self.assertEqual(third[2], [[b"5"]])
        self.assertFalse(third[3] & 8)
        c.query("SELECT 1; SELECT * FROM nosuch; SELECT 3")
        with self.assertRaises(Failed):
            c.read_result()
        self.assertEqual(c.query("SELECT 4")[2], [[b"4"]])

    def test_databases_and_show(self):
        c = self.conn()
        c.query("CREATE DATABASE other")
        c.query("CREATE TABLE other.t4 (a INT)")
        c.query("USE other")
        names = [r[0] for r in c.query("SHOW DATABASES")[2]]
        self.assertEqual(names[:1], [b"information_schema"])
        self.assertIn(b"other", names)
        self.assertEqual(c.query("SHOW TABLES")[2], [[b"t4"]])
        self.assertEqual(c.query("SHOW COLUMNS FROM t4")[2][0][:3], [b"a", b"int", b"YES"])
        c.query("USE test")
        c.query("DROP DATABASE other")
        nodb = self.conn()
        for sql in ("CREATE TABLE t9 (a INT)", "SELECT * FROM t9"):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    nodb.query(sql)
                self.assertEqual((cm.exception.code, cm.exception.state), (1046, "3D000"))
        nodb.query("CREATE TABLE test.t9 (a INT)")
        nodb.query("INSERT INTO test.t9 VALUES (1)")
        self.assertEqual(nodb.query("SELECT COUNT(*) FROM test.t9")[2], [[b"1"]])
        with self.assertRaises(Failed) as cm:
            c.query("USE other")
        self.assertEqual(cm.exception.code, 1049)

    def test_transactions_in_separate_databases_do_not_wait_for_each_other(self):
        setup = self.conn()
        for db in ("sepa", "sepb"):
            setup.query("CREATE DATABASE %s" % db)
            setup.query("CREATE TABLE %s.t (x INT)" % db)
        a, b = self.conn(db="sepa"), self.conn(db="sepb")
        # The information schema reads every database; it holds none afterwards.
        self.assertEqual(a.query("SELECT TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 't' "
                                 "AND TABLE_SCHEMA LIKE 'sep%' ORDER BY 1")[2], [[b"sepa"], [b"sepb"]])
        for c in (a, b):
            c.query("SET autocommit = 0")
        a.query("INSERT INTO t VALUES (1)")
        b.query("INSERT INTO t VALUES (2)")
        self.assertEqual(a.query("SELECT COUNT(*) FROM t")[2], [[b"1"]])
        a.query("COMMIT")
        b.query("COMMIT")
        # A name qualified with another database still reaches it.
        self.assertEqual(a.query("SELECT x FROM sepb.t")[2], [[b"2"]])
        a.query("COMMIT")
        self.assertEqual(setup.query("SELECT (SELECT x FROM sepa.t), (SELECT x FROM `sepb`.t)")[2], [[b"1", b"2"]])
        # Databases named or read through the information schema inside a
        # transaction are held until it ends, and no longer.
        a.query("INSERT INTO t VALUES (3)")
        a.query("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES")
        a.query("SELECT COUNT(*) FROM sepb.t")
        a.query("COMMIT")
        a.query("INSERT INTO t VALUES (4)")
        b.query("INSERT INTO t VALUES (5)")
        b.query("COMMIT")
        a.query("COMMIT")
        self.assertEqual(setup.query("SELECT COUNT(*) FROM sepa.t UNION ALL SELECT COUNT(*) FROM sepb.t")[2],
                         [[b"3"], [b"2"]])

    def test_names_qualified_with_the_current_database(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE qual (id INT PRIMARY KEY, a INT)")
        self.addCleanup(lambda: self.conn(db="test").query("DROP TABLE qual"))
        c.query("INSERT INTO `test`.`qual`(`id`,`a`) VALUES (1,10),(2,20)")
        c.query("UPDATE `test`.`qual` SET `a`='11' WHERE `id`='1' LIMIT 1")
        c.query("DELETE FROM test.qual WHERE id=2")
        self.assertEqual(c.query("SELECT test.qual.a FROM `test`.`qual`")[2], [[b"11"]])
        self.assertEqual(c.query("SHOW KEYS FROM `test`.`qual`")[2][0][4], b"id")

    def test_field_list(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t5 (a INT DEFAULT 7, b CHAR(3))")
        c.command(4, b"t5\0")
        fields = []
        while True:
            p = c.check(c.read())
            if p[0] == 0xFE:
                break
            fields.append(parse_field(p)["name"])
        self.assertEqual(fields, ["a", "b"])

    def test_kill_query_ends_a_sleep(self):
        a, b = self.conn(), self.conn()
        done = []
        t = threading.Thread(target=lambda: done.append(a.query("SELECT SLEEP(20)")))
        t.start()
        me = str(a.greeting["id"]).encode()

        def state():
            # Command, state and statement; the seconds column depends on
            # how loaded the machine is.
            return [r[4:5] + r[6:] for r in b.query("SHOW PROCESSLIST")[2] if r[0] == me]

        # The KILL goes once the process list shows the statement sleeping.
        wait_for(lambda: state() == [[b"Query", b"User sleep", b"SELECT SLEEP(20)"]])
        b.query("KILL /*!50000 QUERY */ %d" % a.greeting["id"])
        t.join(5)
        self.assertEqual(done[0][2], [[b"1"]])
        wait_for(lambda: state() == [[b"Sleep", b"", None]])



class ShutdownTest(Base):
    @classmethod
    def server_args(cls, tmp):
        return ("--users", write(os.path.join(tmp, "users"), "root\nalice %s\n" % hash_fields("pw")))

    def test_shutdown_is_for_root_only(self):
        alice = self.conn(user="alice", password="pw")
        alice.command(8, b"\0")
        with self.assertRaises(Failed) as cm:
            alice.check(alice.read())
        self.assertEqual((cm.exception.code, cm.exception.state), (1227, "42000"))
        root = self.conn()
        root.command(8, b"\0")
        self.assertEqual(root.read()[0], 0)
        self.assertEqual(self.srv.proc.wait(10), 0)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", self.srv.port), timeout=5).close()


class ClusterTest(Base):
    extra = ("--cluster-entry", "db1:5258", "--cluster-node", "db1:5258=online",
             "--cluster-node", "db2:5258=offline")

    def test_cluster_show_statements(self):
        c = self.conn()
        self.assertEqual(c.query("show corvix entry")[2], [[b"db1:5258"]])
        self.assertEqual(c.query("show corvix nodes")[2], [[b"db1:5258", b"online"], [b"db2:5258", b"offline"]])

    def test_a_server_outside_a_cluster_says_so(self):
        tmp = os.path.join(self.tmp, "plain")
        plain = ServerProcess(tmp)
        self.addCleanup(plain.stop)
        c = connect(plain.port)
        self.addCleanup(c.s.close)
        for sql in ("show corvix entry", "show corvix nodes"):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual((cm.exception.code, cm.exception.msg), (1105, "This server is not part of a cluster"))


class StatementLogTest(Base):
    @classmethod
    def server_args(cls, tmp):
        cls.log = os.path.join(tmp, "statements.log")
        return ("--statement-log", cls.log, "--autocommit", "off")

    def test_every_statement_is_logged_in_full(self):
        a, b = self.conn(), self.conn()
        texts = [b"SET NAMES utf8", b"SELECT 'two\nlines', '\\\\'", b"SELECT 1 LIMIT 0,1\0",
                 b"SELECT '\xff'", b"SELECT * FROM nosuch"]
        for t in texts:
            try:
                a.query(t)
            except Failed:
                pass
        prepare(b, "SELECT ?")
        with open(self.log, "rb") as f:
            lines = f.read().split(b"\n")
        mine = [l for l in lines if l.startswith(b"c%d " % a.greeting["id"])]
        self.assertEqual(mine, [b"c%d query " % a.greeting["id"] + t.replace(b"\\", b"\\\\").replace(
            b"\n", b"\\n").replace(b"\0", b"\\0") for t in texts])
        self.assertIn(b"c%d prepare SELECT ?" % b.greeting["id"], lines)

    def test_autocommit_starts_off(self):
        c = self.conn(db="test")
        self.assertFalse(c.greeting["status"] & 2)
        self.assertEqual(c.query("SELECT @@autocommit")[2], [[b"0"]])
        c.query("CREATE TABLE ac (x INT)")
        self.assertTrue(c.query("INSERT INTO ac VALUES (1)")[3] & 1, "in a transaction")
        c.query("ROLLBACK")
        self.assertEqual(c.query("SELECT COUNT(*) FROM ac")[2], [[b"0"]])


if __name__ == "__main__":
    unittest.main()
