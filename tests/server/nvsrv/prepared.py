"""The prepared-statement commands: PREPARE, EXECUTE with binary
parameters and rows, SEND_LONG_DATA, CLOSE and RESET.  A prepared
statement keeps its tokens and runs again at each execute, so a table that
changed since the prepare shows in the columns of the next execute."""

import struct

from . import errors
from .protocol import BINARY_CHARSET, T_VAR_STRING, lenenc_int
from .tokens import Token, split_statements, words
from .coltypes import Column, Result, approximate_literal, binary_value, read_binary_value


class Prepared:
    """The prepared-statement part of a session."""

    def get_stmt(self, arg):
        sid = struct.unpack_from("<I", arg, 0)[0] if len(arg) >= 4 else 0
        if sid not in self.stmts:
            raise errors.UNKNOWN_STMT_HANDLER(sid)
        return self.stmts[sid]

    def stmt_prepare(self, arg):
        sql = self.statement_text(arg)
        stmts = split_statements(self.tokenize(sql))
        if len(stmts) != 1:
            raise errors.parse_error(sql)
        toks = stmts[0]
        nparams = sum(1 for t in toks if t.kind == "param")
        columns = []
        sink_rows = self.sink_prepared_rows(sql)
        if sink_rows is None and words(toks, 1)[0] in ("SELECT", "WITH", "SHOW"):
            probe = self.run_with_params(toks, [None] * nparams)
            columns = probe.columns if isinstance(probe, Result) else []
        sid = self.next_stmt
        self.next_stmt += 1
        self.stmts[sid] = {"toks": toks, "nparams": nparams, "columns": columns, "long": {},
                           "types": [T_VAR_STRING] * nparams, "sink_rows": sink_rows}
        self.wire.write(b"\0" + struct.pack("<IHHBH", sid, len(columns), nparams, 0, 0))
        if nparams:
            for k in range(nparams):
                self.wire.write(self.field_packet(Column("?", T_VAR_STRING, 0, charset=BINARY_CHARSET)))
            self.send_eof()
        if columns:
            for c in columns:
                self.wire.write(self.field_packet(c))
            self.send_eof()

    def run_with_params(self, toks, values):
        it = iter(values)
        out = []
        for t in toks:
            if t.kind != "param":
                out.append(t)
                continue
            v = next(it)
            if v is None:
                out.append(Token("word", "NULL"))
            elif isinstance(v, bytes):
                out.append(Token("blob", "?", v))
            elif isinstance(v, str):
                out.append(Token("str", "?", v))
            else:
                out.append(Token("num", approximate_literal(v) if isinstance(v, float) else str(v)))
        return self.execute(out)

    def stmt_long_data(self, arg):
        if len(arg) < 6:
            return
        sid, pno = struct.unpack_from("<IH", arg, 0)
        st = self.stmts.get(sid)
        if st is not None:
            st["long"][pno] = st["long"].get(pno, b"") + bytes(arg[6:])

    def stmt_close(self, arg):
        if len(arg) >= 4:
            self.stmts.pop(struct.unpack_from("<I", arg, 0)[0], None)

    def stmt_reset(self, arg):
        st = self.get_stmt(arg)
        st["long"] = {}
        self.send_ok()

    def stmt_execute(self, arg):
        st = self.get_stmt(arg)
        if st["sink_rows"] is not None:
            # The sink reads no parameter: an execute only counts its rows.
            st["long"] = {}
            self.warnings = []
            self.send_ok(self.sink_insert(st["sink_rows"]))
            return
        pos = 9
        n = st["nparams"]
        values = []
        if n:
            nb = (n + 7) // 8
            bitmap = arg[pos:pos + nb]
            pos += nb
            new_types = arg[pos]
            pos += 1
            if new_types:
                st["types"] = [struct.unpack_from("<H", arg, pos + 2 * k)[0] for k in range(n)]
                pos += 2 * n
            for k in range(n):
                if bitmap[k // 8] >> (k % 8) & 1:
                    values.append(None)
                    continue
                if k in st["long"]:
                    values.append(st["long"][k])
                    continue
                v, pos = read_binary_value(arg, pos, st["types"][k], self.cs_client.codec)
                values.append(v)
        st["long"] = {}
        out = self.run_with_params(st["toks"], values)
        if not isinstance(out, Result):
            self.send_ok(out)
            return
        self.wire.write(lenenc_int(len(out.columns)))
        for c in out.columns:
            self.wire.write(self.field_packet(c))
        self.send_eof()
        codecs = self.value_codecs(out.columns)
        nb = (len(out.columns) + 9) // 8
        for row in out.rows:
            bitmap = bytearray(nb)
            parts = []
            for k, (v, c, codec) in enumerate(zip(row, out.columns, codecs)):
                if v is None:
                    bitmap[(k + 2) // 8] |= 1 << ((k + 2) % 8)
                    continue
                parts.append(binary_value(v, c, codec))
            self.wire.write(b"\0" + bytes(bitmap) + b"".join(parts))
        self.send_eof()
