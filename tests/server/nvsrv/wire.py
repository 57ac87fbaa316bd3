"""Packets of one connection: framing, packets split at 0xFFFFFF,
compressed frames, and the TLS upgrade of the socket.  Scripted wire faults
(a wrong sequence number, a packet cut short, closing after n packets) act
here."""

import ssl
import struct
import zlib

from .errors import ConnectionClosed
from .protocol import COM_CHANGE_USER, MAX_PAYLOAD


class Wire:
    def __init__(self, sock, conn_id, log):
        self.sock = sock
        self.conn_id = conn_id
        self.log = log
        self.seq = 0
        self.cseq = 0
        self.compress = False
        self.rbuf = bytearray()       # uncompressed bytes not yet parsed
        self.out = []                 # queued packets (bytes with headers)
        self.seq_skew = 0             # fault: added to the next packet's number
        self.truncate_keep = None     # fault: cut the next packet and close
        self.packets_left = None      # fault: close after this many packets

    # -- reading
    def _recv_exact(self, n):
        if n <= 4096:
            chunks = []
            while n > 0:
                try:
                    data = self.sock.recv(n)
                except (OSError, ValueError):
                    data = b""
                if not data:
                    raise ConnectionClosed()
                chunks.append(data)
                n -= len(data)
            return b"".join(chunks)
        # Long messages straight into one buffer.
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            try:
                k = self.sock.recv_into(view[got:])
            except (OSError, ValueError):
                k = 0
            if not k:
                raise ConnectionClosed()
            got += k
        return bytes(buf)

    def _read_frame(self):
        head = self._recv_exact(7)
        length = head[0] | head[1] << 8 | head[2] << 16
        fseq = head[3]
        ulen = head[4] | head[5] << 8 | head[6] << 16
        if fseq != self.cseq:
            self.log.note(self.conn_id, "frame sequence %d, expected %d" % (fseq, self.cseq))
            raise ConnectionClosed()
        self.cseq = (fseq + 1) & 0xFF
        data = self._recv_exact(length)
        if ulen:
            data = zlib.decompress(data)
            if len(data) != ulen:
                raise ConnectionClosed()
        self.rbuf += data

    def _read_one(self, secret):
        if not self.compress:
            head = self._recv_exact(4)
            length = head[0] | head[1] << 8 | head[2] << 16
            if head[3] != self.seq:
                self.log.note(self.conn_id, "packet sequence %d, expected %d" % (head[3], self.seq))
                raise ConnectionClosed()
            payload = self._recv_exact(length)
            self._log_read(head[3], payload, secret)
            self.seq = (head[3] + 1) & 0xFF
            return payload
        while len(self.rbuf) < 4:
            self._read_frame()
        length = self.rbuf[0] | self.rbuf[1] << 8 | self.rbuf[2] << 16
        while len(self.rbuf) < 4 + length:
            self._read_frame()
        seq = self.rbuf[3]
        payload = bytes(self.rbuf[4:4 + length])
        del self.rbuf[:4 + length]
        self._log_read(seq, payload, secret)
        self.seq = (seq + 1) & 0xFF
        return payload

    def _log_read(self, seq, payload, secret):
        # What a client proves its identity with stays out of the log: the
        # login packet, the answers to switch requests, CHANGE_USER.
        secret = secret or (seq == 0 and payload[:1] == bytes([COM_CHANGE_USER]))
        self.log.write(self.conn_id, "C>S", seq, payload, secret)

    def read(self, secret=False):
        """One logical message; secret ones are logged without their bytes."""
        parts = [self._read_one(secret)]
        while len(parts[-1]) == MAX_PAYLOAD:
            parts.append(self._read_one(secret))
        return b"".join(parts)

    def start_command(self):
        self.seq = 0
        self.cseq = 0

    # -- writing
    def write(self, payload):
        """Queues one logical message, split into packets of at most 0xFFFFFF."""
        pos = 0
        while True:
            piece = payload[pos:pos + MAX_PAYLOAD]
            self._queue(piece)
            pos += len(piece)
            if len(piece) < MAX_PAYLOAD:
                break

    def _queue(self, piece):
        seq = (self.seq + self.seq_skew) & 0xFF
        self.seq_skew = 0
        self.log.write(self.conn_id, "S>C", seq, piece)
        header = struct.pack("<I", len(piece))[:3] + bytes([seq])
        self.seq = (self.seq + 1) & 0xFF
        if self.truncate_keep is not None:
            keep = self.truncate_keep
            self.out.append(header + piece[:keep])
            self.flush()
            raise ConnectionClosed()
        self.out.append(header + piece)
        if self.packets_left is not None:
            self.packets_left -= 1
            if self.packets_left <= 0:
                self.flush()
                self.log.note(self.conn_id, "closing after scripted packet count")
                raise ConnectionClosed()

    def write_raw(self, data):
        """Bytes that already hold packet headers (the bench rows)."""
        self.out.append(data)

    def flush(self):
        if not self.out:
            return
        data = b"".join(self.out)
        self.out = []
        if self.compress:
            frames = []
            for pos in range(0, len(data), MAX_PAYLOAD):
                chunk = data[pos:pos + MAX_PAYLOAD]
                ulen = 0
                if len(chunk) >= 50:
                    packed = zlib.compress(chunk)
                    if len(packed) < len(chunk):
                        chunk, ulen = packed, len(chunk)
                frames.append(struct.pack("<I", len(chunk))[:3] + bytes([self.cseq])
                              + struct.pack("<I", ulen)[:3] + chunk)
                self.cseq = (self.cseq + 1) & 0xFF
            data = b"".join(frames)
            # The peer numbers its next packets after our frames.
            self.seq = self.cseq
        try:
            self.sock.sendall(data)
        except (OSError, ValueError):
            raise ConnectionClosed()

    # -- TLS
    def start_tls(self, context):
        """Upgrades the socket in place; False when the handshake failed."""
        try:
            self.sock = context.wrap_socket(self.sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.log.note(self.conn_id, "TLS handshake failed: %s" % e)
            return False
        self.log.note(self.conn_id, "TLS on")
        return True
