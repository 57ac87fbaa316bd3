#!/usr/bin/env python3
"""Generates the tables of the Chinese and Korean double-byte sets.

    python3 tools/gen_eastasian_ck.py           write the generated sources
    python3 tools/gen_eastasian_ck.py --check   regenerate and compare; exit 1 on a difference

Output, one file per set in charsets/data/ (ea_ck_big5.cc, ea_ck_euckr.cc,
ea_ck_gb2312.cc, ea_ck_gbk.cc):
  * the 8-bit tables of the set (class, lower, upper and sort maps);
  * the mapping tables, each a dense array of 16-bit values (0 = unmapped)
    over one range of codes (decoding) or code points (encoding); the
    ranges are the ones the set's unit looks up, so a value outside them
    cannot be reached and is not stored.

Where each table comes from:
  * Classes of bytes 0x00-0x7F: the latin1 rules (control, space, blank,
    digit, hexadecimal, upper, lower, punctuation).  Bytes 0x80-0xFF: the
    lead bytes of big5 (A1-F9), gb2312 and gbk (A1-FE) are letters of both
    cases, euckr's 80-FE punctuation, everything else nothing.
  * Case maps change only the ASCII letters; the sort maps weigh a-z as
    A-Z, and in big5, gb2312 and gbk put "]" before "[" and "[" before
    the backslash.
  * Mappings: Python's codecs, with these exceptions:
      big5   codec "big5"; A145 is U+2022 and A1C3, A1C5, A1FE, A240,
             A2CC, A2CE are U+FFFD (their codec values duplicate other
             codes); the seven ETEN ideographs F9D6-F9DC come from codec
             "cp950".  U+FFFD encodes as the first of its codes, A1C3.
      euckr  codec "cp949" (KS X 1001 plus the Unified Hangul Code
             extension) without the euro sign A2E6.
      gb2312 codec "gb2312"; the tables hold 7-bit (row, cell) codes.
      gbk    codec "gbk" (code page 936 without the euro sign and without
             the later additions).
    Where two codes decode to one code point, the encoder keeps the first
    (lowest) code.
  * gbk_order: the sort position of every GBK code, derived from the
    mapping (see gbk_order below).
"""

import os
import sys

import genout

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
DATA = os.path.join(ROOT, 'charsets', 'data')

# ---------------------------------------------------------------- 8-bit tables

U, L, D, S, P, C, B, X = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80


def ascii_class(c):
    if 0x09 <= c <= 0x0D:
        return C | S
    if c <= 0x1F or c == 0x7F:
        return C
    if c == 0x20:
        return S | B
    if 0x30 <= c <= 0x39:
        return D | X
    if 0x41 <= c <= 0x46:
        return U | X
    if 0x61 <= c <= 0x66:
        return L | X
    if 0x41 <= c <= 0x5A:
        return U
    if 0x61 <= c <= 0x7A:
        return L
    return P


def byte_tables(high_class, brackets):
    ct = [ascii_class(b) if b < 0x80 else high_class(b) for b in range(256)]
    lo = [b + 0x20 if 0x41 <= b <= 0x5A else b for b in range(256)]
    up = [b - 0x20 if 0x61 <= b <= 0x7A else b for b in range(256)]
    so = list(up)
    if brackets:
        so[0x5B], so[0x5C], so[0x5D] = 0x5C, 0x5D, 0x5B
    return ct, lo, up, so

# -------------------------------------------------------------------- mappings


def decode2(codec, code):
    try:
        s = bytes([code >> 8, code & 0xFF]).decode(codec)
    except UnicodeDecodeError:
        return 0
    return ord(s) if len(s) == 1 and ord(s) <= 0xFFFF else 0


def codes(leads, trails):
    return [(l << 8) | t for l in leads for t in trails]


def big5_map():
    trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    m = {}
    for c in codes(range(0xA1, 0xFA), trails):
        u = decode2('big5', c)
        if u:
            m[c] = u
    for c in range(0xF9D6, 0xF9DD):
        m[c] = decode2('cp950', c)
    m[0xA145] = 0x2022
    for c in (0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE):
        m[c] = 0xFFFD
    return m


def euckr_map():
    trails = list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)) + list(range(0x81, 0xFF))
    m = {}
    for c in codes(range(0x81, 0xFF), trails):
        u = decode2('cp949', c)
        if u:
            m[c] = u
    del m[0xA2E6]
    return m


def gb2312_map():
    """7-bit (row, cell) code -> code point."""
    m = {}
    for c in codes(range(0xA1, 0xF8), range(0xA1, 0xFF)):
        u = decode2('gb2312', c)
        if u:
            m[c & 0x7F7F] = u
    return m


