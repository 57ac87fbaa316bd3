"""The tokenizer of the server's SQL dialect: string literals with their
escapes, hexadecimal and bit literals, comments and version comments,
variables, quoted names; and small helpers over token lists."""

import re

from . import errors

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<vcomment>/\*!\d*)
  | (?P<vend>\*/)
  | (?P<comment>/\*.*?\*/|\#[^\n]*|--(?:[ \t][^\n]*)?(?=\n|$))
  | (?P<hexlit>0x[0-9A-Fa-f]+\b|[xX]'[0-9A-Fa-f]*')
  | (?P<bitlit>[bB]'[01]*')
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
  | (?P<sysvar>@@(?:(?:session|global|local)\.)?[A-Za-z0-9_$.]+)
  | (?P<var>@[A-Za-z0-9_$.]+|@`[^`]*`)
  | (?P<ident>`(?:[^`]|``)*`)
  | (?P<word>[A-Za-z_$][A-Za-z0-9_$]*)
  | (?P<param>\?)
  | (?P<semi>;)
  | (?P<op><=>|<>|!=|<=|>=|\|\||&&|:=|<<|>>|.)
""", re.X | re.S)


class Token:
    __slots__ = ("kind", "text", "value", "src", "start", "end")

    def __init__(self, kind, text, value=None, src=None, start=0, end=0):
        self.kind, self.text, self.value = kind, text, value
        self.src, self.start, self.end = src, start, end

    def upper(self):
        return self.text.upper() if self.kind == "word" else None

    def __repr__(self):
        return "Token(%s,%r)" % (self.kind, self.text)


ESCAPES = {"0": "\0", "'": "'", '"': '"', "b": "\b", "n": "\n", "r": "\r",
           "t": "\t", "Z": "\x1a", "\\": "\\", "%": "\\%", "_": "\\_"}


def _read_string(sql, pos, quote, backslash):
    out = []
    i = pos + 1
    n = len(sql)
    while i < n:
        c = sql[i]
        if c == "\\" and backslash and i + 1 < n:
            nxt = sql[i + 1]
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
        elif c == quote:
            if i + 1 < n and sql[i + 1] == quote:
                out.append(quote)
                i += 2
            else:
                return "".join(out), i + 1
        else:
            out.append(c)
            i += 1
    raise errors.parse_error(sql[pos:])


def tokenize(sql, backslash=True, ansi_quotes=False):
    tokens = []
    pos = 0
    n = len(sql)
    in_vcomment = 0
    while pos < n:
        c = sql[pos]
        if c == "'" or (c == '"' and not ansi_quotes):
            value, end = _read_string(sql, pos, c, backslash)
            tokens.append(Token("str", sql[pos:end], value, sql, pos, end))
            pos = end
            continue
        if c == '"' and ansi_quotes:
            value, end = _read_string(sql, pos, c, False)
            tokens.append(Token("ident", "`" + value.replace("`", "``") + "`", None, sql, pos, end))
            pos = end
            continue
        m = TOKEN_RE.match(sql, pos)
        kind = m.lastgroup
        text = m.group()
        pos = m.end()
        if kind == "vcomment":
            in_vcomment += 1
            continue
        if kind == "vend":
            if in_vcomment:
                in_vcomment -= 1
                continue
            kind = "op"
        if kind == "comment":
            continue
        if kind == "op" and text == "/" and sql.startswith("/*", pos - 1):
            raise errors.parse_error(sql[pos - 1:])
        if kind == "ws":
            continue
        tokens.append(Token(kind, text, None, sql, m.start(), pos))
    return tokens


def split_statements(tokens):
    stmts, cur = [], []
    for t in tokens:
        if t.kind == "semi":
            if cur:
                stmts.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur:
        stmts.append(cur)
    return stmts


def words(tokens, count):
    return [t.upper() or t.text for t in tokens[:count]]


def unquote_name(t):
    if t.kind == "ident":
        return t.text[1:-1].replace("``", "`")
    if t.kind == "str":
        return t.value
    return t.text


def like_to_regex(pattern):
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            out.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        out.append(".*" if c == "%" else "." if c == "_" else re.escape(c))
        i += 1
    return re.compile("^" + "".join(out) + "$", re.S | re.I)
