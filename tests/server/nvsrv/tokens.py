"""The tokenizer of the server's SQL dialect: string literals with their
escapes and character-set introducers, hexadecimal and bit literals, the
ODBC date and time escapes, comments and version comments, variables,
quoted names; and small helpers over token lists.

A string literal is a "str" token (its text) or, when it holds bytes that
its character set cannot read or comes with the `_binary` introducer, a
"blob" token (its bytes, kept byte for byte)."""

import re

from . import errors
from .charsets import CHARSETS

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
_STRING_STOPS = {(q, b): re.compile("[%s%s]" % (re.escape(q), "\\\\" if b else ""))
                 for q in ("'", '"') for b in (True, False)}
# Bytes the client's character set could not read come as lone surrogates.
_UNREADABLE = re.compile("[\udc80-\udcff]")
ODBC_ESCAPES = ("D", "T", "TS")
LITERALS = ("str", "blob", "hexlit", "bitlit")


def _read_string(sql, pos, quote, backslash):
    out = []
    i = pos + 1
    n = len(sql)
    stops = _STRING_STOPS[(quote, backslash)]
    while True:
        m = stops.search(sql, i)
        if m is None:
            raise errors.parse_error(sql[pos:])
        j = m.start()
        if j > i:
            out.append(sql[i:j])
        if sql[j] == "\\":
            if j + 1 >= n:
                raise errors.parse_error(sql[pos:])
            nxt = sql[j + 1]
            out.append(ESCAPES.get(nxt, nxt))
            i = j + 2
        elif j + 1 < n and sql[j + 1] == quote:
            out.append(quote)
            i = j + 2
        else:
            return "".join(out), j + 1


def unreadable(text):
    return not text.isascii() and _UNREADABLE.search(text) is not None


def hex_digits(text):
    digits = text[2:] if text.startswith(("0x", "0X")) else text[2:-1]
    return "0" + digits if len(digits) % 2 else digits


def literal_bytes(t, codec):
    """The bytes of a literal token as the client sent them."""
    if t.kind == "blob":
        return t.value
    if t.kind == "str":
        return t.value.encode(codec, "surrogateescape")
    if t.kind == "hexlit":
        return bytes.fromhex(hex_digits(t.text))
    bits = t.text[2:-1] or "0"
    return int(bits, 2).to_bytes((len(bits) + 7) // 8, "big")


def _introduced(intro, lit, codec):
    """`_latin1'...'`, `_binary X'...'` and the like: the literal's bytes read
    in the named character set."""
    raw = literal_bytes(lit, codec)
    text = intro.src[intro.start:lit.end] if intro.src is not None else intro.text + lit.text
    cs = CHARSETS[intro.text[1:].lower()]
    if cs.name != "binary":
        try:
            return Token("str", text, raw.decode(cs.codec), intro.src, intro.start, lit.end)
        except UnicodeDecodeError:
            pass
    return Token("blob", text, raw, intro.src, intro.start, lit.end)


def _combine(tokens, codec):
    """Introducers joined to their literals, and the ODBC date and time
    escapes {d '...'}, {t '...'}, {ts '...'} replaced by their literal."""
    out = []
    i, n = 0, len(tokens)
    while i < n:
        t = tokens[i]
        nxt = tokens[i + 1] if i + 1 < n else None
        if t.kind == "word" and t.text[:1] == "_" and t.text[1:].lower() in CHARSETS \
                and nxt is not None and nxt.kind in LITERALS:
            out.append(_introduced(t, nxt, codec))
            i += 2
            continue
        if t.text == "{" and i + 3 < n and tokens[i + 1].upper() in ODBC_ESCAPES \
                and tokens[i + 2].kind in ("str", "blob") and tokens[i + 3].text == "}":
            out.append(tokens[i + 2])
            i += 4
            continue
        out.append(t)
        i += 1
    return out


def tokenize(sql, backslash=True, ansi_quotes=False, codec="utf-8", charset="utf8"):
    """Tokens of a statement text; codec and charset are the client's, which
    the text was read in."""
    tokens = []
    pos = 0
    n = len(sql)
    in_vcomment = 0
    combine = False
    while pos < n:
        c = sql[pos]
        if c == "'" or (c == '"' and not ansi_quotes):
            value, end = _read_string(sql, pos, c, backslash)
            if unreadable(value):
                tokens.append(Token("blob", sql[pos:end], value.encode(codec, "surrogateescape"),
                                    sql, pos, end))
            else:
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
        if kind == "comment" or kind == "ws":
            continue
        if kind == "op" and text == "/" and sql.startswith("/*", pos - 1):
            raise errors.parse_error(sql[pos - 1:])
        if unreadable(text):
            at = _UNREADABLE.search(text).start()
            bad = text[at:at + 4].encode(codec, "surrogateescape")[:4]
            raise errors.INVALID_CHARACTER_STRING(charset, bad.hex().upper())
        if text == "{" or (kind == "word" and c == "_"):
            combine = True
        tokens.append(Token(kind, text, None, sql, m.start(), pos))
    return _combine(tokens, codec) if combine else tokens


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
    if t.kind == "blob":
        return t.value.decode("latin-1")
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