def gbk_map():
    trails = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))
    m = {}
    for c in codes(range(0x81, 0xFF), trails):
        u = decode2('gbk', c)
        if u:
            m[c] = u
    return m


def reverse(m):
    r = {}
    for c in sorted(m):
        r.setdefault(m[c], c)
    return r


def dense(m, lo, hi, what):
    return [m.get(k, 0) for k in range(lo, hi + 1)]


def check_covered(m, ranges, what):
    """Every key of m must lie in one of the ranges (else the unit loses it)."""
    lost = [k for k in m if not any(lo <= k <= hi for lo, hi in ranges)]
    if lost:
        raise SystemExit('%s: %d entries outside the lookup ranges, first %s'
                         % (what, len(lost), ', '.join('%04X' % k for k in sorted(lost)[:8])))

# ----------------------------------------------------------------- C output


def banner(source):
    return '// Generated by tools/gen_eastasian_ck.py from %s; do not edit.\n' % source


def c_array(decl, values, width=2, per_line=12):
    fmt = '0x%%0%dX' % width
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(fmt % v for v in values[i:i + per_line]) + ',')
    return '%s = {\n%s\n};\n' % (decl, '\n'.join(lines))


def byte_part(name, tables):
    ct, lo, up, so = tables
    return ''.join([
        c_array('const uint8_t ctype_%s[257]' % name, [0] + ct),
        c_array('const uint8_t to_lower_%s[256]' % name, lo),
        c_array('const uint8_t to_upper_%s[256]' % name, up),
        c_array('const uint8_t sort_order_%s[256]' % name, so)])


def map_part(prefix, m, ranges, skip=()):
    out = []
    for i, (lo, hi) in enumerate(ranges):
        if i in skip:
            continue
        name = '%s%d' % (prefix, i)
        out.append('extern const uint16_t %s[%d];\n' % (name, hi - lo + 1))
        out.append(c_array('const uint16_t %s[%d]' % (name, hi - lo + 1),
                           dense(m, lo, hi, name), 4))
    return ''.join(out)


def unit(source, what, parts):
    head = [banner(source), '/* %s */\n' % what, '#include "charsets/ctype-internal.h"\n\n']
    return ''.join(head + parts)

# -------------------------------------------------------------------- the sets

BIG5_DEC = [(0xA140, 0xC7FC), (0xC940, 0xF9DC)]
BIG5_ENC = [(0x00A2, 0x00F7), (0x02C7, 0x0451), (0x2013, 0x22BF), (0x2460, 0x2642),
            (0x3000, 0x3129), (0x32A3, 0x32A3), (0x338E, 0x33D5), (0x4E00, 0x9483),
            (0x9577, 0x9FA4), (0xFA0C, 0xFA0D), (0xFE30, 0xFFFD)]
BIG5_ENC_SPECIAL = 5  # U+32A3 is written without a table

EUCKR_DEC = [(0x8141, 0xC8FE), (0xCAA1, 0xFDFE)]
EUCKR_ENC = [(0x00A1, 0x0167), (0x02C7, 0x0451), (0x2015, 0x2312), (0x2460, 0x266D),
             (0x3000, 0x327F), (0x3380, 0x33DD), (0x4E00, 0x947F), (0x9577, 0x9F9C),
             (0xAC00, 0xD7A3), (0xF900, 0xFA0B), (0xFF01, 0xFFE6)]

GB2312_DEC = [(0x2121, 0x2658), (0x2721, 0x296F), (0x3021, 0x777E)]
GB2312_ENC = [(0x00A4, 0x01DC), (0x02C7, 0x0451), (0x2015, 0x2312), (0x2460, 0x2642),
              (0x3000, 0x3129), (0x3220, 0x3229), (0x4E00, 0x9B54), (0x9C7C, 0x9CE2),
              (0x9E1F, 0x9FA0), (0xFF01, 0xFFE5)]

GBK_DEC = [(0x8140, 0xFE4F)]
GBK_ENC = [(0x00A4, 0x0451), (0x2010, 0x2312), (0x2460, 0x2642), (0x3000, 0x3129),
           (0x3220, 0x32A3), (0x338E, 0x33D5), (0x4E00, 0x9FA5), (0xF92C, 0xFA29),
           (0xFE30, 0xFFE5)]


