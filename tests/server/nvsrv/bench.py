"""Bench mode, so that a client benchmark measures the client:

- "SELECT * FROM nvbench_narrow|nvbench_wide [LIMIT [offset,] n]" is
  answered from a block of 256 rows encoded once per shape and sent in
  large writes; row k of the table is row k % 256 of the block.
- The table nvbench_sink takes any INSERT (one row, many rows, a prepared
  statement executed with parameter rows) without storing anything and
  counts the rows per connection; "SELECT COUNT(*) FROM nvbench_sink" reads
  the count.  The usual forms are answered without parsing the statement.
"""

import datetime
import re
import struct

from .protocol import (BINARY_CHARSET, F_BINARY, F_NOT_NULL, T_DATE, T_DOUBLE, T_LONG,
                       T_LONGLONG, T_VAR_STRING, lenenc_int, lenenc_str)
from .coltypes import Column, Ok, Result, format_double, int_column

BENCH_TABLES = ("nvbench_narrow", "nvbench_wide")
BENCH_RE = re.compile(r"^\s*SELECT\s+\*\s+FROM\s+`?(nvbench_narrow|nvbench_wide)`?"
                      r"(?:\s+LIMIT\s+(?:(\d+)\s*,\s*)?(\d+))?\s*;?\s*$", re.I)
SINK = "nvbench_sink"
SINK_INSERT_RE = re.compile(r"^\s*(?:INSERT|REPLACE)\s+(?:IGNORE\s+)?(?:INTO\s+)?`?nvbench_sink`?\s*"
                            r"(?:\([^()'\"]*\)\s*)?VALUES?\s*\(", re.I)
SINK_COUNT_RE = re.compile(r"^\s*SELECT\s+COUNT\(\s*\*\s*\)\s+FROM\s+`?nvbench_sink`?\s*;?\s*$", re.I)
# What a VALUES list is made of, for counting its rows: quoted strings
# (with or without backslash escapes), parentheses, semicolons.
_VALUES_SCAN = {True: re.compile(r"'(?:[^'\\]+|\\.|'')*'|\"(?:[^\"\\]+|\\.|\"\")*\"|[();]", re.S),
                False: re.compile(r"'(?:[^']+|'')*'|\"(?:[^\"]+|\"\")*\"|[();]", re.S)}


def values_rows(sql, start, backslash):
    """The number of rows of the VALUES list that starts at sql[start], or
    None when the text holds more than that one statement."""
    rows = depth = 0
    for m in _VALUES_SCAN[backslash].finditer(sql, start):
        t = m.group()
        if t == "(":
            if depth == 0:
                rows += 1
            depth += 1
        elif t == ")":
            depth -= 1
        elif t == ";" and depth == 0 and sql[m.end():].strip():
            return None
    return rows
DEFAULT_ROWS = 10000
BLOCK = 256


def narrow_row(i):
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"
    text = "".join(letters[(i * 7 + k) % len(letters)] for k in range(8 + i % 25))
    return [str(i + 1), str((i + 1) * 1000003), format_double(i * 0.5 + 0.25),
            text, (datetime.date(2000, 1, 1) + datetime.timedelta(days=i)).isoformat()]


def wide_row(i):
    return [("%d-%d-" % (i, k) + "x" * 200)[:100 + (i * 13 + k * 7) % 101] for k in range(10)]


class Bench:
    """The bench part of a session."""

    def bench_query(self, sql):
        """Answers a bench statement at once; False for any other statement."""
        if "nvbench" not in sql[:256].lower():
            return False
        m = BENCH_RE.match(sql)
        if m:
            n = int(m.group(3)) if m.group(3) else DEFAULT_ROWS
            if self.select_limit is not None:
                n = min(n, self.select_limit)
            self.send_bench(m.group(1).lower(), int(m.group(2) or 0), n)
            return True
        m = SINK_INSERT_RE.match(sql)
        if m:
            rows = values_rows(sql, m.end() - 1, self.backslash_escapes)
            if rows is not None:
                self.warnings = []
                self.send_ok(self.sink_insert(rows))
                return True
        if SINK_COUNT_RE.match(sql):
            self.warnings = []
            self.send_result(Result([int_column("COUNT(*)")], [(self.sink_rows,)]))
            return True
        return False

    def sink_insert(self, rows):
        self.sink_rows += rows
        return Ok(rows)

    def sink_prepared_rows(self, sql):
        """The rows each execute of a prepared sink INSERT adds, or None."""
        m = SINK_INSERT_RE.match(sql)
        return values_rows(sql, m.end() - 1, self.backslash_escapes) if m else None

    def bench_shape(self, name):
        """Column descriptions and a pool of 256 row payloads, made once per
        shape and protocol form and kept for the life of the server."""
        key = (name, self.p41)
        cache = self.server.bench_cache
        with self.server.lock:
            if key in cache:
                return cache[key]
        if name == "nvbench_narrow":
            cols = [Column("id", T_LONG, 11, F_NOT_NULL | F_BINARY, charset=BINARY_CHARSET),
                    Column("big", T_LONGLONG, 20, F_BINARY, charset=BINARY_CHARSET),
                    Column("val", T_DOUBLE, 22, F_BINARY, 31, BINARY_CHARSET),
                    Column("name", T_VAR_STRING, charset=33, chars=32),
                    Column("day", T_DATE, 10, F_BINARY, charset=BINARY_CHARSET)]
            row = narrow_row
        else:
            cols = [Column("c%d" % k, T_VAR_STRING, charset=33, chars=200) for k in range(10)]
            row = wide_row
        for c in cols:
            c.table = c.org_table = name
        payloads = [b"".join(lenenc_str(v.encode()) for v in row(i)) for i in range(BLOCK)]
        shape = (cols, payloads)
        with self.server.lock:
            cache[key] = shape
        return shape

    def send_bench(self, name, offset, n):
        cols, payloads = self.bench_shape(name)
        w = self.wire
        w.write(lenenc_int(len(cols)))
        for c in cols:
            w.write(self.field_packet(c))
        self.send_eof()
        first_seq = w.seq
        start = offset % BLOCK
        # One block of 256 rows holds every sequence number once, so it can be
        # sent again and again unchanged.
        key = (name, self.p41, first_seq, start)
        with self.server.lock:
            block = self.server.bench_cache.get(key)
        if block is None:
            parts = []
            for k in range(BLOCK):
                p = payloads[(start + k) % BLOCK]
                parts.append(struct.pack("<I", len(p))[:3] + bytes([(first_seq + k) & 0xFF]) + p)
            offsets = [0]
            for p in parts:
                offsets.append(offsets[-1] + len(p))
            block = (b"".join(parts), offsets)
            with self.server.lock:
                self.server.bench_cache[key] = block
        data, offsets = block
        w.flush()
        if not w.compress and w.packets_left is None and w.truncate_keep is None:
            big = data * max(1, (1 << 20) // len(data))
            per_big = BLOCK * max(1, (1 << 20) // len(data))
            sent = 0
            while n - sent >= per_big:
                w.write_raw(big)
                w.flush()
                sent += per_big
            while n - sent >= BLOCK:
                w.write_raw(data)
                sent += BLOCK
            w.write_raw(data[:offsets[n - sent]])
            w.seq = (first_seq + n) & 0xFF
            w.flush()
        else:
            for i in range(n):
                w.write(payloads[(start + i) % BLOCK])
                if len(w.out) >= BLOCK:
                    w.flush()
        self.send_eof()
