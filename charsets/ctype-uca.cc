/*
  ctype-uca.cc - the Unicode Collation Algorithm collations.

  The collations of ucs2, utf16, utf32, utf8 and utf8mb4 that order text
  by the primary weights of the default collation element table (accents
  and case do not count), and their language variants: each variant is a
  short rule text that init parses into private weight pages and, for
  two-letter units such as the Czech "ch", a contraction table.  A
  collation loaded from a description file with rules goes through the
  same init.

  Everything here weighs text through a scanner, which hands out one
  weight at a time: a character's stored row, the two implicit weights of
  a character whose page has none, or the weight of a contraction.  The
  ucs2 scanner reads big-endian units itself; the other one decodes with
  the character set's mb_wc.  The character-set operations of these
  collations (decoding, lengths, case mapping) are their sets' own.
*/
#include <algorithm>
#include <cstring>

#include "charsets/ctype-internal.h"

/* ------------------------------------------------------------ rule texts */

const char nv_uca_tailoring_unicode[] = "";
const char nv_uca_tailoring_icelandic[] =
    "& A < \\u00E1 <<< \\u00C1 & D < \\u00F0 <<< \\u00D0 & E < \\u00E9 <<< \\u00C9 "
    "& I < \\u00ED <<< \\u00CD & O < \\u00F3 <<< \\u00D3 & U < \\u00FA <<< \\u00DA "
    "& Y < \\u00FD <<< \\u00DD & Z < \\u00FE <<< \\u00DE < \\u00E6 <<< \\u00C6 "
    "<< \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8 "
    "< \\u00E5 <<< \\u00C5";
const char nv_uca_tailoring_latvian[] =
    "& C < \\u010D <<< \\u010C & G < \\u0123 <<< \\u0122 & I < \\u0079 <<< \\u0059 "
    "& K < \\u0137 <<< \\u0136 & L < \\u013C <<< \\u013B & N < \\u0146 <<< \\u0145 "
    "& R < \\u0157 <<< \\u0156 & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D";
const char nv_uca_tailoring_romanian[] =
    "& A < \\u0103 <<< \\u0102 < \\u00E2 <<< \\u00C2 & I < \\u00EE <<< \\u00CE "
    "& S < \\u0219 <<< \\u0218 << \\u015F <<< \\u015E "
    "& T < \\u021B <<< \\u021A << \\u0163 <<< \\u0162";
const char nv_uca_tailoring_slovenian[] =
    "& C < \\u010D <<< \\u010C & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D";
const char nv_uca_tailoring_polish[] =
    "& A < \\u0105 <<< \\u0104 & C < \\u0107 <<< \\u0106 & E < \\u0119 <<< \\u0118 "
    "& L < \\u0142 <<< \\u0141 & N < \\u0144 <<< \\u0143 & O < \\u00F3 <<< \\u00D3 "
    "& S < \\u015B <<< \\u015A & Z < \\u017A <<< \\u0179 < \\u017C <<< \\u017B";
const char nv_uca_tailoring_estonian[] =
    "& S < \\u0161 <<< \\u0160 < \\u007A <<< \\u005A < \\u017E <<< \\u017D "
    "& W < \\u00F5 <<< \\u00D5 < \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 "
    "< \\u00FC <<< \\u00DC";
const char nv_uca_tailoring_spanish[] = "& N < \\u00F1 <<< \\u00D1";
const char nv_uca_tailoring_swedish[] =
    "& Y << \\u00FC <<< \\u00DC & Z < \\u00E5 <<< \\u00C5 < \\u00E4 <<< \\u00C4 "
    "<< \\u00E6 <<< \\u00C6 < \\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8";
const char nv_uca_tailoring_turkish[] =
    "& C < \\u00E7 <<< \\u00C7 & G < \\u011F <<< \\u011E & H < \\u0131 <<< \\u0049 "
    "& O < \\u00F6 <<< \\u00D6 & S < \\u015F <<< \\u015E & U < \\u00FC <<< \\u00DC";
const char nv_uca_tailoring_czech[] =
    "& C < \\u010D <<< \\u010C & H < ch <<< Ch <<< CH & R < \\u0159 <<< \\u0158 "
    "& S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D";
