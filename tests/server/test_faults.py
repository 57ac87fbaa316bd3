"""Scripted faults."""

import json
import os
import socket
import sqlite3
import threading
import time
import unittest

from rawclient import Base, Failed, wait_for, write


def query_on_a_thread(c, sql):
    """Starts a statement on a thread of its own: the thread, and the list
    that gets the error number it fails with."""
    failed = []

    def run():
        try:
            c.query(sql)
        except Failed as e:
            failed.append(e.code)
    t = threading.Thread(target=run)
    t.start()
    return t, failed


class FaultTest(Base):
    @classmethod
    def server_args(cls, tmp):
        rules = [{"fault": "short_greeting", "length": 6, "connection": 1},
                 {"fault": "error", "match": "^INSERT", "code": 1213, "sqlstate": "40001",
                  "message": "Deadlock found"},
                 {"fault": "bad_sequence", "match": "SELECT 'badseq'"},
                 {"fault": "truncate", "match": "SELECT 'cut'", "keep": 2},
                 {"fault": "close", "match": "SELECT 'bye'"},
                 {"fault": "stall", "match": "SELECT 'slow'", "seconds": 0.5},
                 {"fault": "error", "match": "SELECT 'second'", "count": 2, "code": 1105},
                 {"fault": "bad_sequence", "connection": 5},
                 {"fault": "truncate", "keep": 3, "connection": 6},
                 {"fault": "close_after", "match": "SELECT 'few'", "packets": 2},
                 {"fault": "warning", "match": "^UPDATE warned", "code": 1265,
                  "message": "Data truncated for column 'a' at row 1"}]
        return ("--script", write(os.path.join(tmp, "script.json"), json.dumps(rules)))

    def test_scripted_faults(self):
        s = socket.create_connection(("127.0.0.1", self.srv.port))
        self.addCleanup(s.close)
        s.settimeout(5)
        data = b""
        while True:
            d = s.recv(100)
            if not d:
                break
            data += d
        self.assertEqual(len(data), 4 + 6, "greeting cut to 6 bytes, then closed")

        c = self.conn()
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO x VALUES (1)")
        self.assertEqual((cm.exception.code, cm.exception.state), (1213, "40001"))
        self.assertEqual(c.query("SELECT 'second'")[0], "rows")
        with self.assertRaises(Failed):
            c.query("SELECT 'second'")
        c.query("USE test")
        c.query("CREATE TABLE warned (a INT)")
        c.query("UPDATE warned SET a = 1")
        self.assertEqual(c.warnings, 1)
        self.assertEqual(c.query("SHOW WARNINGS")[2],
                         [[b"Warning", b"1265", b"Data truncated for column 'a' at row 1"]])
        c.query("SELECT 1")
        self.assertEqual(c.warnings, 0, "only the matching statement warns")
        t0 = time.time()
        c.query("SELECT 'slow'")
        self.assertGreaterEqual(time.time() - t0, 0.45)
        with self.assertRaises(AssertionError):
            c.query("SELECT 'badseq'")
        for sql in ("SELECT 'cut'", "SELECT 'bye'"):
            with self.subTest(sql=sql):
                c = self.conn()
                with self.assertRaises(EOFError):
                    c.query(sql)
        # connection 5: greeting numbered 1; connection 6: greeting cut short
        with self.assertRaisesRegex(AssertionError, "sequence 1, expected 0"):
            self.conn()
        with self.assertRaises(EOFError):
            self.conn()
        c = self.conn()
        with self.assertRaises(EOFError):
            c.query("SELECT 'few'")   # header and one column, then closed
        if os.path.exists(self.srv.log_path):  # (in CI the log goes to stderr)
            with open(self.srv.log_path) as f:
                log = f.read()
            self.assertIn("C>S seq=0 len=13 0353454c454354202763757427", log)


