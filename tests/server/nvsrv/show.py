"""SHOW statements, the process list and FIELD_LIST."""

import time

from . import errors
from .charsets import CHARSETS, by_number
from .protocol import F_AUTO_INCREMENT, F_BINARY, F_NOT_NULL, F_PRI_KEY, F_UNSIGNED, T_LONG, cstring
from .dialect import AUTO_TYPE_RE
from .tokens import like_to_regex, unquote_name, words
from .coltypes import Column, Result, display_type, int_column, text_column


class Show:
    """The SHOW part of a session."""

    def show(self, toks):
        kw = words(toks, 4)
        if kw and kw[0] == "FULL":
            toks, kw, full = toks[1:], kw[1:], True
        else:
            full = False
        like = None
        if len(toks) >= 2 and toks[-2].upper() == "LIKE" and toks[-1].kind in ("str", "blob"):
            # Bytes the client's set cannot read stay unreadable: they match
            # no name (only a wildcard does).
            pattern = toks[-1].value
            if isinstance(pattern, bytes):
                pattern = pattern.decode(self.cs_client.codec, "surrogateescape")
            like = like_to_regex(pattern)
            toks = toks[:-2]
            kw = words(toks, 4)
        if not kw:
            raise errors.parse_error("")
        if kw[0] in ("DATABASES", "SCHEMAS"):
            names = ["information_schema"] + self.server.databases()
            col = text_column("Database", 64)
            return Result([col], [(n,) for n in names if like is None or like.match(n)])
        if kw[0] == "TABLES":
            schema = unquote_name(toks[2]) if len(toks) >= 3 and kw[1] in ("FROM", "IN") else self.db
            names = self.list_tables(schema)
            cols = [text_column("Tables_in_%s" % (schema or ""), 64)]
            rows = [(n, t) if full else (n,) for n, t in names if like is None or like.match(n)]
            if full:
                cols.append(text_column("Table_type", 10))
            return Result(cols, rows)
        if kw[0] in ("COLUMNS", "FIELDS") and len(toks) >= 3:
            table = unquote_name(toks[2])
            schema = None
            if len(toks) >= 5 and toks[3].upper() in ("FROM", "IN"):
                schema = unquote_name(toks[4])
            elif len(toks) >= 5 and toks[3].text == ".":
                schema, table = table, unquote_name(toks[4])
            return self.show_columns(schema, table, like, full)
        if kw[0] == "VARIABLES" or (kw[0] in ("SESSION", "GLOBAL") and len(kw) > 1 and kw[1] == "VARIABLES"):
            table = dict(self.sysvar_table())
            table.update(self.sysvars)
            rows = [(k, "" if v is None else str(v)) for k, v in sorted(table.items())
                    if like is None or like.match(k)]
            return Result([text_column("Variable_name", 64), text_column("Value", 1024)], rows)
        if kw[0] in ("WARNINGS", "ERRORS"):
            rows = [w for w in self.warnings if kw[0] == "WARNINGS" or w[0] == "Error"]
            return Result([text_column("Level", 7), Column("Code", T_LONG, 4, F_UNSIGNED | F_BINARY),
                           text_column("Message", 512)], rows)
        if kw[0] == "COUNT" and [t.text for t in toks[1:4]] == ["(", "*", ")"] and len(toks) == 5 \
                and toks[4].upper() in ("WARNINGS", "ERRORS"):
            which = toks[4].upper()[:-1].lower()
            n = sum(1 for w in self.warnings if which == "warning" or w[0] == "Error")
            return Result([int_column("@@session.%s_count" % which)], [(n,)])
        if kw[0] == "TABLE" and len(kw) > 1 and kw[1] == "STATUS":
            schema = unquote_name(toks[3]) if len(toks) >= 4 and toks[2].upper() in ("FROM", "IN") else self.db
            return self.show_table_status(schema, like)
        if kw[0] in ("KEYS", "INDEX", "INDEXES") and len(toks) >= 3 and kw[1] in ("FROM", "IN"):
            schema, table = None, unquote_name(toks[2])
            if len(toks) >= 5 and toks[3].text == ".":
                schema, table = table, unquote_name(toks[4])
            elif len(toks) >= 5 and toks[3].upper() in ("FROM", "IN"):
                schema = unquote_name(toks[4])
            return self.show_keys(schema, table)
        if kw[0] == "PROCESSLIST":
            return self.processlist(full)
        if kw[0] in ("CHARACTER", "CHARSET"):
            rows = [(k, cs.collation, cs.maxlen) for k, cs in sorted(CHARSETS.items())
                    if k == cs.name and (like is None or like.match(k))]
            return Result([text_column("Charset", 32), text_column("Default collation", 32),
                           int_column("Maxlen")], rows)
        if kw[0] == "CREATE" and len(toks) >= 3 and kw[1] == "TABLE":
            name = unquote_name(toks[-1])
            schema = unquote_name(toks[-3]) if len(toks) >= 5 and toks[-2].text == "." else None
            info = self.table_info(schema, name)
            if info is None:
                raise errors.NO_SUCH_TABLE(schema or self.db, name)
            return Result([text_column("Table", 64), text_column("Create Table", 1024)], [(name, info[1])])
        if kw[0] == "STATUS" or (len(kw) > 1 and kw[1] == "STATUS" and kw[0] in ("SESSION", "GLOBAL")):
            return Result([text_column("Variable_name", 64), text_column("Value", 1024)],
                          [("Threads_connected", str(len(self.server.sessions)))])
        if kw[0] == "CORVIX" and len(kw) == 2 and kw[1] in ("ENTRY", "NODES"):
            srv = self.server
            if srv.cluster_entry is None and not srv.cluster_nodes:
                raise errors.NOT_A_CLUSTER()
            if kw[1] == "ENTRY":
                return Result([text_column("Entry", 64)],
                              [(srv.cluster_entry,)] if srv.cluster_entry is not None else [])
            return Result([text_column("Node", 64), text_column("Status", 16)], srv.cluster_nodes)
        raise errors.parse_error(" ".join(t.text for t in toks))

    def list_tables(self, schema):
        if schema is None:
            raise errors.NO_DB()
        if schema == "information_schema":
            return []
        self.check_db_name(schema)
        prefix = "" if schema == self.db else schema + "."
        _, rows = self.sqlite("SELECT name, type FROM %ssqlite_master WHERE type IN ('table','view') "
                              "AND name NOT LIKE 'sqlite_%%' ORDER BY name" % prefix)
        return [(n, "VIEW" if t == "view" else "BASE TABLE") for n, t in rows]

    def show_columns(self, schema, table, like, full):
        cols = self.table_columns(schema, table)
        rows = []
        info, create = self.table_info(schema, table)
        declared = AUTO_TYPE_RE.search(create)
        for c in cols:
            decl = next((r[2] for r in info if r[1] == c.name), "")
            if c.flags & F_AUTO_INCREMENT and declared:
                decl = declared.group(1)
            key = "PRI" if c.flags & F_PRI_KEY else ""
            extra = "auto_increment" if c.flags & F_AUTO_INCREMENT else ""
            row = [c.name, display_type(decl or "")]
            if full:
                cs = by_number(c.charset) if c.chars is not None else None
                row.append(cs.collation if cs else None)
            row += ["NO" if c.flags & F_NOT_NULL else "YES", key,
                    None if c.default is None else str(c.default), extra]
            if full:
                row += ["select,insert,update,references", ""]
            if like is None or like.match(c.name):
                rows.append(tuple(row))
        names = ["Field", "Type"] + (["Collation"] if full else []) + ["Null", "Key", "Default", "Extra"] \
            + (["Privileges", "Comment"] if full else [])
        return Result([text_column(n, 64) for n in names], rows)

    def processlist(self, full=False):
        cols = [int_column("Id"), text_column("User", 16), text_column("Host", 64),
                text_column("db", 64), text_column("Command", 16), int_column("Time"),
                text_column("State", 30), text_column("Info", 100)]
        with self.server.lock:
            sess = sorted(self.server.sessions.values(), key=lambda s: s.id)
        now = time.time()
        rows = []
        for s in sess:
            info = s.info if full or s.info is None else s.info[:100]
            state = "User sleep" if s.sleeping else "executing" if s.info is not None else ""
            rows.append((s.id, s.user, "localhost", s.db, s.command, int(now - s.command_started),
                         state, info))
        return Result(cols, rows)

    def field_list(self, arg):
        table_b, pos = cstring(arg, 0)
        wild = arg[pos:].split(b"\0", 1)[0].decode("utf-8", "replace")
        table = table_b.decode("utf-8", "replace")
        cols = self.table_columns(None, table)
        rx = like_to_regex(wild) if wild else None
        for col in cols:
            if rx is None or rx.match(col.name):
                self.wire.write(self.field_packet(col, with_default=True))
        self.send_eof()