const char nv_uca_tailoring_danish[] =
    "& Y << \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170 & Z < \\u00E6 <<< \\u00C6 "
    "<< \\u00E4 <<< \\u00C4 < \\u00F8 <<< \\u00D8 << \\u00F6 <<< \\u00D6 "
    "<< \\u0151 <<< \\u0150 < \\u00E5 <<< \\u00C5 << aa <<< Aa <<< AA";
const char nv_uca_tailoring_lithuanian[] =
    "& C << ch <<< Ch <<< CH < \\u010D <<< \\u010C "
    "& E << \\u0119 <<< \\u0118 << \\u0117 <<< \\u0116 & I << y <<< Y "
    "& S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D";
const char nv_uca_tailoring_slovak[] =
    "& A < \\u00E4 <<< \\u00C4 & C < \\u010D <<< \\u010C & H < ch <<< Ch <<< CH "
    "& O < \\u00F4 <<< \\u00D4 & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D";
const char nv_uca_tailoring_spanish2[] =
    "& C < ch <<< Ch <<< CH & L < ll <<< Ll <<< LL & N < \\u00F1 <<< \\u00D1";
const char nv_uca_tailoring_roman[] = "& I << j <<< J & V << u <<< U";
const char nv_uca_tailoring_persian[] =
    "& \\u066D < \\u064E < \\uFE76 < \\uFE77 < \\u0650 < \\uFE7A < \\uFE7B < \\u064F < \\uFE78 "
    "< \\uFE79 < \\u064B < \\uFE70 < \\uFE71 < \\u064D < \\uFE74 < \\u064C < \\uFE72 "
    "& \\uFE7F < \\u0653 < \\u0654 < \\u0655 < \\u0670 "
    "& \\u0669 < \\u0622 < \\u0627 < \\u0671 < \\u0621 < \\u0623 < \\u0625 < \\u0624 < \\u0626 "
    "& \\u0642 < \\u06A9 < \\u0643 "
    "& \\u0648 < \\u0647 < \\u0629 < \\u06C0 < \\u06CC < \\u0649 < \\u064A "
    "& \\uFE80 < \\uFE81 < \\uFE82 < \\uFE8D < \\uFE8E < \\uFB50 < \\uFB51 < \\uFE80 < \\uFE83 "
    "< \\uFE84 < \\uFE87 < \\uFE88 < \\uFE85 < \\uFE86 < \\u0689 < \\u068A "
    "& \\uFEAE < \\uFDFC "
    "& \\uFED8 < \\uFB8E < \\uFB8F < \\uFB90 < \\uFB91 < \\uFED9 < \\uFEDA < \\uFEDB < \\uFEDC "
    "& \\uFEEE < \\uFEE9 < \\uFEEA < \\uFEEB < \\uFEEC < \\uFE93 < \\uFE94 < \\uFBA4 < \\uFBA5 "
    "< \\uFBFC < \\uFBFD < \\uFBFE < \\uFBFF < \\uFEEF < \\uFEF0 < \\uFEF1 < \\uFEF2 < \\uFEF3 "
    "< \\uFEF4 < \\uFEF5 < \\uFEF6 < \\uFEF7 < \\uFEF8 < \\uFEF9 < \\uFEFA < \\uFEFB < \\uFEFC";
const char nv_uca_tailoring_esperanto[] =
    "& C < \\u0109 <<< \\u0108 & G < \\u011D <<< \\u011C & H < \\u0125 <<< \\u0124 "
    "& J < \\u0135 <<< \\u0134 & S < \\u015d <<< \\u015c & U < \\u016d <<< \\u016c";
const char nv_uca_tailoring_hungarian[] =
    "& O < \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150 "
    "& U < \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170";
const char nv_uca_tailoring_sinhala[] =
    "& \\u0D96 < \\u0D82 < \\u0D83 < \\u0D9A < \\u0D9B < \\u0D9C < \\u0D9D < \\u0D9E < \\u0D9F "
    "< \\u0DA0 < \\u0DA1 < \\u0DA2 < \\u0DA3 < \\u0DA5 < \\u0DA4 < \\u0DA6 < \\u0DA7 < \\u0DA8 "
    "< \\u0DA9 < \\u0DAA < \\u0DAB < \\u0DAC < \\u0DAD < \\u0DAE < \\u0DAF < \\u0DB0 < \\u0DB1 "
    "< \\u0DB3 < \\u0DB4 < \\u0DB5 < \\u0DB6 < \\u0DB7 < \\u0DB8 < \\u0DB9 < \\u0DBA < \\u0DBB "
    "< \\u0DBD < \\u0DC0 < \\u0DC1 < \\u0DC2 < \\u0DC3 < \\u0DC4 < \\u0DC5 < \\u0DC6 < \\u0DCF "
    "< \\u0DD0 < \\u0DD1 < \\u0DD2 < \\u0DD3 < \\u0DD4 < \\u0DD6 < \\u0DD8 < \\u0DF2 < \\u0DDF "
    "< \\u0DF3 < \\u0DD9 < \\u0DDA < \\u0DDB < \\u0DDC < \\u0DDD < \\u0DDE < \\u0DCA";