class StallTest(Base):
    @classmethod
    def server_args(cls, tmp):
        rules = [{"fault": "stall", "match": "SELECT 'midway'", "rows": 1, "seconds": 0.5},
                 {"fault": "stall", "match": "SELECT 'halted'", "rows": 1, "seconds": 60},
                 {"fault": "stall", "match": "SELECT 'held'", "seconds": 60}]
        return ("--script", write(os.path.join(tmp, "script.json"), json.dumps(rules)))

    def test_the_rest_of_the_rows_waits_and_a_kill_ends_the_statement(self):
        c = self.conn()
        t0 = time.time()
        self.assertEqual(c.query("SELECT 'midway' UNION ALL SELECT 'b'")[2], [[b"midway"], [b"b"]])
        self.assertGreaterEqual(time.time() - t0, 0.45)
        a, b = self.conn(), self.conn()
        t, failed = query_on_a_thread(a, "SELECT 'halted' UNION ALL SELECT 'b'")
        me = str(a.greeting["id"]).encode()
        # The KILL goes once the process list shows the statement.
        wait_for(lambda: any(r[0] == me and r[7] for r in b.query("SHOW PROCESSLIST")[2]))
        b.query("KILL QUERY %d" % a.greeting["id"])
        t.join(10)
        self.assertEqual(failed, [1317])
        # Before the statement, the same.
        t, failed = query_on_a_thread(a, "SELECT 'held'")
        wait_for(lambda: any(r[0] == me and r[7] for r in b.query("SHOW PROCESSLIST")[2]))
        b.query("KILL QUERY %d" % a.greeting["id"])
        t.join(10)
        self.assertEqual(failed, [1317])


class KillInsideAnInsertTest(Base):
    @classmethod
    def server_args(cls, tmp):
        rules = [{"fault": "stall", "match": "INSERT INTO held", "seconds": 60}]
        return ("--script", write(os.path.join(tmp, "script.json"), json.dumps(rules)))

    def test_a_kill_inside_an_insert_ends_it_with_1317_and_keeps_the_session(self):
        setup = self.conn(db="test")
        for table in ("held", "slept", "locked", "later"):
            setup.query("CREATE TABLE %s (k INT, v INT)" % table)
        a, b = self.conn(db="test"), self.conn()
        me = str(a.greeting["id"]).encode()
        data = os.path.join(self.srv.dir, "data", "test.sqlite")

        def state():
            return next((r[6:] for r in b.query("SHOW PROCESSLIST")[2] if r[0] == me), None)

        # INSERT -> where it is held, the process list while it is
        cases = [("INSERT INTO held VALUES (1, 1)", "before it runs", [b"executing"]),
                 ("INSERT INTO slept VALUES (1, SLEEP(60))", "inside its values", [b"User sleep"]),
                 # Its look-up of the table's columns waits for a lock that only
                 # this test releases, after the KILL.
                 ("INSERT INTO locked VALUES (1, 1)", "reading its table", [b"executing"])]
        for n, (sql, where, shown) in enumerate(cases):
            with self.subTest(where=where):
                lock = None
                if where == "reading its table":
                    lock = sqlite3.connect(data, isolation_level=None)
                    lock.execute("BEGIN EXCLUSIVE")
                t, failed = query_on_a_thread(a, sql)
                wait_for(lambda: state() == shown + [sql.encode()])
                b.query("KILL QUERY %d" % a.greeting["id"])
                if lock is not None:
                    lock.execute("COMMIT")
                    lock.close()
                t.join(30)
                self.assertEqual(failed, [1317])
                # The statement left nothing behind; the session goes on, with
                # tables it has not read yet too.
                table = sql.split()[2]
                self.assertEqual(a.query("SELECT COUNT(*) FROM %s" % table)[2], [[b"0"]])
                self.assertEqual(a.query("INSERT INTO later VALUES (%d, 0)" % n)[:2], ("ok", 1))
        self.assertEqual(a.query("SELECT k FROM later")[2], [[b"0"], [b"1"], [b"2"]])


if __name__ == "__main__":
    unittest.main()