def gen_big5():
    m = big5_map()
    if len(m) != 13717:
        raise SystemExit('big5: %d mapped codes, expected 13717' % len(m))
    check_covered(m, BIG5_DEC, 'big5 decoding')
    r = reverse(m)
    r.pop(0x32A3, None)
    check_covered(r, BIG5_ENC, 'big5 encoding')
    tables = byte_tables(lambda b: U | L if 0xA1 <= b <= 0xF9 else 0, True)
    return unit('Python\'s big5 and cp950 codecs', 'big5 tables and mappings.',
                [byte_part('big5', tables), '\n', map_part('tab_big5_uni', m, BIG5_DEC), '\n',
                 map_part('tab_uni_big5', r, BIG5_ENC, {BIG5_ENC_SPECIAL})])


def gen_euckr():
    m = euckr_map()
    check_covered(m, EUCKR_DEC, 'euckr decoding')
    r = reverse(m)
    check_covered(r, EUCKR_ENC, 'euckr encoding')
    hangul = [u for u in range(0xAC00, 0xD7A4) if u not in r]
    if hangul:
        raise SystemExit('euckr: %d Hangul syllables do not encode' % len(hangul))
    tables = byte_tables(lambda b: P if b <= 0xFE else 0, False)
    return unit('Python\'s cp949 codec', 'euckr tables and mappings.',
                [byte_part('euc_kr', tables), '\n', map_part('tab_ksc5601_uni', m, EUCKR_DEC),
                 '\n', map_part('tab_uni_ksc5601', r, EUCKR_ENC)])


def gen_gb2312():
    m = gb2312_map()
    check_covered(m, GB2312_DEC, 'gb2312 decoding')
    r = reverse(m)
    check_covered(r, GB2312_ENC, 'gb2312 encoding')
    tables = byte_tables(lambda b: U | L if 0xA1 <= b <= 0xFE else 0, True)
    return unit('Python\'s gb2312 codec', 'gb2312 tables and mappings (7-bit codes).',
                [byte_part('gb2312', tables), '\n', map_part('tab_gb2312_uni', m, GB2312_DEC),
                 '\n', map_part('tab_uni_gb2312', r, GB2312_ENC)])


def gen_gbk():
    m = gbk_map()
    for c, u in ((0xA1A4, 0x00B7), (0xA1AA, 0x2014), (0xFE4F, 0xFA29)):
        if m.get(c) != u:
            raise SystemExit('gbk: %04X is not U+%04X' % (c, u))
    for c in (0xA2E3, 0xA6D9, 0xA8BF):
        if c in m:
            raise SystemExit('gbk: %04X should be unmapped' % c)
    check_covered(m, GBK_DEC, 'gbk decoding')
    r = reverse(m)
    check_covered(r, GBK_ENC, 'gbk encoding')
    tables = byte_tables(lambda b: U | L if 0xA1 <= b <= 0xFE else 0, True)
    parts = [byte_part('gbk', tables), '\n', map_part('tab_gbk_uni', m, GBK_DEC), '\n',
             map_part('tab_uni_gbk', r, GBK_ENC)]
    order = gbk_order(m)
    if order is not None:
        parts += ['\n', 'extern const uint16_t gbk_order[23940];\n',
                  c_array('const uint16_t gbk_order[23940]', order, 4)]
    return unit('Python\'s gbk codec', 'gbk tables, mappings and sort positions.', parts)


def gbk_index(c):
    t = c & 0xFF
    return ((c >> 8) - 0x81) * 190 + (t - 0x40) - (1 if t > 0x7F else 0)


def is_ideograph(u):
    return 0x3400 <= u <= 0x9FFF or 0xF900 <= u <= 0xFAFF


def gbk_order(m):
    """Sort positions: the signs and letters by code, then the hanzi of
    GB2312 in its order (level 1 by reading, level 2 by radical), then the
    other hanzi by code point (radical and stroke order), then the codes
    without a character by code."""
    all_codes = [c for c in codes(range(0x81, 0xFF), list(range(0x40, 0x7F)) +
                                  list(range(0x80, 0xFF)))]
    def gb2312(c):
        return 0xB0 <= c >> 8 <= 0xF7 and (c & 0xFF) >= 0xA1

    def key(c):
        if c not in m:
            return (3, c)
        if not is_ideograph(m[c]):
            return (0, c)
        if gb2312(c):
            return (1, c)
        return (2, m[c])
    order = [0] * len(all_codes)
    for pos, c in enumerate(sorted(all_codes, key=key)):
        order[gbk_index(c)] = pos
    return order


SETS = {'ea_ck_big5.cc': gen_big5, 'ea_ck_euckr.cc': gen_euckr,
        'ea_ck_gb2312.cc': gen_gb2312, 'ea_ck_gbk.cc': gen_gbk}


def main():
    sources = [genout.python_codecs()]
    return genout.write_or_check({os.path.join(DATA, name): gen() for name, gen in SETS.items()},
                                 sources)


if __name__ == '__main__':
    sys.exit(main())