namespace {

using u8 = uint8_t;

/* ---------------------------------------------------------------- weights */

/* The two weights of a code point whose page stores none: CJK ideographs,
   extension A, then everything else (Hangul syllables among them). */
void implicit_weights(unsigned wc, uint16_t out[2]) {
  unsigned base = wc >= 0x4E00 && wc <= 0x9FA5   ? 0xFB40
                  : wc >= 0x3400 && wc <= 0x4DB5 ? 0xFB80
                                                 : 0xFBC0;
  out[0] = static_cast<uint16_t>(base + (wc >> 15));
  out[1] = static_cast<uint16_t>((wc & 0x7FFF) | 0x8000);
}

/* Letters that the scanners try as the two halves of a contraction. */
inline bool contraction_code(nv_wc_t wc) { return wc >= 0x41 && wc <= 0x7F; }

/* ---------------------------------------------------------------- scanners */

/* One string being weighed.  It points into itself (the implicit row), so
   it stays where it was made. */
struct nv_uca_scanner {
  const uint16_t *wbeg; /* the next weight of the current row */
  const uint16_t *wend; /* the end of the current row */
  const u8 *sbeg;
  const u8 *send;
  const uint8_t *lengths;
  const uint16_t *const *weights;
  const nv_contractions *contractions;
  uint16_t implicit[2];
  unsigned page;
  unsigned code;
  const charset_info *cs;

  nv_uca_scanner() = default;
  nv_uca_scanner(const nv_uca_scanner &) = delete;
  nv_uca_scanner &operator=(const nv_uca_scanner &) = delete;

  /* A weight left in the current row, or 0. */
  int row_weight() {
    if (wbeg < wend && *wbeg) return *wbeg++;
    return 0;
  }

