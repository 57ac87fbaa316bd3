#!/usr/bin/env python3
"""Generates the default weight table of the Unicode Collation Algorithm collations.

    python3 tools/gen_uca.py           write charsets/data/uca_weights.cc
    python3 tools/gen_uca.py --check   regenerate and compare; exit 1 on a difference

Source: allkeys-4.0.0.txt, the Default Unicode Collation Element Table of
UCA 4.0.0 as Unicode publishes it.  It is read from a copy committed as
charsets/data/allkeys-4.0.0.txt when there is one, else from
shared/data/unicode/ in the nearest directory above the project root that
has it; a file whose SHA-256 is not the one below is refused.

Output: charsets/data/uca_weights.cc with uca_length (the number of 16-bit
weights stored per character, one entry per 256-code-point page of the
Basic Multilingual Plane) and uca_weight (the pages: 256 rows of that many
weights each, null for a page of length 0).

Rules:
  * A row holds the character's non-zero primary weights in order, padded
    with 0; secondary and tertiary weights are dropped, and so are the zero
    primaries of secondary-only elements (U+00DF is 0x0FEA 0x0FEA).
    Variable elements ("*") count like the others.
  * A character with no non-zero primary, or one the file does not list,
    has an all-zero row (ignorable), except the CJK extension A ideographs
    of page 4D (U+4D00-U+4DB5): the file leaves them, like the rest of
    extension A, to their implicit weights, and since page 4D stores
    weights for its other characters, those implicit weights (0xFB80 +
    (c >> 15), (c & 0x7FFF) | 0x8000) are written into their rows.
  * Lines of several code points (contractions) and code points above
    U+FFFF are not rows.
  * Page lengths are fixed (PAGE_LENGTHS); every row must fit its page,
    except U+FDFA, whose 18 weights are cut to the 9 of page FD.
"""

import hashlib
import os
import re
import sys

import genout

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SOURCE_NAME = 'allkeys-4.0.0.txt'
SOURCE_SHA256 = 'e97345da79baf2ab6a72304fe84732b5d0c4b4c6adc888679fd17a6a546ec195'
COMMITTED_COPY = os.path.join(ROOT, 'charsets', 'data', SOURCE_NAME)
OUT = os.path.join(ROOT, 'charsets', 'data', 'uca_weights.cc')

# The one row longer than its page: its weights past the page's are cut.
CUT_ROWS = {0xFDFA: 9}

EXT_A_ON_PAGE_4D = range(0x4D00, 0x4DB6)


def page_lengths():
    lengths = [3] * 256
    for pages, n in (((0x00, 0x03, 0x22, 0xFB), 4), ((0x20, 0x21, 0x24, 0x2A), 5),
                     ((0x32,), 8), ((0x33, 0xFD), 9),
                     ((0x15, 0x25, 0x28, 0x29, 0xA0, 0xA1, 0xA2, 0xA3), 2)):
        for p in pages:
            lengths[p] = n
    without = ([0x08, 0x1A, 0x1B, 0x1C, 0x2C, 0x2D] + list(range(0x34, 0x4D))
               + list(range(0x4E, 0xA0)) + list(range(0xA5, 0xF9)))
    for p in without:
        lengths[p] = 0
    return lengths


PAGE_LENGTHS = page_lengths()


def find_source():
    if os.path.exists(COMMITTED_COPY):
        return COMMITTED_COPY
    d = ROOT
    while True:
        d = os.path.dirname(d)
        p = os.path.join(d, 'shared', 'data', 'unicode', SOURCE_NAME)
        if os.path.exists(p):
            return p
        if d == os.path.dirname(d):
            raise SystemExit('gen_uca: %s not found (neither %s nor shared/data/unicode/ '
                             'above the project root)' % (SOURCE_NAME, COMMITTED_COPY))


ELEMENT = re.compile(r'\[[.*]([0-9A-F]{4})\.[0-9A-F]{4}\.[0-9A-F]{4}(?:\.[0-9A-F]{4,6})?\]')


