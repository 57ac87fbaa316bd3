"""Stored routines: CREATE and DROP PROCEDURE and FUNCTION, kept as rows of
the system table norvik.proc, and CALL.

A routine's body is one statement or a BEGIN ... END block of statements;
CALL runs them in the caller's session.  Each parameter is a session
variable of the call's own (@nvproc_<n>_<name>) while the body runs: an IN
parameter starts with its argument's value, an INOUT one with the value of
the variable passed for it, an OUT one with NULL, and after the body the
variables passed for OUT and INOUT parameters take the parameters' values.
Every result a statement of the body makes is sent to the client, followed
by the call's own OK, as the server does."""

from . import errors
from .catalog import SYSTEM_DB
from .coltypes import Ok, Result
from .dialect import closing, original_text, render, split_items
from .tokens import Token, split_statements, unquote_name, words

KINDS = ("PROCEDURE", "FUNCTION")


def join_routine_bodies(stmts):
    """Statement lists of a query text with the BEGIN ... END block of a
    CREATE PROCEDURE or FUNCTION made whole again (the split at ";" cut it)."""
    out = []
    i = 0
    while i < len(stmts):
        st = stmts[i]
        kw = [t.upper() for t in st]
        if kw[:1] == ["CREATE"] and any(k in KINDS for k in kw[1:4]) and "BEGIN" in kw:
            while i + 1 < len(stmts) and [t.upper() for t in st][-1:] != ["END"]:
                i += 1
                st = st + [Token("semi", ";")] + stmts[i]
        out.append(st)
        i += 1
    return out


def parse_params(text):
    """(direction, name) of each declaration of a parameter list."""
    from .tokens import tokenize
    params = []
    for item in split_items(tokenize(text)) if text.strip() else []:
        if not item:
            continue
        direction = item[0].upper()
        if direction in ("IN", "OUT", "INOUT"):
            item = item[1:]
        else:
            direction = "IN"
        params.append((direction, unquote_name(item[0]).lower()))
    return params


class Routines:
    """The stored-routine part of a session."""

    def routine_row(self, kind, schema, name):
        _, rows = self.sqlite("SELECT param_list, returns, body FROM %s.proc WHERE db = ? AND "
                              "lower(name) = lower(?) AND type = ?" % SYSTEM_DB, (schema, name, kind))
        return rows[0] if rows else None

    def routine_name(self, toks):
        """(schema, name, tokens after the name) of a routine's name."""
        if len(toks) > 2 and toks[1].text == ".":
            return unquote_name(toks[0]), unquote_name(toks[2]), toks[3:]
        if self.db is None:
            raise errors.NO_DB()
        return self.db, unquote_name(toks[0]), toks[1:]

    def create_routine(self, toks):
        kw = words(toks, 4)
        at = next(i for i, k in enumerate(kw) if k in KINDS)
        kind = kw[at]
        schema, name, rest = self.routine_name(toks[at + 1:])
        if not rest or rest[0].text != "(":
            raise errors.parse_error(original_text(toks))
        end = closing(rest)
        params = original_text(rest[1:end]) if end > 1 else ""
        rest = rest[end + 1:]
        returns = ""
        if kind == "FUNCTION":
            if not rest or rest[0].upper() != "RETURNS":
                raise errors.parse_error(original_text(toks))
            stop = next((i for i, t in enumerate(rest) if t.upper() in ("RETURN", "BEGIN")), len(rest))
            returns = original_text(rest[1:stop])
            rest = rest[stop:]
        if not rest:
            raise errors.parse_error(original_text(toks))
        if self.routine_row(kind, schema, name) is not None:
            raise errors.SP_ALREADY_EXISTS(kind, name)
        self.modify_system("INSERT INTO %s.proc (db, name, type, specific_name, language, param_list, "
                           "returns, body) VALUES (?, ?, ?, ?, 'SQL', ?, ?, ?)" % SYSTEM_DB,
                           (schema, name, kind, name, params.encode(), returns.encode(),
                            original_text(rest).encode()))
        return Ok()

    def drop_routine(self, toks):
        kind = toks[1].upper()
        rest = toks[2:]
        if_exists = words(rest, 2) == ["IF", "EXISTS"]
        if if_exists:
            rest = rest[2:]
        schema, name, _ = self.routine_name(rest)
        if self.routine_row(kind, schema, name) is None:
            if if_exists:
                return Ok()
            raise errors.SP_DOES_NOT_EXIST(kind, schema, name)
        self.modify_system("DELETE FROM %s.proc WHERE db = ? AND lower(name) = lower(?) AND type = ?"
                           % SYSTEM_DB, (schema, name, kind))
        return Ok()

    def modify_system(self, sql, bindings):
        self.commit_implicitly()
        self.sqlite(sql, bindings)

    def call(self, toks):
        schema, name, rest = self.routine_name(toks[1:])
        row = self.routine_row("PROCEDURE", schema, name)
        if row is None:
            raise errors.SP_DOES_NOT_EXIST("PROCEDURE", schema, name)
        param_text, _, body = (v.decode() if isinstance(v, bytes) else (v or "") for v in row)
        params = parse_params(param_text)
        args = []
        if rest and rest[0].text == "(":
            args = [a for a in split_items(rest[1:closing(rest)]) if a]
        if len(args) != len(params):
            raise errors.SP_WRONG_NO_OF_ARGS("PROCEDURE", schema, name, len(params), len(args))
        self.call_depth = getattr(self, "call_depth", 0) + 1
        local = {}
        for n, ((direction, pname), arg) in enumerate(zip(params, args), 1):
            var = "nvproc_%d_%s" % (self.call_depth, pname)
            local[pname] = var
            if direction == "IN":
                self.vars[var] = self.sqlite("SELECT " + render(arg))[1][0][0]
                continue
            if len(arg) != 1 or arg[0].kind != "var":
                raise errors.SP_NOT_VAR_ARG(n, schema, name)
            self.vars[var] = self.vars.get(arg[0].text[1:].strip("`").lower()) if direction == "INOUT" else None
        try:
            body_toks = self.tokenize(body)
            if words(body_toks, 1) == ["BEGIN"] and words(body_toks[-1:], 1) == ["END"]:
                body_toks = body_toks[1:-1]
            for st in split_statements(body_toks):
                st = [Token("var", "@" + local[t.text.strip("`").lower()])
                      if t.kind in ("word", "ident") and t.text.strip("`").lower() in local else t
                      for t in st]
                out = self.execute(st)
                if isinstance(out, Result):
                    self.send_result(out, True)
            for (direction, pname), arg in zip(params, args):
                if direction != "IN":
                    self.vars[arg[0].text[1:].strip("`").lower()] = self.vars.get(local[pname])
        finally:
            for var in local.values():
                self.vars.pop(var, None)
            self.call_depth -= 1
        return Ok()
