/*
  ctype-sjis.cc - the sjis character set and sjis_japanese_ci.

  Shift_JIS: a lead byte 81-9F or E0-FC and a trail byte 40-7E or 80-FC
  form one double-byte character, A1-DF are the half-width katakana.  A
  trail byte can be 0x5C, so the set is dangerous for backslash escaping.
  The case-insensitive collation compares double-byte characters by code
  and single bytes through the sort order; cp932 shares the byte structure,
  the comparison walk and the LIKE ranges defined here.  The generic
  multibyte operations come from ctype-mb.cc.
*/
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "charsets/ctype-internal.h"

namespace {

constexpr bool is_lead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool is_trail(unsigned c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
constexpr bool is_kana(unsigned c) { return c >= 0xA1 && c <= 0xDF; }

int decode(const nv_jp_range *to_uni, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  unsigned c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (is_kana(c)) {
    *wc = 0xFF61 + c - 0xA1;
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  *wc = nv_jp_range_lookup(to_uni, (c << 8) | s[1]);
  return *wc ? 2 : -2;
}

int encode(const nv_jp_range *from_uni, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    s[0] = static_cast<uint8_t>(wc);
    return 1;
  }
  unsigned code = wc <= 0xFFFF ? nv_jp_range_lookup(from_uni, static_cast<unsigned>(wc)) : 0;
  if (code == 0) return CS_ILLEGAL_SEQUENCE;
  if (code < 0x100) {
    s[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  s[0] = static_cast<uint8_t>(code >> 8);
  s[1] = static_cast<uint8_t>(code);
  return 2;
}

/* Compares while both strings have bytes; leaves a and b where it
   stopped. */
int walk(const charset_info *cs, const uint8_t *&a, const uint8_t *a_end, const uint8_t *&b,
         const uint8_t *b_end) {
  const uint8_t *order = cs->sort_order;
  while (a < a_end && b < b_end) {
    if (a_end - a >= 2 && b_end - b >= 2 && is_lead(a[0]) && is_trail(a[1]) && is_lead(b[0]) &&
        is_trail(b[1])) {
      int ca = (a[0] << 8) | a[1];
      int cb = (b[0] << 8) | b[1];
      if (ca != cb) return ca - cb;
      a += 2;
      b += 2;
    } else {
      if (order[a[0]] != order[b[0]]) return order[a[0]] - order[b[0]];
      a++;
      b++;
    }
  }
  return 0;
}

/* The sign of the rest of a longer string against spaces. */
int rest_against_spaces(const uint8_t *p, const uint8_t *end) {
  for (; p < end; p++)
    if (*p != ' ') return *p < ' ' ? -1 : 1;
  return 0;
}

}  // namespace

uint16_t nv_jp_range_lookup(const nv_jp_range *ranges, unsigned key) {
  for (; ranges->tab; ranges++)
    if (key >= ranges->from && key <= ranges->to) return ranges->tab[key - ranges->from];
  return 0;
}

unsigned ismbchar_sjis(const charset_info *, const char *b, const char *e) {
  return e - b >= 2 && is_lead(static_cast<uint8_t>(b[0])) && is_trail(static_cast<uint8_t>(b[1]))
             ? 2
             : 0;
}

unsigned mbcharlen_sjis(const charset_info *, unsigned c) { return is_lead(c & 0xFF) ? 2 : 1; }

size_t nv_well_formed_len_sjis(const charset_info *, const char *b, const char *e, size_t n,
                               int *error) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(e);
  *error = 0;
  for (; n > 0 && p < end; n--) {
    if (*p < 0x80 || is_kana(*p)) {
      p++;
    } else if (is_lead(*p) && end - p >= 2 && is_trail(p[1])) {
      p += 2;
    } else {
      *error = 1;
      break;
    }
  }
  return static_cast<size_t>(p - reinterpret_cast<const uint8_t *>(b));
}

size_t nv_numcells_sjis(const charset_info *, const char *b, const char *e) {
  size_t cells = 0;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(b),
                     *end = reinterpret_cast<const uint8_t *>(e);
       p < end;) {
    if (*p < 0x80 || is_kana(*p)) {
      cells++;
      p++;
    } else {
      cells += 2;
      p += std::min<ptrdiff_t>(2, end - p);
    }
  }
  return cells;
}

int nv_mb_wc_sjis(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return decode(nv_sjis::to_uni, wc, s, e);
}

/* The backslash is written as the double-byte reverse solidus 81 5F,
   which decodes back to it. */
int nv_wc_mb_sjis(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (wc == 0x5C) {
    if (s >= e) return CS_NEED_MORE_INPUT;
    if (e - s < 2) return CS_NEED_MORE_INPUT2;
    s[0] = 0x81;
    s[1] = 0x5F;
    return 2;
  }
  return encode(nv_sjis::from_uni, wc, s, e);
}

/* The comparisons of sjis and cp932; the descriptor's sort order decides
   single bytes. */
int nv_strnncoll_sjis(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                      size_t bl, bool b_is_prefix) {
  const uint8_t *ap = a, *bp = b;
  if (int r = walk(cs, ap, a + al, bp, b + bl)) return r;
  if (b_is_prefix && al > bl) al = bl;
  return al < bl ? -1 : al > bl ? 1 : 0;
}

int nv_strnncollsp_sjis(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                        size_t bl) {
  const uint8_t *ap = a, *bp = b;
  if (int r = walk(cs, ap, a + al, bp, b + bl)) return r;
  if (ap < a + al) return rest_against_spaces(ap, a + al);
  if (bp < b + bl) return -rest_against_spaces(bp, b + bl);
  return 0;
}

bool nv_like_range_sjis(const charset_info *cs, const char *ptr, size_t ptr_length, char escape,
                        char w_one, char w_many, size_t room, char *min_str, char *max_str,
                        size_t *min_length, size_t *max_length) {
  const char *p = ptr, *end = ptr + ptr_length;
  char *mn = min_str, *mx = max_str, *min_end = min_str + room;
  size_t chars = room / cs->mbmaxlen;
  for (; p < end && mn < min_end && chars > 0; chars--) {
    if (cs->cset->ismbchar(cs, p, end) == 2) {
      *mn++ = *mx++ = *p++;
      if (mn < min_end) *mn++ = *mx++ = *p++;
      continue;
    }
    if (*p == escape && p + 1 < end) {
      p++;
      if (cs->cset->ismbchar(cs, p, end) == 2) *mn++ = *mx++ = *p++;
      if (mn < min_end) *mn++ = *mx++ = *p++;
      continue;
    }
    if (*p == w_one) {
      *mn++ = '\0';
      *mx++ = static_cast<char>(cs->max_sort_char & 0xFF);
      p++;
      continue;
    }
    if (*p == w_many) {
      *min_length = (nv_cs_state(cs) & CS_BINARY) ? static_cast<size_t>(mn - min_str) : room;
      *max_length = room;
      std::memset(mn, 0, static_cast<size_t>(min_end - mn));
      std::memset(mx, 0xFF, static_cast<size_t>(max_str + room - mx));
      return false;
    }
    *mn++ = *mx++ = *p++;
  }
  *min_length = *max_length = static_cast<size_t>(mn - min_str);
  std::memset(mn, ' ', static_cast<size_t>(min_end - mn));
  std::memset(mx, ' ', static_cast<size_t>(max_str + room - mx));
  return false;
}

const charset_handler nv_charset_sjis_handler = {
    .init = nullptr, /* the maps are fixed */
    .ismbchar = ismbchar_sjis,
    .mbcharlen = mbcharlen_sjis,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = nv_well_formed_len_sjis,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_sjis,
    .mb_wc = nv_mb_wc_sjis,
    .wc_mb = nv_wc_mb_sjis,
    .ctype = nv_mb_ctype_mb,
    /* the multibyte forms: a trail byte can be a letter (83 41 is a
       katakana), and folding it would make another character */
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = nv_caseup_mb,
    .casedn = nv_casedn_mb,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_sjis_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_sjis,
    .strnncollsp = nv_strnncollsp_sjis,
    .strnxfrm = nv_strnxfrm_mb,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_sjis,
    .wildcmp = nv_wildcmp_mb,
    .strcasecmp = nv_strcasecmp_mb, /* likewise keeps trail bytes apart */
    .instr = nv_instr_mb,
    .hash_sort = nv_hash_sort_simple,
    .propagate = nv_propagate_simple,
};
