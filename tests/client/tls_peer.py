"""A one-connection TLS peer for the client tests.

Usage: tls_peer.py CERT KEY [plain]
Listens on 127.0.0.1, prints its port, accepts one connection and (unless
"plain": then it stays silent) runs the TLS handshake.  After a handshake
it sends one packet "hello" (sequence 0), then answers each packet it gets
with the payload reversed and the next sequence number (a packet "twice"
with two such packets in one write), until the client closes or sends
"quit"; then it closes the connection and prints "closed".
"""
import socket
import ssl
import sys

cert, key = sys.argv[1], sys.argv[2]
plain = len(sys.argv) > 3 and sys.argv[3] == "plain"

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
listener.settimeout(20)
print(listener.getsockname()[1], flush=True)

try:
    conn, _ = listener.accept()
except OSError:
    sys.exit(0)
conn.settimeout(10)

if plain:
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    sys.exit(0)

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
try:
    tls = context.wrap_socket(conn, server_side=True)
except (ssl.SSLError, OSError):
    sys.exit(0)


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = tls.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


try:
    tls.sendall(b"\x05\x00\x00\x00hello")
    while True:
        header = read_exact(4)
        if header is None:
            break
        length = int.from_bytes(header[:3], "little")
        payload = read_exact(length) or b""
        if payload == b"quit":
            break
        reply = payload[::-1]
        seq = header[3]
        answer = b""
        for _ in range(2 if payload == b"twice" else 1):
            seq = (seq + 1) % 256
            answer += len(reply).to_bytes(3, "little") + bytes([seq]) + reply
        tls.sendall(answer)
except (ssl.SSLError, OSError):
    pass
tls.close()
print("closed", flush=True)
