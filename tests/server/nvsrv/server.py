"""The server: options, the users and the script, the listeners on a
loopback address (127.0.0.1 by default) and a UNIX socket, one thread per connection, the entry point."""

import argparse
import os
import select
import signal
import socket
import ssl
import sys
import threading
import time

import apsw

from .auth import load_users, native_hash, old_hash
from .catalog import SYSTEM_DB, create_system_db
from .charsets import CHARSETS
from .backend import NAME_RE
from .faults import Script
from .logs import PacketLog, StatementLog
from .protocol import DEFAULT_VERSION
from .session import Session


class Server:
    def __init__(self, args):
        self.args = args
        self.datadir = os.path.abspath(args.datadir)
        os.makedirs(self.datadir, exist_ok=True)
        if not os.path.exists(self.db_path("test")):
            apsw.Connection(self.db_path("test")).close()
        create_system_db(self.db_path(SYSTEM_DB))
        self.users = load_users(args.users)
        self.script = Script.load(args.script)
        self.log = PacketLog(args.log)
        self.statement_log = StatementLog(args.statement_log)
        self.version = args.version
        # What a database or table without a character set of its own takes.
        self.default_charset = CHARSETS[args.default_charset]
        self.autocommit = args.autocommit == "on"
        self.cluster_entry = args.cluster_entry
        self.cluster_nodes = [tuple(n.split("=", 1)) for n in args.cluster_node]
        self.tls = None
        if args.tls_cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.tls_cert, args.tls_key)
            self.tls = ctx
        self.lock = threading.Lock()
        self.sessions = {}
        self.next_id = 1
        self.conn_count = 0
        self.started = time.time()
        self.questions = 0
        self.stopping = False
        self.listeners = []
        self.bench_cache = {}

    def shutdown(self):
        """Stops accepting; the process ends once the accept loop sees it."""
        self.stopping = True

    def db_path(self, name):
        return os.path.join(self.datadir, name + ".sqlite")

    def databases(self):
        names = [f[:-7] for f in os.listdir(self.datadir) if f.endswith(".sqlite")]
        return sorted(n for n in names if NAME_RE.match(n))

    def listen(self):
        if self.args.port is not None:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((self.args.host, self.args.port))
            s.listen(64)
            self.listeners.append(s)
            self.port = s.getsockname()[1]
        else:
            self.port = 0
        if self.args.socket:
            if os.path.exists(self.args.socket):
                os.unlink(self.args.socket)
            u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            u.bind(self.args.socket)
            u.listen(64)
            self.listeners.append(u)

    def serve(self):
        print("READY %d" % self.port, flush=True)
        while not self.stopping:
            try:
                ready, _, _ = select.select(self.listeners, [], [], 0.2)
            except (OSError, ValueError):
                break
            for s in ready:
                try:
                    sock, _ = s.accept()
                except OSError:
                    continue
                if sock.family == socket.AF_INET:
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                with self.lock:
                    conn_id = self.next_id
                    self.next_id += 1
                    self.conn_count += 1
                    conn_no = self.conn_count
                sess = Session(self, sock, conn_id, conn_no)
                threading.Thread(target=sess.run, daemon=True).start()
        for s in self.listeners:
            s.close()
        if self.args.socket and os.path.exists(self.args.socket):
            os.unlink(self.args.socket)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Norvik test server")
    ap.add_argument("--port", type=int, default=None, help="TCP port on 127.0.0.1 (0: any free one)")
    ap.add_argument("--host", default="127.0.0.1",
                    help="loopback address (127.x.y.z) the TCP port listens on")
    ap.add_argument("--socket", help="UNIX socket path")
    ap.add_argument("--datadir", help="directory of the database files")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--users", help="users file (name native=*HEX old=HEX)")
    ap.add_argument("--version", "--server-version", dest="version", default=DEFAULT_VERSION,
                    help="version text of the greeting")
    ap.add_argument("--script", help="JSON file of scripted faults")
    ap.add_argument("--log", help="packet log file, '-' for standard error")
    ap.add_argument("--statement-log", metavar="FILE",
                    help="file that receives every statement text, a line each")
    ap.add_argument("--autocommit", choices=("on", "off"), default="on",
                    help="autocommit status of a new connection")
    ap.add_argument("--default-charset", metavar="NAME", default="utf8",
                    choices=sorted(n for n in CHARSETS if n != "binary"),
                    help="the server's character set, which a database or table without "
                         "one of its own takes (default utf8)")
    ap.add_argument("--cluster-entry", metavar="TEXT",
                    help="what SHOW CORVIX ENTRY answers (without it and --cluster-node "
                         "the server is not part of a cluster)")
    ap.add_argument("--cluster-node", metavar="NAME=STATE", action="append", default=[],
                    help="a row of SHOW CORVIX NODES (repeatable)")
    ap.add_argument("--hash-password", metavar="PASSWORD",
                    help="print the users-file fields for a password and exit")
    ap.add_argument("--hash-password-stdin", action="store_true",
                    help="the same for a password read as one line from standard input")
    args = ap.parse_args(argv)
    if args.hash_password_stdin:
        args.hash_password = sys.stdin.readline().rstrip("\r\n")
    if args.hash_password is not None:
        print("native=%s old=%s" % (native_hash(args.hash_password), old_hash(args.hash_password)))
        return 0
    if not args.datadir or (args.port is None and not args.socket):
        ap.error("--datadir and at least one of --port and --socket are needed")
    if not args.host.startswith("127."):
        ap.error("--host takes a loopback address (127.x.y.z)")
    if bool(args.tls_cert) != bool(args.tls_key):
        ap.error("--tls-cert and --tls-key go together")
    if any("=" not in n for n in args.cluster_node):
        ap.error("--cluster-node takes NAME=STATE")
    server = Server(args)
    server.listen()

    def stop(signum, frame):
        server.stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve()
    # Connection threads may sit inside SQLite; leave without waiting for them.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)