  /* Starts the row of the character page:code and returns its first
     weight, 0 for an ignorable character. */
  int start_row() {
    const uint16_t *pg = weights[page];
    if (!pg) {
      implicit_weights((page << 8) | code, implicit);
      wbeg = implicit + 1;
      wend = implicit + 2;
      return implicit[0];
    }
    unsigned length = lengths[page];
    const uint16_t *row = pg + code * length;
    if (!row[0]) return 0;
    wbeg = row + 1;
    wend = row + length;
    return row[0];
  }
};

struct uca_scanner_handler {
  void (*init)(nv_uca_scanner *s, const charset_info *cs, const u8 *str, size_t length);
  int (*next)(nv_uca_scanner *s);
};

void nv_uca_scanner_init_any(nv_uca_scanner *s, const charset_info *cs, const u8 *str,
                             size_t length) {
  s->wbeg = s->wend = nullptr;
  s->sbeg = str;
  s->send = str + length;
  s->lengths = cs->sort_order;
  s->weights = cs->sort_order_big;
  s->contractions = cs->contractions;
  s->page = s->code = 0;
  s->cs = cs;
}

/* The ucs2 scanner works on the bytes that remain, so a trailing odd byte
   is never read as (half) a unit. */
void nv_uca_scanner_init_ucs2(nv_uca_scanner *s, const charset_info *cs, const u8 *str,
                              size_t length) {
  nv_uca_scanner_init_any(s, cs, str, length);
}

int nv_uca_scanner_next_ucs2(nv_uca_scanner *s) {
  if (int w = s->row_weight()) return w;
  for (;;) {
    if (s->send - s->sbeg < 2) return -1;
    s->page = s->sbeg[0];
    s->code = s->sbeg[1];
    s->sbeg += 2;
    if (s->contractions && s->page == 0 && s->send - s->sbeg >= 2 && s->sbeg[0] == 0 &&
        contraction_code(s->code) && contraction_code(s->sbeg[1])) {
      if (uint16_t w = nv_contraction_weight(s->contractions, s->code, s->sbeg[1])) {
        s->sbeg += 2;
        s->wbeg = s->wend = nullptr;
        return w;
      }
    }
    if (int w = s->start_row()) return w;
  }
}

int nv_uca_scanner_next_any(nv_uca_scanner *s) {
  if (int w = s->row_weight()) return w;
  const charset_info *cs = s->cs;
  for (;;) {
    nv_wc_t wc;
    int n = cs->cset->mb_wc(cs, &wc, s->sbeg, s->send);
    if (n <= 0) return -1;
    s->sbeg += n;
    if (wc > 0xFFFF) {
      s->wbeg = s->wend = nullptr;
      return 0xFFFD;
    }
    s->page = static_cast<unsigned>(wc >> 8);
    s->code = static_cast<unsigned>(wc & 0xFF);
    if (s->contractions && contraction_code(wc)) {
      nv_wc_t wc2;
      int n2 = cs->cset->mb_wc(cs, &wc2, s->sbeg, s->send);
      if (n2 > 0 && contraction_code(wc2)) {
        if (uint16_t w = nv_contraction_weight(s->contractions, wc, wc2)) {
          s->sbeg += n2;
          s->wbeg = s->wend = nullptr;
          return w;
        }
      }
    }
    if (int w = s->start_row()) return w;
  }
}

const uca_scanner_handler nv_ucs2_uca_scanner_handler = {
    .init = nv_uca_scanner_init_ucs2,
    .next = nv_uca_scanner_next_ucs2,
};
const uca_scanner_handler nv_any_uca_scanner_handler = {
    .init = nv_uca_scanner_init_any,
    .next = nv_uca_scanner_next_any,
};

/* ------------------------------------------------------------- operations */

/* The first weight of the space character in the collation's tables. */
int space_weight(const charset_info *cs) { return cs->sort_order_big[0][0x20 * cs->sort_order[0]]; }

int nv_strnncoll_uca(const charset_info *cs, const uca_scanner_handler &h, const u8 *a,
                     size_t al, const u8 *b, size_t bl, bool b_is_prefix) {
  nv_uca_scanner sa, sb;
  h.init(&sa, cs, a, al);
  h.init(&sb, cs, b, bl);
  int wa, wb;
  do {
    wa = h.next(&sa);
    wb = h.next(&sb);
  } while (wa == wb && wa > 0);
  return b_is_prefix && wb < 0 ? 0 : wa - wb;
}

/* Trailing spaces do not count: the weights left in the longer string are
   held against the space weight. */
int nv_strnncollsp_uca(const charset_info *cs, const uca_scanner_handler &h, const u8 *a,
                       size_t al, const u8 *b, size_t bl) {
  nv_uca_scanner sa, sb;
  h.init(&sa, cs, a, al);
  h.init(&sb, cs, b, bl);
  int wa, wb;
  do {
    wa = h.next(&sa);
    wb = h.next(&sb);
  } while (wa == wb && wa > 0);
  if (wa > 0 && wb < 0) {
    int space = space_weight(cs);
    for (; wa > 0; wa = h.next(&sa))
      if (wa != space) return wa - space;
    return 0;
  }
  if (wb > 0 && wa < 0) {
    int space = space_weight(cs);
    for (; wb > 0; wb = h.next(&sb))
      if (wb != space) return space - wb;
    return 0;
  }
  return wa - wb;
}

size_t nv_strnxfrm_uca(const charset_info *cs, const uca_scanner_handler &h, u8 *dst,
                       size_t room, unsigned nweights, const u8 *src, size_t srclen,
                       unsigned flags) {
  u8 *const d0 = dst;
  u8 *const de = dst + room;
  nv_uca_scanner s;
  h.init(&s, cs, src, srclen);
  int w = 0;
  while (dst < de && nweights && (w = h.next(&s)) > 0) {
    *dst++ = static_cast<u8>(w >> 8);
    if (dst < de) *dst++ = static_cast<u8>(w & 0xFF);
    nweights--;
  }
  const int space = space_weight(cs);
  if (dst < de && nweights && (flags & NV_STRXFRM_PAD_WITH_SPACE)) {
    for (size_t n = std::min(size_t{nweights}, static_cast<size_t>(de - dst) / 2); n; n--) {
      *dst++ = static_cast<u8>(space >> 8);
      *dst++ = static_cast<u8>(space & 0xFF);
    }
  }
  nv_strxfrm_desc_and_reverse(d0, dst, flags, 0);
  if (flags & NV_STRXFRM_PAD_TO_MAXLEN) {
    while (dst < de) {
      *dst++ = static_cast<u8>(space >> 8);
      if (dst < de) *dst++ = static_cast<u8>(space & 0xFF);
    }
  }
  return static_cast<size_t>(dst - d0);
}

/* Texts that compare equal must hash alike, and the comparison ignores
   trailing space weights, not only trailing space characters: a space
   followed by ignorable characters, or by a sequence that ends the scan,
   leaves a space weight last that lengthsp cannot strip.  Space weights
   are therefore held back and folded in only when another weight follows
   them.  The trailing spaces stripped first are whole units before a
   partial last one, which the scan never reads: stripped from the raw
   length, the bytes 00 00 00 20 at the end of "91 CB 0B 00 00 00 20"
   would be taken for a utf32 space and the unit 0x91CB0B00, which the
   comparison weighs, would drop out of the hash. */
void nv_hash_sort_uca(const charset_info *cs, const uca_scanner_handler &h, const u8 *key,
                      size_t length, uint64_t *nr1, uint64_t *nr2) {
  const size_t unit = cs->mbminlen > 1 ? cs->mbminlen : 1;
  length = cs->cset->lengthsp(cs, reinterpret_cast<const char *>(key), length - length % unit);
  nv_uca_scanner s;
  h.init(&s, cs, key, length);
  const int space = space_weight(cs);
  uint64_t m1 = *nr1, m2 = *nr2;
  size_t spaces = 0;
  const auto add = [&](int w) {
    nv_hash_add(m1, m2, static_cast<u8>(w >> 8));
    nv_hash_add(m1, m2, static_cast<u8>(w & 0xFF));
  };
  for (int w; (w = h.next(&s)) > 0;) {
    if (w == space) {
      spaces++;
      continue;
    }
    for (; spaces > 0; spaces--) add(space);
    add(w);
  }
  *nr1 = m1;
  *nr2 = m2;
}

/* Two characters match when their rows do (over the shorter row, the
   longer one ending there); one without a row matches only itself. */
bool same_char(const charset_info *cs, nv_wc_t a, nv_wc_t b) {
  if (a == b) return true;
  if (a > 0xFFFF || b > 0xFFFF) return false;
  const uint16_t *pa = cs->sort_order_big[a >> 8];
  const uint16_t *pb = cs->sort_order_big[b >> 8];
  if (!pa || !pb) return false;
  unsigned la = cs->sort_order[a >> 8], lb = cs->sort_order[b >> 8];
  const uint16_t *ra = pa + (a & 0xFF) * la;
  const uint16_t *rb = pb + (b & 0xFF) * lb;
  unsigned n = std::min(la, lb);
  if (!std::equal(ra, ra + n, rb)) return false;
  return la > lb ? ra[n] == 0 : lb > la ? rb[n] == 0 : true;
}

int wildcmp_uca(const charset_info *cs, const u8 *str, const u8 *str_end, const u8 *wild,
                const u8 *wild_end, nv_wc_t escape, nv_wc_t w_one, nv_wc_t w_many) {
  const auto mb_wc = cs->cset->mb_wc;
  nv_wc_t s_wc, w_wc;
  int n;
  if (wild == wild_end) return str == str_end ? 0 : 1;
  for (;;) {
    if ((n = mb_wc(cs, &w_wc, wild, wild_end)) <= 0) return 1;
    if (w_wc == w_many) break;
    wild += n;
    bool escaped = false;
    if (w_wc == escape) {
      if ((n = mb_wc(cs, &w_wc, wild, wild_end)) <= 0) return 1;
      wild += n;
      escaped = true;
    }
    if ((n = mb_wc(cs, &s_wc, str, str_end)) <= 0) return 1;
    str += n;
    if ((w_wc != w_one || escaped) && !same_char(cs, s_wc, w_wc)) return 1;
    if (wild == wild_end) return str == str_end ? 0 : 1;
  }
  /* A run of many and one wildcards; each one takes a subject character. */
  for (;;) {
    if (wild == wild_end) return 0;
    if ((n = mb_wc(cs, &w_wc, wild, wild_end)) <= 0) break;
    if (w_wc == w_many) {
      wild += n;
    } else if (w_wc == w_one) {
      wild += n;
      int sn = mb_wc(cs, &s_wc, str, str_end);
      if (sn <= 0) return 1;
      str += sn;
    } else {
      break;
    }
  }
  if (str == str_end) return -1;
  if (n <= 0) return 1;
  /* The character that must come next.  After an escape the recursion
     below starts on the escaped character itself, so an escaped wildcard
     acts as a wildcard there. */
  if (w_wc == escape) {
    wild += n;
    if (mb_wc(cs, &w_wc, wild, wild_end) <= 0) return 1;
  }
  for (;;) {
    if (str == str_end) return -1;
    int sn = mb_wc(cs, &s_wc, str, str_end);
    if (sn <= 0) return 1;
    if (same_char(cs, s_wc, w_wc)) {
      int r = wildcmp_uca(cs, str, str_end, wild, wild_end, escape, w_one, w_many);
      if (r <= 0) return r;
    }
    str += sn;
  }
}

/* The operations over one scanner pair: the ucs2 ones (ucs2_uca::strnncoll
   is nv_strnncoll_ucs2_uca, and so on) and those of every other set
   (any_uca, the nv_*_any_uca operations) differ in nothing else. */
template <const uca_scanner_handler &h>
struct uca_operations {
  static int strnncoll(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                       size_t bl, bool b_is_prefix) {
    return nv_strnncoll_uca(cs, h, a, al, b, bl, b_is_prefix);
  }
  static int strnncollsp(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl) {
    return nv_strnncollsp_uca(cs, h, a, al, b, bl);
  }
  static size_t strnxfrm(const charset_info *cs, uint8_t *dst, size_t room, unsigned nweights,
                         const uint8_t *src, size_t srclen, unsigned flags) {
    return nv_strnxfrm_uca(cs, h, dst, room, nweights, src, srclen, flags);
  }
  static void hash_sort(const charset_info *cs, const uint8_t *key, size_t length,
                        uint64_t *nr1, uint64_t *nr2) {
    nv_hash_sort_uca(cs, h, key, length, nr1, nr2);
  }
};

using ucs2_uca = uca_operations<nv_ucs2_uca_scanner_handler>;
using any_uca = uca_operations<nv_any_uca_scanner_handler>;

/* ---------------------------------------------------------------- tailoring */

enum nv_coll_lexem_num {
  NV_COLL_LEXEM_EOF,
  NV_COLL_LEXEM_DIFF,  /* "<", "<<", "<<<" or "=" */
  NV_COLL_LEXEM_SHIFT, /* "&" */
  NV_COLL_LEXEM_CHAR,
  NV_COLL_LEXEM_ERROR,
};

struct nv_coll_lexem {
  const char *beg; /* the next byte to read */
  const char *end;
  const char *prev; /* where the last token began */
  int diff;         /* level of the last "<" run; "=" keeps it */
  unsigned code;    /* the last character */
};

bool hex_digit(char c, unsigned *v) {
  if (c >= '0' && c <= '9') *v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') *v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *v = static_cast<unsigned>(c - 'A' + 10);
  else return false;
  return true;
}

int nv_coll_lexem_next(nv_coll_lexem *lx) {
  const char *p = lx->beg;
  const char *const end = lx->end;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  lx->prev = p;
  if (p >= end) {
    lx->beg = p;
    return NV_COLL_LEXEM_EOF;
  }
  char c = *p;
  if (c == '&') {
    lx->beg = p + 1;
    return NV_COLL_LEXEM_SHIFT;
  }
  if (c == '<') {
    int level = 0;
    while (p < end && *p == '<' && level < 3) {
      p++;
      level++;
    }
    lx->diff = level;
    lx->beg = p;
    return NV_COLL_LEXEM_DIFF;
  }
  if (c == '=') {
    lx->beg = p + 1;
    return NV_COLL_LEXEM_DIFF;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    lx->code = static_cast<unsigned char>(c);
    lx->beg = p + 1;
    return NV_COLL_LEXEM_CHAR;
  }
  if (c == '\\' && end - p > 2 && p[1] == 'u') {
    /* Characters of the Basic Multilingual Plane only: a longer code is
       refused rather than cut to its low bits. */
    unsigned code = 0, digit;
    for (p += 2; p < end && hex_digit(*p, &digit); p++) {
      code = code * 16 + digit;
      if (code > 0xFFFF) break;
    }
    if (code <= 0xFFFF) {
      lx->code = code;
      lx->beg = p;
      return NV_COLL_LEXEM_CHAR;
    }
  }
  lx->beg = lx->prev + 1;
  return NV_COLL_LEXEM_ERROR;
}

/* One tailored character: first (with an optional second letter, a
   contraction) weighs as base plus d1.  d2 and d3 count the secondary and
   tertiary steps, which do not change primary weights. */
struct uca_rule {
  unsigned base;
  unsigned first;
  unsigned second;
  unsigned d1, d2, d3;
};

constexpr size_t kMaxRules = 128;

/* False with the rules of the text, true on an error or too many rules. */
bool parse_rules(const char *text, uca_rule *rules, size_t *count) {
  nv_coll_lexem lx{text, text + std::strlen(text), text, 0, 0};
  enum { START, AFTER_RULE, EXPECT_CHAR } state = START;
  bool after_reset = false;
  uca_rule rule{};
  size_t n = 0;
  for (;;) {
    int lexem = nv_coll_lexem_next(&lx);
    if (lexem == NV_COLL_LEXEM_EOF) break;
    if (lexem == NV_COLL_LEXEM_ERROR) return true;
    switch (state) {
      case START:
      case AFTER_RULE:
        if (lexem == NV_COLL_LEXEM_SHIFT)
          after_reset = true;
        else if (lexem == NV_COLL_LEXEM_DIFF && state == AFTER_RULE)
          after_reset = false;
        else
          return true;
        state = EXPECT_CHAR;
        break;
      case EXPECT_CHAR: {
        if (lexem != NV_COLL_LEXEM_CHAR) return true;
        state = AFTER_RULE;
        if (after_reset) {
          rule.base = lx.code;
          rule.d1 = rule.d2 = rule.d3 = 0;
          break;
        }
        rule.first = lx.code;
        /* A second letter makes a contraction; anything else is read
           again as the next token, level included. */
        const nv_coll_lexem before = lx;
        if (nv_coll_lexem_next(&lx) == NV_COLL_LEXEM_CHAR) {
          rule.second = lx.code;
        } else {
          lx = before;
          rule.second = 0;
        }
        switch (before.diff) {
          case 3: rule.d3++; break;
          case 2: rule.d2++; rule.d3 = 0; break;
          case 1: rule.d1++; rule.d2 = rule.d3 = 0; break;
          default: rule.d1 = rule.d2 = rule.d3 = 0; break;
        }
        if (n == kMaxRules) return true;
        rules[n++] = rule;
        break;
      }
    }
  }
  *count = n;
  return false;
}

inline unsigned page_of(unsigned wc) { return (wc >> 8) & 0xFF; }
inline unsigned index_of(unsigned wc) { return wc & 0xFF; }

/* How many weights the default row of a character has room for: its
   page's length, or the two implicit weights of a page without any. */
unsigned default_length(unsigned wc) {
  unsigned length = uca_length[page_of(wc)];
  return length ? length : 2;
}

/* Writes the default row of a character (default_length weights). */
void default_row(unsigned wc, uint16_t *out) {
  const uint16_t *page = uca_weight[page_of(wc)];
  if (!page) {
    implicit_weights(wc, out);
    return;
  }
  unsigned length = uca_length[page_of(wc)];
  std::copy_n(page + index_of(wc) * length, length, out);
}

bool create_tailoring(charset_info *cs, nv_charset_alloc alloc) {
  if (!cs->tailoring) return true;
  uca_rule rules[kMaxRules];
  size_t nrules = 0;
  if (parse_rules(cs->tailoring, rules, &nrules)) return true;

  auto *lengths = static_cast<uint8_t *>(alloc(256));
  auto *pages = static_cast<const uint16_t **>(alloc(256 * sizeof(const uint16_t *)));
  if (!lengths || !pages) return true;
  std::copy_n(uca_length, 256, lengths);
  size_t ncontractions = 0;
  for (size_t i = 0; i < nrules; i++) {
    const uca_rule &r = rules[i];
    if (r.second) {
      ncontractions++;
      continue;
    }
    uint8_t &length = lengths[page_of(r.first)];
    length = static_cast<uint8_t>(std::max<unsigned>(length, default_length(r.base)));
  }

  uint16_t *own[256] = {};
  for (size_t i = 0; i < nrules; i++) {
    const uca_rule &r = rules[i];
    if (r.second) continue;
    const unsigned p = page_of(r.first);
    const unsigned length = lengths[p];
    if (!own[p]) {
      /* The page's rows widened to the new length; every weight comes
         from the default table, never from a row already tailored. */
      own[p] = static_cast<uint16_t *>(alloc(256 * length * sizeof(uint16_t)));
      if (!own[p]) return true;
      std::fill_n(own[p], 256 * length, uint16_t{0});
      for (unsigned c = 0; c < 256; c++) default_row((p << 8) | c, own[p] + c * length);
    }
    uint16_t *row = own[p] + index_of(r.first) * length;
    default_row(r.base, row);
    row[0] = static_cast<uint16_t>(row[0] + r.d1);
  }
  for (unsigned p = 0; p < 256; p++) pages[p] = own[p] ? own[p] : uca_weight[p];

  nv_contractions *contractions = nullptr;
  if (ncontractions) {
    contractions = static_cast<nv_contractions *>(alloc(sizeof(nv_contractions)));
    if (!contractions) return true;
    std::memset(contractions, 0, sizeof *contractions);
    for (size_t i = 0; i < nrules; i++) {
      const uca_rule &r = rules[i];
      if (!r.second) continue;
      uint16_t base[9] = {};
      default_row(r.base, base);
      if (base[1] || r.first < 0x40 || r.first > 0x7F || r.second < 0x40 || r.second > 0x7F)
        return true;
      contractions->weight[(r.first - 0x40) * 64 + (r.second - 0x40)] =
          static_cast<uint16_t>(base[0] + r.d1);
      contractions->flags[r.first] = contractions->flags[r.second] = 1;
    }
  }
  cs->sort_order = lengths;
  cs->sort_order_big = pages;
  cs->contractions = contractions;
  return false;
}

}  // namespace

