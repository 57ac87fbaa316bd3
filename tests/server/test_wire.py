"""The wire: messages over several packets, rows beyond 16 MiB, compressed
frames, TLS, listening on another loopback address."""

import os
import socket
import ssl
import subprocess
import unittest

from rawclient import Base, FLAGS, PYTHON, SERVER, ServerProcess


class WireTest(Base):
    def test_messages_beyond_one_packet(self):
        # A query of more than 0xFFFFFF bytes arrives in two packets; its
        # result row leaves in two as well.
        c = self.conn()
        n = 0xFFFFFF
        kind, cols, rows, _ = c.query(b"SELECT '" + b"q" * n + b"'")
        self.assertEqual(len(rows[0][0]), n)

    def test_compression(self):
        c = self.conn(flags=FLAGS | 0x20)
        kind, cols, rows, _ = c.query("SELECT REPEAT('z', 5000), 1")
        self.assertEqual(rows, [[b"z" * 5000, b"1"]])
        c.command(14)
        self.assertEqual(c.read()[0], 0)


    def test_compressed_flush_numbers_the_next_packets_after_its_frames(self):
        # A result of 600 rows leaves in several flushes; after each one the
        # server's packet counter takes the frame counter's value, so every
        # frame starts with the packet numbered like the frame.
        c = self.conn(flags=FLAGS | 0x20)
        c.frame_starts = []
        rows = c.query("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 600) "
                       "SELECT x FROM n")[2]
        self.assertEqual(len(rows), 600)
        self.assertGreater(len(c.frame_starts), 2)
        self.assertEqual([f for f, _ in c.frame_starts], [p for _, p in c.frame_starts])

    def test_another_loopback_address_shares_the_port(self):
        # Nodes of a cluster share one port on several loopback addresses.
        other = ServerProcess(self.tmp, "--host", "127.0.0.2", "--port", str(self.srv.port),
                              name="other")
        self.addCleanup(other.stop)
        self.assertEqual(other.port, self.srv.port)
        with socket.create_connection(("127.0.0.2", other.port), timeout=10) as s:
            self.assertEqual(s.recv(5)[4], 10)  # the greeting's protocol version
        refused = subprocess.run([PYTHON, SERVER, "--host", "10.1.2.3", "--port", "0",
                                  "--datadir", os.path.join(self.tmp, "refused")],
                                 capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("loopback", refused.stderr)

    def test_rows_beyond_16_mib_both_ways(self):
        n = 0xFFFFFF + 5
        value = (b"0123456789abcdef" * (n // 16 + 1))[:n]
        for compress in (False, True):
            with self.subTest(compress=compress):
                c = self.conn(db="test", flags=FLAGS | (0x20 if compress else 0))
                c.query("CREATE TABLE IF NOT EXISTS big (k INT, v LONGBLOB)")
                c.query(b"INSERT INTO big VALUES (%d, '%s')" % (compress, value))
                self.assertEqual(c.query("SELECT v, LENGTH(v) FROM big WHERE k = %d" % compress)[2],
                                 [[value, str(n).encode()]])


class TlsTest(Base):
    @classmethod
    def server_args(cls, tmp):
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "1", "-subj", "/CN=localhost"],
                       check=True, capture_output=True)
        cls.cert = cert
        return ("--tls-cert", cert, "--tls-key", key)

    def test_tls_upgrade(self):
        ctx = ssl.create_default_context(cafile=self.cert)
        c = self.conn(tls_ctx=ctx)
        self.assertTrue(c.greeting["caps"] & 0x800)
        self.assertIsInstance(c.s, ssl.SSLSocket)
        self.assertEqual(c.query("SELECT 'secure'")[2], [[b"secure"]])


if __name__ == "__main__":
    unittest.main()
