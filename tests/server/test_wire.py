"""The wire: messages over several packets, compression, TLS."""

import os
import ssl
import subprocess
import unittest

from rawclient import Base, FLAGS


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
