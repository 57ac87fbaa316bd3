"""The login: greetings, password answers, switch requests (to the built-in
answers and to a plugin that sends the password itself), scripted
refusals."""

import json
import os
import unittest

from rawclient import Base, Failed, connect, hash_fields, write


class LoginTest(Base):
    @classmethod
    def server_args(cls, tmp):
        native = hash_fields("s3cret").split()[0]
        old = hash_fields("oldpw").split()[1]
        users = write(os.path.join(tmp, "users"),
                      "root\nalice %s\nbob %s\n" % (native, old))
        return ("--users", users, "--version", "8.3.7-test")

    def test_greeting_announces_version_challenge_and_capabilities(self):
        c = self.conn()
        g = c.greeting
        self.assertEqual(g["version"], "8.3.7-test")
        self.assertEqual(len(g["challenge"]), 20)
        self.assertNotIn(0, g["challenge"])
        for bit in (0x200, 0x8000, 0x2000, 0x20, 0x8):
            self.assertTrue(g["caps"] & bit, hex(bit))
        self.assertFalse(g["caps"] & 0x800, "TLS offered without a certificate")
        self.assertEqual(g["status"], 2)

    def test_logins(self):
        cases = [("alice", "s3cret", {}, None), ("alice", "wrong", {}, 1045),
                 ("alice", "", {}, 1045), ("nobody", "x", {}, 1045), ("root", "", {}, None),
                 ("root", "x", {}, 1045),
                 # the old hash: native answer is switched over, old answer taken at once
                 ("bob", "oldpw", {}, None), ("bob", "oldpw", {"old": True}, None),
                 ("bob", "nope", {}, 1045)]
        for user, pw, kw, err in cases:
            with self.subTest(user=user, pw=pw, **kw):
                if err is None:
                    c = self.conn(user=user, password=pw, **kw)
                    self.assertEqual(c.query("SELECT 1")[2], [[b"1"]])
                else:
                    with self.assertRaises(Failed) as cm:
                        self.conn(user=user, password=pw, **kw)
                    self.assertEqual((cm.exception.code, cm.exception.state), (err, "28000"))
                    self.assertIn("'%s'@'localhost'" % user, cm.exception.msg)

    def test_unknown_database_in_login_is_1049(self):
        with self.assertRaises(Failed) as cm:
            self.conn(db="nosuch")
        self.assertEqual((cm.exception.code, cm.exception.state), (1049, "42000"))
        c = self.conn(db="test")
        self.assertEqual(c.query("SELECT DATABASE()")[2], [[b"test"]])

    def test_ping_statistics_init_db_and_quit(self):
        c = self.conn()
        c.command(14)
        self.assertEqual(c.read()[0], 0)
        c.command(9)
        self.assertTrue(c.read().startswith(b"Uptime: "))
        c.command(2, b"test")
        self.assertEqual(c.read()[0], 0)
        c.command(2, b"../etc")
        with self.assertRaises(Failed) as cm:
            c.check(c.read())
        self.assertEqual(cm.exception.code, 1049)
        c.command(1)
        self.assertEqual(c.s.recv(10), b"")

    def test_unix_socket(self):
        c = connect(path=self.srv.sock_path)
        self.addCleanup(c.s.close)
        self.assertEqual(c.query("SELECT 2+3")[2], [[b"5"]])


class OldSchemeTest(Base):
    @classmethod
    def server_args(cls, tmp):
        users = write(os.path.join(tmp, "users"), "carol %s\n" % hash_fields("pw"))
        rules = [{"fault": "no_second_challenge", "connection": 1},
                 {"fault": "capabilities", "value": 0x2020 | 0x8, "connection": 1},
                 {"fault": "no_second_challenge", "connection": 2},
                 {"fault": "auth_switch", "plugin": "short", "connection": 3},
                 {"fault": "auth_switch", "plugin": "norvik_native_password", "connection": 4}]
        return ("--users", users, "--script", write(os.path.join(tmp, "s.json"), json.dumps(rules)))

    def test_greeting_variants_and_switch_requests(self):
        # 1: a pre-4.1 server with the 8-byte challenge only, 2: 4.1 without the
        # second part, 3: the one-byte switch to the old answer, 4: a switch
        # to the native answer with a fresh challenge.
        for n in range(1, 5):
            with self.subTest(connection=n):
                c = self.conn(user="carol", password="pw")
                self.assertEqual(len(c.greeting["challenge"]), 8 if n <= 2 else 20)
                c.command(14)
                self.assertEqual(c.read()[0], 0)
        with self.assertRaises(Failed):
            self.conn(user="carol", password="bad")



class PluginTest(Base):
    PLUGIN = "nv_test_clear"

    @classmethod
    def server_args(cls, tmp):
        users = write(os.path.join(tmp, "users"), "dave %s plugin=%s\nerin %s\n"
                      % (hash_fields("clear pw"), cls.PLUGIN, hash_fields("e-pw")))
        rules = [{"fault": "auth_switch", "plugin": cls.PLUGIN, "connection": 3},
                 {"fault": "auth_switch", "plugin": cls.PLUGIN, "connection": 4},
                 {"fault": "refuse_login", "connection": 5},
                 {"fault": "refuse_login", "code": 1049, "connection": 6},
                 {"fault": "close_after", "packets": 1, "connection": 7}]
        return ("--users", users, "--script", write(os.path.join(tmp, "s.json"), json.dumps(rules)))

    def test_switches_to_a_plugin_and_refusals(self):
        # connections 1 and 2: dave, asked for the plugin as his users line
        # says; 3 and 4: erin, asked by script; 5 and 6: refused whatever
        # the answer; 7: closed after the greeting.
        cases = [("dave", "clear pw", None), ("dave", "wrong", (1045, "28000")),
                 ("erin", "e-pw", None), ("erin", "clear pw", (1045, "28000")),
                 ("erin", "e-pw", (1045, "28000")), ("erin", "e-pw", (1049, "42000"))]
        for n, (user, pw, err) in enumerate(cases, 1):
            with self.subTest(connection=n):
                if err is None:
                    c = self.conn(user=user, password=pw, db="test")
                    self.assertEqual(c.switched_to, self.PLUGIN)
                    self.assertEqual(c.query("SELECT CURRENT_USER()")[2], [[user.encode() + b"@localhost"]])
                else:
                    with self.assertRaises(Failed) as cm:
                        self.conn(user=user, password=pw, db="test")
                    self.assertEqual((cm.exception.code, cm.exception.state), err)
        with self.assertRaises((EOFError, ConnectionResetError)):
            self.conn(user="erin", password="e-pw")
        c = self.conn(user="erin", password="e-pw")   # no rule for connection 8
        self.assertIsNone(c.switched_to)


if __name__ == "__main__":
    unittest.main()
