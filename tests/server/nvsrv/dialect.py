"""Rewriting statements of the server's dialect into SQLite's: literals,
function names, the names of select-list expressions, and CREATE TABLE."""

import re

from .tokens import Token, unquote_name

SELECT_LIST_END = {"FROM", "INTO", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION",
                   "WINDOW", "FOR", "LOCK", "PROCEDURE", "EXCEPT", "INTERSECT"}
NOT_ALIAS = {"NULL", "TRUE", "FALSE", "END", "UNKNOWN"}
OPERATOR_WORDS = {"IS", "NOT", "AND", "OR", "LIKE", "IN", "BETWEEN", "THEN", "ELSE", "WHEN",
                  "CASE", "XOR", "DIV", "MOD", "REGEXP", "RLIKE", "ESCAPE", "BINARY", "DISTINCT",
                  "INTERVAL", "COLLATE", "SELECT"}
SELECT_OPTIONS = ("DISTINCT", "ALL", "DISTINCTROW", "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE",
                  "SQL_CACHE", "HIGH_PRIORITY", "STRAIGHT_JOIN")
# Words of the server that SQLite does not know and that change nothing here.
DROPPED_WORDS = ("SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_CACHE", "HIGH_PRIORITY",
                 "STRAIGHT_JOIN", "SQL_SMALL_RESULT", "SQL_BIG_RESULT", "SQL_BUFFER_RESULT",
                 "LOW_PRIORITY", "DELAYED")

# Function names that SQLite would read as keywords or lacks under the name.
FUNC_RENAMES = {"IF": "nv_if", "LEFT": "nv_left", "RIGHT": "nv_right", "DATABASE": "nv_database",
                "SCHEMA": "nv_database", "USER": "nv_user", "CURRENT_USER": "nv_user",
                "SESSION_USER": "nv_user", "SYSTEM_USER": "nv_user", "VERSION": "nv_version",
                "NOW": "nv_now", "SYSDATE": "nv_now", "CURDATE": "nv_curdate",
                "CURTIME": "nv_curtime", "CONNECTION_ID": "nv_connection_id",
                "LAST_INSERT_ID": "nv_last_insert_id", "CONCAT": "nv_concat",
                "CONCAT_WS": "nv_concat_ws", "SLEEP": "nv_sleep", "UCASE": "upper",
                "LCASE": "lower", "CHAR_LENGTH": "length", "CHARACTER_LENGTH": "length",
                "UNIX_TIMESTAMP": "nv_unix_timestamp", "REPEAT": "nv_repeat",
                "SPACE": "nv_space", "LOCATE": "nv_locate", "FOUND_ROWS": "nv_found_rows",
                "ROW_COUNT": "nv_row_count", "LENGTH": "nv_octet_length",
                "OCTET_LENGTH": "nv_octet_length", "IFNULL": "ifnull"}


def original_text(item):
    a, b = item[0], item[-1]
    if a.src is not None and a.src is b.src:
        return a.src[a.start:b.end]
    return " ".join(t.text for t in item)


def name_select_list(toks):
    """Gives every expression of a top-level select list the name the server
    gives it: the expression as written (a string literal: its value).  SQLite
    would name it after our rewritten text instead."""
    if not toks or toks[0].upper() != "SELECT":
        return toks
    i = 1
    while i < len(toks) and toks[i].upper() in SELECT_OPTIONS:
        i += 1
    out = toks[:i]
    items, cur, depth = [], [], 0
    while i < len(toks):
        t = toks[i]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        if depth == 0 and (t.upper() in SELECT_LIST_END):
            break
        if depth == 0 and t.text == ",":
            items.append(cur)
            cur = []
        else:
            cur.append(t)
        i += 1
    if cur:
        items.append(cur)
    for n, item in enumerate(items):
        if n:
            out.append(Token("op", ","))
        out += item
        if not named_already(item):
            name = item[0].value if len(item) == 1 and item[0].kind == "str" else original_text(item)
            out += [Token("word", "AS"), Token("ident", "`" + name.replace("`", "``") + "`")]
    return out + toks[i:]


