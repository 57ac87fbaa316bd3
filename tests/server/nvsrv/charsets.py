"""Character sets the server can talk in: names, collation numbers, the
Python codec that reads and writes each, and the longest character in
bytes."""

import codecs


# The server's latin1 is cp1252 with the bytes that cp1252 leaves undefined
# taken as the code points of the same value, so every byte round-trips.
def _latin1_encode(text, errors="strict"):
    try:
        return text.encode("cp1252"), len(text)
    except UnicodeEncodeError:
        out = bytearray()
        for ch in text:
            try:
                out += ch.encode("cp1252")
            except UnicodeEncodeError:
                out.append(ord(ch) if ord(ch) < 256 else 0x3F)
        return bytes(out), len(text)


def _latin1_decode(data, errors="strict"):
    data = bytes(data)
    return data.decode("cp1252", "nv_latin1_undefined"), len(data)


codecs.register_error("nv_latin1_undefined",
                      lambda e: (e.object[e.start:e.end].decode("latin-1"), e.end))
codecs.register(lambda name: codecs.CodecInfo(_latin1_encode, _latin1_decode, name="nv_latin1")
                if name == "nv_latin1" else None)

# name -> (default collation number, Python codec, bytes per character at most)
CHARSETS = {
    "utf8": (33, "utf-8", 3), "utf8mb3": (33, "utf-8", 3), "utf8mb4": (45, "utf-8", 4),
    "latin1": (8, "nv_latin1", 1), "ascii": (11, "ascii", 1), "binary": (63, "latin-1", 1),
    "latin2": (9, "iso8859-2", 1), "cp1250": (26, "cp1250", 1), "cp1251": (51, "cp1251", 1),
    "cp1256": (57, "cp1256", 1), "cp1257": (59, "cp1257", 1), "cp850": (4, "cp850", 1),
    "cp852": (40, "cp852", 1), "cp866": (36, "cp866", 1), "koi8r": (7, "koi8-r", 1),
    "koi8u": (22, "koi8-u", 1), "greek": (25, "iso8859-7", 1), "hebrew": (16, "iso8859-8", 1),
    "latin5": (30, "iso8859-9", 1), "latin7": (41, "iso8859-13", 1), "macroman": (39, "mac-roman", 1),
    "ucs2": (35, "utf-16-be", 2), "utf16": (54, "utf-16-be", 4), "utf16le": (56, "utf-16-le", 4),
    "utf32": (60, "utf-32-be", 4), "sjis": (13, "shift_jis", 2), "cp932": (95, "cp932", 2),
    "ujis": (12, "euc_jp", 3), "eucjpms": (97, "euc_jp", 3), "euckr": (19, "euc_kr", 2),
    "gb2312": (24, "gb2312", 2), "gbk": (28, "gbk", 2), "gb18030": (248, "gb18030", 4),
    "big5": (1, "big5", 2), "tis620": (18, "tis-620", 1),
}
CHARSET_BY_NUMBER = {v[0]: k for k, v in CHARSETS.items() if k not in ("utf8mb3",)}
