"""The server's logs: the packet log (what crossed the wire, a line a
packet, the first bytes in hexadecimal and as text; of the packets that
carry a login's answers only their length) and the statement log (every
statement text in full, a line each)."""

import sys
import threading
import time


class PacketLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        if path is None:
            self.out = None
        elif path == "-":
            self.out = sys.stderr
        else:
            self.out = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, conn_id, direction, seq, payload, secret=False):
        if self.out is None:
            return
        if secret:
            line = "%.6f c%d %s seq=%d len=%d (authentication data, not shown)\n" % (
                time.time(), conn_id, direction, seq, len(payload))
        else:
            head = payload[:48]
            text = "".join(chr(b) if 32 <= b < 127 else "." for b in head)
            line = "%.6f c%d %s seq=%d len=%d %s |%s|%s\n" % (
                time.time(), conn_id, direction, seq, len(payload), head.hex(), text,
                "..." if len(payload) > 48 else "")
        with self.lock:
            self.out.write(line)
            self.out.flush()

    def note(self, conn_id, text):
        if self.out is None:
            return
        with self.lock:
            self.out.write("%.6f c%d -- %s\n" % (time.time(), conn_id, text))
            self.out.flush()


class StatementLog:
    r"""One line a statement: "c<connection id> <query|prepare> <text>", the
    text byte for byte as the client sent it, with backslash, line feed,
    carriage return and NUL written as \\, \n, \r and \0; a PING command
    is a line "c<connection id> ping " with no text."""

    ESCAPES = {0x5C: b"\\\\", 0x0A: b"\\n", 0x0D: b"\\r", 0x00: b"\\0"}

    def __init__(self, path):
        self.lock = threading.Lock()
        self.out = open(path, "ab", buffering=0) if path else None

    def write(self, conn_id, kind, text):
        if self.out is None:
            return
        text = bytes(text)
        for byte, escaped in self.ESCAPES.items():   # the backslash first
            text = text.replace(bytes([byte]), escaped)
        line = b"c%d %s %s\n" % (conn_id, kind.encode(), text)
        with self.lock:
            self.out.write(line)