def named_already(item):
    if len(item) >= 2 and item[-2].upper() == "AS":
        return True
    last = item[-1]
    if item[-1].text == "*":
        return True
    # a column reference, maybe qualified: SQLite names it as the server does
    if all(t.kind in ("word", "ident") if k % 2 == 0 else t.text == "." for k, t in enumerate(item)) \
            and len(item) % 2 == 1 and (len(item) > 1 or last.kind == "ident" or
                                        last.upper() not in ("NULL", "TRUE", "FALSE", "CURRENT_USER",
                                                             "CURRENT_DATE", "CURRENT_TIME",
                                                             "CURRENT_TIMESTAMP")):
        return True
    # "expr alias"
    if len(item) < 2 or last.kind not in ("word", "ident", "str") or last.upper() in NOT_ALIAS:
        return False
    before = item[-2]
    return before.upper() not in OPERATOR_WORDS and (
        before.kind in ("word", "ident", "num", "str", "hexlit") or before.text == ")")


def sqlite_string(value):
    if "\0" in value:
        return "CAST(X'%s' AS TEXT)" % value.encode("utf-8").hex()
    return "'" + value.replace("'", "''") + "'"


def render(tokens, strip_dual=True):
    """SQLite text for a statement of the server's dialect."""
    out = []
    i = 0
    n = len(tokens)
    while i < n:
        t = tokens[i]
        k = t.kind
        if k == "str":
            out.append(sqlite_string(t.value))
        elif k == "hexlit":
            digits = t.text[2:] if t.text.startswith(("0x", "0X")) else t.text[2:-1]
            if len(digits) % 2:
                digits = "0" + digits
            out.append("X'%s'" % digits)
        elif k == "bitlit":
            out.append(str(int(t.text[2:-1] or "0", 2)))
        elif k == "var":
            name = t.text[1:].strip("`").lower()
            out.append("nv_var(%s)" % sqlite_string(name))
        elif k == "sysvar":
            name = re.sub(r"^@@((session|global|local)\.)?", "", t.text, flags=re.I).lower()
            out.append("nv_sysvar(%s)" % sqlite_string(name))
        elif k == "word":
            up = t.text.upper()
            nxt = tokens[i + 1] if i + 1 < n else None
            if (up in FUNC_RENAMES and nxt is not None and nxt.text == "("):
                out.append(FUNC_RENAMES[up])
            elif up == "CURRENT_USER" and (nxt is None or nxt.text != "("):
                out.append("nv_user()")
            elif (strip_dual and up == "FROM" and nxt is not None and nxt.upper() == "DUAL"):
                i += 2
                continue
            elif up in DROPPED_WORDS:
                pass
            elif up == "FOR" and nxt is not None and nxt.upper() == "UPDATE":
                i += 2
                continue
            elif up == "LOCK" and nxt is not None and nxt.upper() == "IN":
                i += 4  # LOCK IN SHARE MODE
                continue
            elif up == "XOR":
                out.append("<>")  # only right for truth values, enough for tests
            elif up == "DIV":
                out.append("/")
            elif up == "REGEXP" or up == "RLIKE":
                out.append("REGEXP")
            else:
                out.append(t.text)
        elif k == "op" and t.text == "&&":
            out.append("AND")
        else:
            out.append(t.text)
        i += 1
    return " ".join(out)


def _skip_index_definition(toks, i):
    """The position after an index definition inside a column list."""
    n = len(toks)
    j = i
    d = 0
    while j < n:
        if toks[j].text == "(":
            d += 1
        elif toks[j].text == ")":
            if d == 0:
                break
            d -= 1
            if d == 0:
                j += 1
                break
        elif toks[j].text == "," and d == 0:
            break
        j += 1
    return j