def read_rows(path):
    data = open(path, 'rb').read()
    digest = hashlib.sha256(data).hexdigest()
    if digest != SOURCE_SHA256:
        raise SystemExit('gen_uca: %s has SHA-256 %s, expected %s' % (path, digest, SOURCE_SHA256))
    rows = {}
    for number, line in enumerate(data.decode('utf-8').splitlines(), 1):
        line = line.split('#', 1)[0].strip()
        if not line or line.startswith('@'):
            continue
        chars, sep, keys = line.partition(';')
        keys = keys.strip()
        if not sep or not re.fullmatch(r'(?:%s)+' % ELEMENT.pattern, keys):
            raise SystemExit('gen_uca: line %d is not a collation element line' % number)
        chars = chars.split()
        if len(chars) != 1:
            continue
        cp = int(chars[0], 16)
        if cp > 0xFFFF:
            continue
        if cp in rows:
            raise SystemExit('gen_uca: U+%04X is listed twice' % cp)
        rows[cp] = [w for w in (int(p, 16) for p in ELEMENT.findall(keys)) if w]
    for cp in EXT_A_ON_PAGE_4D:
        if cp in rows:
            raise SystemExit('gen_uca: U+%04X has weights of its own' % cp)
        rows[cp] = [0xFB80 + (cp >> 15), (cp & 0x7FFF) | 0x8000]
    return rows


def fit_rows(rows):
    """{page: flat weights} for the pages that store weights."""
    pages = {}
    for cp, weights in sorted(rows.items()):
        length = PAGE_LENGTHS[cp >> 8]
        if cp in CUT_ROWS:
            if CUT_ROWS[cp] != length or len(weights) <= length:
                raise SystemExit('gen_uca: the cut of U+%04X no longer applies' % cp)
            weights = weights[:length]
        if len(weights) > length:
            raise SystemExit('gen_uca: U+%04X has %d weights, page %02X holds %d'
                             % (cp, len(weights), cp >> 8, length))
        if not weights:
            continue
        page = pages.setdefault(cp >> 8, [0] * (256 * length))
        base = (cp & 0xFF) * length
        page[base:base + len(weights)] = weights
    for p in range(256):
        if PAGE_LENGTHS[p] and p not in pages:
            raise SystemExit('gen_uca: page %02X has a length but no weights' % p)
    return pages


def render(pages):
    out = ['// Generated by tools/gen_uca.py from %s (UCA 4.0.0); do not edit.\n' % SOURCE_NAME,
           '/* The primary weights of the default Unicode collation element table:\n'
           '   per page of the Basic Multilingual Plane, 256 rows of uca_length[page]\n'
           '   weights, padded with 0. */\n',
           '#include "charsets/ctype-internal.h"\n\nnamespace {\n']
    for p in sorted(pages):
        length = PAGE_LENGTHS[p]
        weights = pages[p]
        per_line = max(1, 12 // length)
        out.append('\nconst uint16_t page%02X[256 * %d] = {\n' % (p, length))
        for row in range(0, 256, per_line):
            vals = weights[row * length:(row + per_line) * length]
            out.append('    /* %04X */ %s,\n' % ((p << 8) | row,
                                                  ', '.join('0x%04X' % v for v in vals)))
        out.append('};\n')
    out.append('\n}  // namespace\n\nconst uint8_t uca_length[256] = {\n')
    for p in range(0, 256, 16):
        out.append('    %s,\n' % ', '.join('%d' % n for n in PAGE_LENGTHS[p:p + 16]))
    out.append('};\n\nconst uint16_t *const uca_weight[256] = {\n')
    for p in range(0, 256, 8):
        out.append('    %s,\n' % ', '.join('page%02X' % q if q in pages else 'nullptr'
                                           for q in range(p, p + 8)))
    out.append('};\n')
    return ''.join(out)


def main():
    source = find_source()
    pages = fit_rows(read_rows(source))
    return genout.write_or_check({OUT: render(pages)},
                                 [genout.file_source(source, 'the UCA 4.0.0 table')])


if __name__ == '__main__':
    sys.exit(main())
