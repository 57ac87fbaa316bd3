#!/bin/sh
# peers.sh - the bench tables in two other databases, so that fetch_bench
# can read the same rows through their ODBC drivers beside ours.
#
#   bench/peers.sh start [DIR] [NARROW_ROWS] [WIDE_ROWS]
#   bench/peers.sh stop [DIR]
#
# start makes DIR (default build/bench-peers) with
#   - a PostgreSQL 15 cluster of its own (initdb and pg_ctl of
#     /usr/lib/postgresql/15/bin) that listens on no TCP port at all, only
#     on a UNIX socket in DIR/socket, whose logins the server checks
#     against the connecting process's own user (peer authentication), and
#   - a SQLite file, DIR/nvbench.sqlite,
# both holding nvbench_narrow (1,000,000 rows by default) and nvbench_wide
# (100,000) with the values of the test server's generator
# (tests/server/nvsrv/bench.py, imported from there) and the same column
# types, and prints the fetch_bench options that name the two drivers.
# Run again, it starts the cluster if it is not running and loads nothing
# again.  stop stops the cluster; rm -rf DIR removes everything.
#
# Packages (Debian): postgresql-15 (the server, only its binaries are used),
# postgresql-client-15 (psql), odbc-postgresql and libsqliteodbc (the two
# drivers), python3 with its sqlite3 module.  The machine's own clusters
# and ODBC configuration are not touched.
#
# PostgreSQL does not run as root: when started by root, the cluster runs
# as the "postgres" user and root gets a login of the same name.
set -eu

cmd=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${2:-$root/build/bench-peers}
narrow=${3:-1000000}
wide=${4:-100000}
pgbin=/usr/lib/postgresql/15/bin
port=54352
pg_driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so
sqlite_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The generator's rows, as Python sees them.
gen="import sys; sys.path.insert(0, '$root/tests/server')
from nvsrv.bench import narrow_row, wide_row, BLOCK"

# COPY text lines of a table: the row's place k, then its values.
copy_lines() {
  python3 -c "$gen
out = sys.stdout
for k in range($2): out.write('\t'.join([str(k)] + $1(k % BLOCK)) + '\n')"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  pgdata=$dir/pg
  socket=$dir/socket
  me=$(id -un)
  if [ ! -d "$pgdata" ]; then
    mkdir -p "$pgdata" "$socket"
    chmod 700 "$pgdata" "$socket"
    if [ "$(id -u)" = 0 ]; then chown postgres: "$pgdata" "$socket"; fi
    as_owner "$pgbin/initdb" -D "$pgdata" -E UTF8 --locale=C --auth-local=peer \
      --auth-host=reject >"$dir/initdb.log"
  fi
  # No parallel workers: a query's rows come from one scan, in order.
  if ! as_owner "$pgbin/pg_ctl" -D "$pgdata" status >/dev/null; then
    as_owner "$pgbin/pg_ctl" -D "$pgdata" -l "$pgdata/server.log" -w \
      -o "-c listen_addresses='' -c unix_socket_directories='$socket' -c port=$port -c max_parallel_workers_per_gather=0" \
      start >/dev/null
  fi
  pg() { psql -q -X -v ON_ERROR_STOP=1 -h "$socket" -p $port "$@"; }
  if [ ! -f "$dir/pg.loaded" ]; then
    if [ "$me" != "$(as_owner id -un)" ]; then
      as_owner psql -q -X -h "$socket" -p $port -d postgres -c "CREATE ROLE \"$me\" LOGIN"
    fi
    as_owner psql -q -X -h "$socket" -p $port -d postgres -c "CREATE DATABASE nvbench OWNER \"$me\""
    # The tables are views of the rows in the generator's order: the rows
    # that COPY writes need not lie in the order written, and a query
    # without ORDER BY reads them as they lie.
    pg -d nvbench <<'EOF'
CREATE TABLE nvbench_narrow_rows (k integer PRIMARY KEY, id integer NOT NULL, big bigint,
                                  val double precision, name varchar(32), day date);
CREATE TABLE nvbench_wide_rows (k integer PRIMARY KEY, c0 varchar(200), c1 varchar(200),
                                c2 varchar(200), c3 varchar(200), c4 varchar(200),
                                c5 varchar(200), c6 varchar(200), c7 varchar(200),
                                c8 varchar(200), c9 varchar(200));
CREATE VIEW nvbench_narrow AS
  SELECT id, big, val, name, day FROM nvbench_narrow_rows ORDER BY k;
CREATE VIEW nvbench_wide AS
  SELECT c0, c1, c2, c3, c4, c5, c6, c7, c8, c9 FROM nvbench_wide_rows ORDER BY k;
EOF
    copy_lines narrow_row "$narrow" | pg -d nvbench -c "COPY nvbench_narrow_rows FROM STDIN"
    copy_lines wide_row "$wide" | pg -d nvbench -c "COPY nvbench_wide_rows FROM STDIN"
    pg -d nvbench -c "VACUUM ANALYZE nvbench_narrow_rows, nvbench_wide_rows"
    touch "$dir/pg.loaded"
  fi
  # SQLite reads a table in the order of its rows' ids, the order written.
  if [ ! -f "$dir/sqlite.loaded" ]; then
    rm -f "$dir/nvbench.sqlite"
    python3 -c "$gen
import sqlite3
db = sqlite3.connect('$dir/nvbench.sqlite')
db.execute('CREATE TABLE nvbench_narrow (id integer NOT NULL, big bigint, '
           'val double precision, name varchar(32), day date)')
db.execute('CREATE TABLE nvbench_wide (' +
           ', '.join('c%d varchar(200)' % k for k in range(10)) + ')')
def narrow():
    for k in range($narrow):
        r = narrow_row(k % BLOCK)
        yield int(r[0]), int(r[1]), float(r[2]), r[3], r[4]
db.executemany('INSERT INTO nvbench_narrow VALUES (?, ?, ?, ?, ?)', narrow())
db.executemany('INSERT INTO nvbench_wide VALUES (' + ', '.join('?' * 10) + ')',
               (wide_row(k % BLOCK) for k in range($wide)))
db.commit()"
    touch "$dir/sqlite.loaded"
  fi
  echo "--peer 'postgresql=Driver=$pg_driver;Servername=$socket;Port=$port;Database=nvbench;UID=$me'" \
    "--peer 'sqlite=Driver=$sqlite_driver;Database=$dir/nvbench.sqlite'"
  ;;
stop)
  dir=$(cd "$dir" && pwd)
  as_owner "$pgbin/pg_ctl" -D "$dir/pg" -w stop >/dev/null
  ;;
*)
  echo "usage: bench/peers.sh start|stop [DIR] [NARROW_ROWS] [WIDE_ROWS]" >&2
  exit 2
  ;;
esac