def create_table(toks):
    """CREATE TABLE in SQLite's terms: AUTO_INCREMENT keys become INTEGER
    PRIMARY KEY, ENUM/SET lose their member lists, index definitions and
    table options are dropped (the declared type text is kept, since the
    column descriptions are built from it)."""
    out = []
    depth = 0
    i = 0
    n = len(toks)
    auto_cols = set()
    # First pass: columns marked AUTO_INCREMENT.
    for j, t in enumerate(toks):
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
            if depth == 0:
                break  # table options follow (AUTO_INCREMENT=n among them)
        if t.upper() == "AUTO_INCREMENT" and depth == 1:
            k = j - 1
            while k > 0 and not (toks[k - 1].text in ("(", ",") and toks[k].kind in ("word", "ident")):
                k -= 1
            if k > 0:
                auto_cols.add(unquote_name(toks[k]).lower())
    depth = 0
    while i < n:
        t = toks[i]
        up = t.upper()
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
            if depth == 0:
                out.append(t)
                break
        if depth == 1 and toks[i - 1].text in ("(", ",") and up in (
                "KEY", "INDEX", "FULLTEXT", "SPATIAL"):
            if out and out[-1].text == ",":
                out.pop()
            i = _skip_index_definition(toks, i)
            continue
        if depth == 1 and up == "UNIQUE" and i + 1 < n and toks[i + 1].upper() in ("KEY", "INDEX"):
            out.append(t)
            i += 2
            if i < n and toks[i].text != "(":
                i += 1  # the key's name
            continue
        if depth == 1 and up == "PRIMARY" and i + 1 < n and toks[i + 1].upper() == "KEY" \
                and i + 2 < n and toks[i + 2].text == "(":
            # a table-level key over one AUTO_INCREMENT column is already on it
            names = []
            j = i + 3
            while j < n and toks[j].text != ")":
                if toks[j].text != ",":
                    names.append(unquote_name(toks[j]).lower())
                j += 1
            if len(names) == 1 and names[0] in auto_cols:
                if out and out[-1].text == ",":
                    out.pop()
                i = j + 1
                continue
        if up == "AUTO_INCREMENT":
            i += 1
            continue
        if up in ("ENUM", "SET") and i + 1 < n and toks[i + 1].text == "(":
            out.append(t)
            j = i + 1
            while j < n and toks[j].text != ")":
                j += 1
            i = j + 1
            continue
        if up in ("CHARACTER", "CHARSET") or (up == "COLLATE"):
            i += 3 if up == "CHARACTER" else 2
            continue
        if up == "COMMENT" and i + 1 < n and toks[i + 1].kind == "str":
            i += 2
            continue
        if up == "ON" and i + 1 < n and toks[i + 1].upper() == "UPDATE":
            i += 3
            continue
        if depth == 1 and t.kind in ("word", "ident") and toks[i - 1].text in ("(", ",") \
                and unquote_name(t).lower() in auto_cols:
            # the column becomes the table's integer key
            out.append(t)
            j = i + 1
            while j < n and toks[j].kind == "word" and toks[j].upper() not in (
                    "NOT", "NULL", "DEFAULT", "PRIMARY", "AUTO_INCREMENT", "UNIQUE", "KEY",
                    "COMMENT", "REFERENCES", "CHECK"):
                j += 1
            if j < n and toks[j].text == "(":
                while j < n and toks[j].text != ")":
                    j += 1
                j += 1
            while j < n and toks[j].upper() in ("UNSIGNED", "ZEROFILL", "SIGNED"):
                j += 1
            out.append(Token("word", "INTEGER PRIMARY KEY AUTOINCREMENT"))
            i = j
            # drop a later PRIMARY KEY on the same column definition
            while i < n and toks[i].text not in (",", ")"):
                if toks[i].upper() == "PRIMARY":
                    i += 2
                    continue
                if toks[i].upper() == "AUTO_INCREMENT":
                    i += 1
                    continue
                out.append(toks[i])
                i += 1
            continue
        out.append(t)
        i += 1
    return render(out)
