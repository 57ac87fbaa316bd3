"""The tokenizer of the server's SQL dialect: string literals with their
escapes and character-set introducers, hexadecimal and bit literals, the
ODBC date and time escapes, comments and version comments, variables,
quoted names; and small helpers over token lists.

A string literal is a "str" token (its text) or, when it holds bytes that
the client's character set cannot read or comes with the `_binary`
introducer, a "blob" token (its bytes, kept byte for byte).  A literal with
any other introducer must be text of the set it names."""

import re

from . import errors
from .charsets import CHARSETS

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<vcomment>/\*!\d*)
  | (?P<vend>\*/)
  | (?P<comment>/\*.*?\*/|\#[^\n]*)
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
# Bytes the client's character set could not read come as lone surrogates.
_UNREADABLE = re.compile("[\udc80-\udcff]")
ODBC_ESCAPES = ("D", "T", "TS")
LITERALS = ("str", "blob", "hexlit", "bitlit")


def _read_string(sql, pos, quote, backslash):
    """The value of the string literal that starts at pos, and where it
    ends.  Runs of plain text are taken whole, so that a long literal is
    read in time linear in its length."""
    n = len(sql)
    i = pos + 1
    while True:
        j = sql.find(quote, i)
        if j < 0:
            raise errors.parse_error(sql[pos:])
        if backslash:
            k = j
            while k > i and sql[k - 1] == "\\":
                k -= 1
            if (j - k) % 2:      # an escaped quote
                i = j + 1
                continue
        if j + 1 < n and sql[j + 1] == quote:   # a doubled quote
            i = j + 2
            continue
        break
    body = sql[pos + 1:j]
    doubled = quote + quote
    if not (backslash and "\\" in body):
        return body.replace(doubled, quote) if doubled in body else body, j + 1
    # Between backslashes: each piece after one starts with the character it
    # escapes; an empty piece is an escaped backslash, and the piece after
    # it is plain text.  The doubled quotes are in the plain text.
    pieces = body.split("\\")
    plain = (lambda t: t.replace(doubled, quote)) if doubled in body else (lambda t: t)
    out = [plain(pieces[0])]
    k, n = 1, len(pieces)
    while k < n:
        p = pieces[k]
        if p:
            out.append(ESCAPES.get(p[0], p[0]))
            out.append(plain(p[1:]))
            k += 1
        else:
            out.append("\\")
            if k + 1 < n:
                out.append(plain(pieces[k + 1]))
            k += 2
    return "".join(out), j + 1


def unreadable(text):
    return not text.isascii() and _UNREADABLE.search(text) is not None


def readable(text):
    """The text with each byte its character set could not read shown as "?"."""
    return _UNREADABLE.sub("?", text) if unreadable(text) else text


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
    in the named character set; bytes that set cannot read are refused
    (1300), naming the set and the first of them."""
    raw = literal_bytes(lit, codec)
    text = intro.src[intro.start:lit.end] if intro.src is not None else intro.text + lit.text
    cs = CHARSETS[intro.text[1:].lower()]
    if cs.name == "binary":
        return Token("blob", text, raw, intro.src, intro.start, lit.end)
    try:
        return Token("str", text, raw.decode(cs.codec), intro.src, intro.start, lit.end)
    except UnicodeDecodeError as e:
        bad = bytes(e.object[e.start:e.start + 3])
        raise errors.INVALID_CHARACTER_STRING(cs.name, bad.hex().upper()) from None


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


def _opens_comment(sql, i, cs):
    """Whether "--" before position i opens a comment: at the end of the
    text, or before a byte that the client's character set calls a blank
    or a control character.  Every set does so for the ASCII ones; a
    single-byte set also for its no-break space and, in the ISO 8859 sets,
    for the controls 0x80-0x9F; no byte beyond ASCII of a multibyte set
    is either."""
    if i >= len(sql):
        return True
    c = sql[i]
    if c <= " " or c == "\x7f":
        return True
    return cs is not None and cs.maxlen == 1 and (
        c == "\xa0" or ("\x80" <= c <= "\x9f" and cs.codec.startswith("iso8859")))


def tokenize(sql, backslash=True, ansi_quotes=False, codec="utf-8", charset="utf8"):
    """Tokens of a statement text; codec and charset are the client's, which
    the text was read in."""
    tokens = []
    pos = 0
    n = len(sql)
    in_vcomment = 0
    combine = False
    cs = CHARSETS.get(charset)
    while pos < n:
        c = sql[pos]
        if c == "-" and sql.startswith("--", pos) and _opens_comment(sql, pos + 2, cs):
            end = sql.find("\n", pos)
            pos = n if end < 0 else end
            continue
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


def split_tokens(tokens, is_separator):
    """The token lists between the separators outside parentheses."""
    if not tokens:
        return []
    parts, cur, depth = [], [], 0
    for t in tokens:
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        if depth == 0 and is_separator(t):
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    parts.append(cur)
    return parts


def split_statements(tokens):
    return [s for s in split_tokens(tokens, lambda t: t.kind == "semi") if s]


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
    return re.compile("^" + "".join(out) + r"\Z", re.S | re.I)