/* ------------------------------------------------------------ entry points */

bool nv_coll_init_uca(charset_info *cs, nv_charset_alloc alloc) {
  cs->pad_char = 0x20;
  return create_tailoring(cs, alloc);
}

int nv_wildcmp_uca(const charset_info *cs, const char *str, const char *str_end,
                   const char *wild, const char *wild_end, int escape, int w_one, int w_many) {
  /* Sign-extended, as the other families take them: a negative value
     matches no character. */
  auto cp = [](int c) { return static_cast<nv_wc_t>(static_cast<int64_t>(c)); };
  return wildcmp_uca(cs, reinterpret_cast<const u8 *>(str), reinterpret_cast<const u8 *>(str_end),
                     reinterpret_cast<const u8 *>(wild), reinterpret_cast<const u8 *>(wild_end),
                     cp(escape), cp(w_one), cp(w_many));
}

/* ----------------------------------------------------------------- tables */

namespace {

/* The four tables differ only in their scanner pair and LIKE range. */
template <class Ops>
constexpr collation_handler uca_collation(decltype(collation_handler::like_range) like_range) {
  return {
      .init = nv_coll_init_uca,
      .strnncoll = Ops::strnncoll,
      .strnncollsp = Ops::strnncollsp,
      .strnxfrm = Ops::strnxfrm,
      .strnxfrmlen = nv_strnxfrmlen_simple,
      .like_range = like_range,
      .wildcmp = nv_wildcmp_uca,
      .strcasecmp = nullptr,
      .instr = nv_instr_mb,
      .hash_sort = Ops::hash_sort,
      .propagate = nv_propagate_complex,
  };
}

}  // namespace

constinit const collation_handler nv_collation_ucs2_uca_handler =
    uca_collation<ucs2_uca>(nv_like_range_ucs2);
constinit const collation_handler nv_collation_utf16_uca_handler =
    uca_collation<any_uca>(nv_like_range_utf16);
constinit const collation_handler nv_collation_utf32_uca_handler =
    uca_collation<any_uca>(nv_like_range_utf32);
constinit const collation_handler nv_collation_any_uca_handler =
    uca_collation<any_uca>(nv_like_range_mb);
